#include "runtime/stack_interface.h"

#include "platform/common/log_handler.h"
#include "platform/os/clock.h"
#include "transport/transport_bridge.h"

namespace {

// The family every selection of this suite asks for.
constexpr const char* kStackFamily = "LE";
// Pause between ending a replaced stack and unloading it.
constexpr uint32_t kReplacedStackPauseMs = 1000;
// How long Release waits for wrapper calls still inside the module.
constexpr uint32_t kCallsDrainMs = 2000;

std::atomic<CStackInterface*> g_instance{nullptr};
std::mutex g_instanceLock;

}  // namespace

CStackInterface* CStackInterface::GetInstance(std::string key) {
    CStackInterface* instance = g_instance.load(std::memory_order_acquire);
    if (instance == nullptr) {
        std::lock_guard<std::mutex> guard(g_instanceLock);
        instance = g_instance.load(std::memory_order_acquire);
        if (instance == nullptr) {
            instance = new CStackInterface();
            g_instance.store(instance, std::memory_order_release);
        }
    }
    g_etsInstanceKey.Set(key);
    return instance;
}

CStackInterface::Change CStackInterface::BeginChange(Change change, bool wait) {
    std::unique_lock<std::mutex> guard(changeLock_);
    if (wait) changeEnded_.wait(guard, [this] { return change_ == Change::kNone; });
    if (change_ != Change::kNone) return change_;
    change_ = change;
    return Change::kNone;
}

void CStackInterface::EndChange() {
    {
        std::lock_guard<std::mutex> guard(changeLock_);
        change_ = Change::kNone;
    }
    changeEnded_.notify_all();
}

bool CStackInterface::SelectStack(int index, const std::string& version) {
    // The selection loads, ends and frees modules with no lock held: the
    // loader's lock is taken there, and a detach under it calls Release.
    BeginChange(Change::kSelecting, true);
    const ChangeEnding ending{this};
    std::string versionText = version;
    if (index < 0) {
        index = 0;
        versionText.clear();
    }
    const os::Module old = collection_->GetSelectedStack();
    const os::Module selected = collection_->SelectStack(kStackFamily, index, versionText);
    if (selected == nullptr) return false;
    if (old != nullptr && old != selected) {
        module_.store(old, std::memory_order_release);
        ExitReplacedStack();
        os::clock::Sleep(kReplacedStackPauseMs);
        os::FreeLibrary(old);
    }
    module_.store(selected, std::memory_order_release);
    return true;
}

uint8_t CStackInterface::ExitReplacedStack() {
    const os::Module held = module();
    if (held == nullptr) return 0;
    auto exit = os::GetProc<::stack::fn::RVK_ExitStack>(held, "RVK_ExitStack");
    if (exit == nullptr) return 0;
    return exit(EtsInstanceKey::Empty());
}

void CStackInterface::PassTransportCallbacks() {
    CallScope call;
    const os::Module held = module();
    if (held != nullptr) SetZtTransportCallbacks(held);
}

uint8_t CStackInterface::RVK_InitStack() {
    if (module() == nullptr) return 0;
    PassTransportCallbacks();
    return Call<uint8_t, ::stack::fn::RVK_InitStack>("RVK_InitStack", 0);
}

void CStackInterface::UnloadSnifferApi() { BTTL_ZtTransportUnloadSnifferApi(); }

uint8_t CStackInterface::ReinitialiseTransport() { return BTTL_ZtTransportSetCallbacks() ? 1 : 0; }

CStackInterface::UseScope::UseScope() { scopes_.fetch_add(1, std::memory_order_seq_cst); }
CStackInterface::UseScope::~UseScope() { scopes_.fetch_sub(1, std::memory_order_seq_cst); }

int CStackInterface::Users() {
    return scopes_.load(std::memory_order_seq_cst) + callsInFlight_.load(std::memory_order_seq_cst);
}

bool CStackInterface::Release() {
    g_etsInstanceKey.Clear();
    CStackInterface* instance = g_instance.load(std::memory_order_acquire);
    if (instance == nullptr) return true;
    auto kept = [](const char* why) {
        LogHandlerInterface::GetInstance(std::string())
            ->AppSetting_WriteVroLog(kvlog::kEngine, kvlog::kError, "CStackInterface::Release - %s; the stack stays loaded.",
                                     why);
        return false;
    };
    // Release runs in the plug-in's detach, under the loader's lock, which a
    // selection under way may be waiting for: it is not waited for, and the
    // stack stays.
    switch (instance->BeginChange(Change::kReleasing, false)) {
    case Change::kNone: break;
    case Change::kSelecting: return kept("a stack selection is running");
    case Change::kReleasing: return kept("another release is running");
    }
    const ChangeEnding ending{instance};
    if (scopes_.load(std::memory_order_seq_cst) > 0) return kept("the stack is still in use");
    // New calls see no module from here on; calls already inside it finish.
    const os::Module held = instance->module_.exchange(nullptr, std::memory_order_seq_cst);
    const auto deadline = os::clock::Deadline(kCallsDrainMs);
    while (callsInFlight_.load(std::memory_order_seq_cst) > 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            // The module cannot go while code runs in it: it is given up
            // (loaded, no longer held) rather than unloaded.
            return kept("a stack call is still running");
        }
        os::clock::Sleep(1);
    }
    if (held != nullptr) os::FreeLibrary(held);
    instance->collection_.emplace(std::string());
    return true;
}
