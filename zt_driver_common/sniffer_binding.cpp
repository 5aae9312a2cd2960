// Binding of the analyser library.
#include "zt_driver_common/sniffer_binding.h"

#include <algorithm>
#include <iterator>
#include <mutex>
#include <thread>

#include "platform/os/handle.h"

namespace zt {
namespace {
enum Index { kInitialize = 0, kGetInfo = 2, kTestCaseStarted = 9, kTestCaseEnded = 10, kLogHci = 11, kLogVerdict = 12 };
constexpr int kInfoSize = 256;
}  // namespace

size_t SnifferBinding::ThreadSlot() {
    static std::atomic<size_t> next{0};
    thread_local const size_t slot = next.fetch_add(1, std::memory_order_relaxed) % kCallSlots;
    return slot;
}

template <typename Fn, typename... Args>
int SnifferBinding::Call(int index, Args... args) {
    // The count comes first and the bound flag is read after it (both
    // sequentially consistent), so Unload, which clears the flag and then
    // reads the counts, either sees this call or this call sees the flag clear.
    std::atomic<int>& inside = slots_[ThreadSlot()].inside;
    inside.fetch_add(1, std::memory_order_seq_cst);
    int status = kNotLoaded;
    if (bound_.load(std::memory_order_seq_cst)) {
        status = reinterpret_cast<Fn>(functions_[index].load(std::memory_order_relaxed))(args...);
    }
    inside.fetch_sub(1, std::memory_order_release);
    return status;
}

bool SnifferBinding::Load(const std::string& file, std::string& failure) {
    // A bare name only: the loader then looks beside the calling module and
    // in the module path, never in the current folder.
    if (file.find('/') != std::string::npos) {
        failure = "Failed to load DLL, status " + std::to_string(os::kErrorModNotFound);
        return false;
    }
    if (bound_.load()) return true;
    // The loader runs its own lock and the module's DllMain: it is called with
    // no lock of this binding held, and the result published afterwards.
    os::Module module = os::LoadLibrary(file);
    if (module == nullptr) {
        failure = "Failed to load DLL, status " + std::to_string(os::GetLastError());
        return false;
    }
    void* functions[std::size(kNames)] = {};
    for (size_t i = 0; i < std::size(kNames); ++i) {
        functions[i] = os::GetProcAddress(module, kNames[i]);
        if (functions[i] == nullptr) {
            failure = std::string("Failed to locate ") + kNames[i];
            // The library stays loaded, as a binding that failed keeps it.
            std::unique_lock lock(mutex_);
            if (module_ == nullptr) {
                module_ = module;
                module = nullptr;
            }
            lock.unlock();
            if (module != nullptr) os::FreeLibrary(module);
            return false;
        }
    }
    std::unique_lock lock(mutex_);
    if (bound_.load()) {
        lock.unlock();
        os::FreeLibrary(module);
        return true;
    }
    os::Module previous = module_;
    module_ = module;
    path_ = os::ModuleFileName(module);
    for (size_t i = 0; i < std::size(kNames); ++i) functions_[i].store(functions[i], std::memory_order_relaxed);
    bound_.store(true, std::memory_order_seq_cst);
    lock.unlock();
    if (previous != nullptr) os::FreeLibrary(previous);
    return true;
}

void SnifferBinding::Unload() {
    os::Module module = nullptr;
    {
        std::lock_guard lock(mutex_);
        bound_.store(false, std::memory_order_seq_cst);
        // Waits until no call is inside the library.
        for (CallSlot& slot : slots_) {
            while (slot.inside.load(std::memory_order_seq_cst) != 0) std::this_thread::yield();
        }
        module = module_;
        module_ = nullptr;
        path_.clear();
        for (auto& f : functions_) f.store(nullptr, std::memory_order_relaxed);
    }
    if (module != nullptr) os::FreeLibrary(module);
}

std::string SnifferBinding::Path() const {
    std::lock_guard lock(mutex_);
    return path_;
}

bool SnifferBinding::Loaded() const { return bound_.load(); }

std::string SnifferBinding::Info(int index) {
    char text[kInfoSize] = {};
    int out = 0;
    int status = Call<GetInfoFn>(kGetInfo, index, static_cast<char*>(text), kInfoSize, &out);
    text[kInfoSize - 1] = '\0';
    return status == 0 ? std::string(text) : std::string("<Unknown>");
}

int SnifferBinding::Initialize() { return Call<NoArgs>(kInitialize); }

int SnifferBinding::TestCaseStarted(const char* name, const char* profile) {
    return Call<TestCaseStartedFn>(kTestCaseStarted, name, profile);
}

int SnifferBinding::TestCaseEnded(const char* name, int verdict, int ms) {
    return Call<TestCaseEndedFn>(kTestCaseEnded, name, verdict, ms);
}

int SnifferBinding::LogHci(int direction, int type, const uint8_t* packet, int length, int ms) {
    return Call<LogHciFn>(kLogHci, direction, type, packet, length, ms);
}

int SnifferBinding::LogVerdictDescription(const char* text, int verdict, int ms) {
    return Call<LogVerdictFn>(kLogVerdict, text, verdict, ms);
}

int AnalyserVerdict(int verdict) {
    switch (verdict) {
        case 0:
            return 2;
        case 1:
            return 1;
        case 2:
            return 0;
        case 3:
            return 3;
        default:
            return 4;
    }
}

}  // namespace zt
