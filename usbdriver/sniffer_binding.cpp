// Binding of the analyser library.
#include "usbdriver/sniffer_binding.h"

#include <algorithm>
#include <iterator>
#include <mutex>

#include "platform/os/handle.h"

namespace zt {
namespace {
// Positions in kNames, and so in functions_, which Load fills in the same order. Reordering kNames
// without changing these would call a function through the wrong signature.
enum Index { kInitialize = 0, kGetInfo = 2, kTestCaseStarted = 9, kTestCaseEnded = 10, kLogHci = 11, kLogVerdict = 12 };
constexpr int kInfoSize = 256;
}  // namespace

bool SnifferBinding::Load(const std::string& file, std::string& failure) {
    // A bare name only: the loader then looks beside the calling module and
    // in the module path, never in the current folder.
    if (file.find('/') != std::string::npos) {
        failure = "Failed to load DLL, status " + std::to_string(os::kErrorModNotFound);
        return false;
    }
    {
        std::shared_lock lock(mutex_);
        // An existing binding wins whatever file is asked for; switching to another library takes
        // an Unload first.
        if (bound_) return true;
    }
    // The loader runs its own lock and the module's DllMain: it is called with
    // no lock of this binding held, and the result published afterwards.
    os::Module module = os::LoadLibrary(file);
    if (module == nullptr) {
        failure = "Failed to load DLL, status " + std::to_string(os::GetLastError());
        return false;
    }
    // Collected locally, so a library lacking one of the names never leaves a half-filled table:
    // bound_ true means every entry is set.
    void* functions[std::size(kNames)] = {};
    for (size_t i = 0; i < std::size(kNames); ++i) {
        functions[i] = os::GetProcAddress(module, kNames[i]);
        if (functions[i] == nullptr) {
            failure = std::string("Failed to locate ") + kNames[i];
            // The library stays loaded, as a binding that failed keeps it.
            std::unique_lock lock(mutex_);
            // The module is kept only if none is held yet, and bound_ stays false, so calls still
            // return kNotLoaded. Nulling the local marks the handover; otherwise this attempt's
            // own load is released below, after unlocking.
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
    // Not always null: an earlier failed attempt may have left its module here, or another thread
    // may have bound one since the check above. The newest load replaces it, and the old one is
    // freed once, outside the lock. Holding the lock exclusively means no call is still running
    // through the old pointers.
    os::Module previous = module_;
    module_ = module;
    path_ = os::ModuleFileName(module);
    std::copy(std::begin(functions), std::end(functions), functions_);
    bound_ = true;
    lock.unlock();
    if (previous != nullptr) os::FreeLibrary(previous);
    return true;
}

void SnifferBinding::Unload() {
    os::Module module = nullptr;
    {
        // Exclusive: waits until no call is inside the library.
        std::unique_lock lock(mutex_);
        // Taken out under the lock and freed after it, so the library's unload code never runs
        // with the lock held. This also releases a module kept by a failed Load, where bound_ was
        // never set.
        module = module_;
        module_ = nullptr;
        bound_ = false;
        path_.clear();
        for (auto& f : functions_) f = nullptr;
    }
    if (module != nullptr) os::FreeLibrary(module);
}

std::string SnifferBinding::Path() const {
    std::shared_lock lock(mutex_);
    return path_;
}

bool SnifferBinding::Loaded() const {
    std::shared_lock lock(mutex_);
    return bound_;
}

std::string SnifferBinding::Info(int index) {
    // Held for the whole library call, here and in the calls below, so Unload cannot free the code
    // while it runs. Calls may overlap one another, but the library must not re-enter Load or
    // Unload from inside one: that thread would wait for its own lock.
    std::shared_lock lock(mutex_);
    if (!bound_) return "<Unknown>";
    char text[kInfoSize] = {};
    int out = 0;
    int status = reinterpret_cast<GetInfoFn>(functions_[kGetInfo])(index, text, kInfoSize, &out);
    // Ends the text even if the library filled all 256 bytes.
    text[kInfoSize - 1] = '\0';
    return status == 0 ? std::string(text) : std::string("<Unknown>");
}

int SnifferBinding::Initialize() {
    std::shared_lock lock(mutex_);
    // With no binding the caller gets kNotLoaded; otherwise the library's own status is passed
    // through unchanged.
    return bound_ ? reinterpret_cast<NoArgs>(functions_[kInitialize])() : kNotLoaded;
}

int SnifferBinding::TestCaseStarted(const char* name, const char* profile) {
    std::shared_lock lock(mutex_);
    return bound_ ? reinterpret_cast<TestCaseStartedFn>(functions_[kTestCaseStarted])(name, profile) : kNotLoaded;
}

int SnifferBinding::TestCaseEnded(const char* name, int verdict, int ms) {
    std::shared_lock lock(mutex_);
    return bound_ ? reinterpret_cast<TestCaseEndedFn>(functions_[kTestCaseEnded])(name, verdict, ms) : kNotLoaded;
}

int SnifferBinding::LogHci(int direction, int type, const uint8_t* packet, int length, int ms) {
    std::shared_lock lock(mutex_);
    return bound_ ? reinterpret_cast<LogHciFn>(functions_[kLogHci])(direction, type, packet, length, ms) : kNotLoaded;
}

int SnifferBinding::LogVerdictDescription(const char* text, int verdict, int ms) {
    std::shared_lock lock(mutex_);
    // The verdict goes to the library as given, here and in TestCaseEnded; neither applies
    // AnalyserVerdict, so any conversion is up to the caller.
    return bound_ ? reinterpret_cast<LogVerdictFn>(functions_[kLogVerdict])(text, verdict, ms) : kNotLoaded;
}

int AnalyserVerdict(int verdict) {
    // Swaps 0 and 2, keeps 1 and 3, and turns anything else into 4, negative values included: 0
    // gives 2, -1 gives 4.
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
