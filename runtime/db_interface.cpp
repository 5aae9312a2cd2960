// CdbInterface: the per-suite database event queue and its registry.
#include "runtime/db_interface.h"

#include <map>
#include <mutex>

namespace {

// The registry lives for the whole process (never destroyed, so no
// destruction-order problems with late writers).
struct DbRegistry {
    std::mutex lock;
    std::map<std::string, CdbInterface*> objects;
};

DbRegistry& Registry() {
    static auto* registry = new DbRegistry();
    return *registry;
}

}  // namespace

CdbInterface* CdbInterface::GetInstance(const std::string& name) {
    DbRegistry& registry = Registry();
    std::lock_guard<std::mutex> guard(registry.lock);
    auto found = registry.objects.find(name);
    if (found != registry.objects.end()) return found->second;
    auto* object = new CdbInterface(name);
    registry.objects.emplace(name, object);
    return object;
}

CdbInterface::CdbInterface(const std::string& suiteName)
    : extraEvent(/*manualReset=*/false, /*initialState=*/false),
      waitHandle0(extraEvent.handle()),
      waitHandle1(DataReadyHandle()),
      name(suiteName) {}

bool CdbInterface::WriteErrorEvent(const char* text) {
    db_event* event = MakeDbErrorEvent(text);
    if (event == nullptr) return false;
    if (!Write(&event)) {
        ReleaseDbEvent(event);
        return false;
    }
    return true;
}
