#include "runtime/stack_interface.h"

#include "platform/os/clock.h"
#include "transport/transport_bridge.h"

namespace {

// The family every selection of this suite asks for.
constexpr const char* kStackFamily = "LE";
// Pause between ending a replaced stack and unloading it.
constexpr uint32_t kReplacedStackPauseMs = 1000;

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

bool CStackInterface::SelectStack(int index, const std::string& version) {
    std::lock_guard<std::mutex> guard(selectLock_);
    std::string versionText = version;
    if (index < 0) {
        index = 0;
        versionText.clear();
    }
    const os::Module old = collection_.GetSelectedStack();
    const os::Module selected = collection_.SelectStack(kStackFamily, index, versionText);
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

void CStackInterface::Release() {
    g_etsInstanceKey.Clear();
    std::lock_guard<std::mutex> guard(g_instanceLock);
    CStackInterface* instance = g_instance.load(std::memory_order_acquire);
    if (instance == nullptr) return;
    const os::Module held = instance->module();
    if (held != nullptr) os::FreeLibrary(held);
    instance->module_.store(nullptr, std::memory_order_release);
    g_instance.store(nullptr, std::memory_order_release);
    delete instance;
}
