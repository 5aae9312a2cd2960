// The handle-to-UUID maps: process-wide, shared by every formatter.
#include <array>
#include <map>
#include <mutex>

#include "valuetext/att_trace_formatter.h"
#include "valuetext/trace_lines.h"

namespace {

// Remembers the type UUID found at each attribute handle, so that a later lookup needs only the
// handle. Adding a handle again replaces its entry in that map, and nothing here removes entries.
// One lock guards both maps, and lookups return copies, so no caller holds a reference into them.
struct HandleMaps {
    std::mutex lock;
    std::map<int, uint16_t> uuid16;
    std::map<int, std::array<uint8_t, 16>> uuid128;
};
HandleMaps& Maps() {
    static HandleMaps* const maps = new HandleMaps;  // lives for the process
    return *maps;
}

}  // namespace

void AttTraceFormatter::AddToHandleUUID16List(uint16_t handle, uint16_t uuid) {
    valuetext::MethodLines lines("AddToHandleUUID16List");
    HandleMaps& maps = Maps();
    std::lock_guard<std::mutex> hold(maps.lock);
    maps.uuid16[handle] = uuid;
}

void AttTraceFormatter::AddToHandleUUID128List(uint16_t handle, const uint8_t* uuid) {
    valuetext::MethodLines lines("AddToHandleUUID128List");
    // Without octets there is nothing to copy, and an earlier entry for the handle stays.
    if (uuid == nullptr) return;
    std::array<uint8_t, 16> copy;
    std::copy(uuid, uuid + copy.size(), copy.begin());
    HandleMaps& maps = Maps();
    std::lock_guard<std::mutex> hold(maps.lock);
    maps.uuid128[handle] = copy;
}

std::vector<uint8_t> AttTraceFormatter::GetUUIDFromHandle(uint16_t handle) {
    valuetext::MethodLines lines("GetUUIDFromHandle");
    HandleMaps& maps = Maps();
    std::lock_guard<std::mutex> hold(maps.lock);
    // The 16-bit map wins when a handle is in both. Its UUID is split lowest octet first, so
    // 0x2803 returns 03 28.
    if (const auto found = maps.uuid16.find(handle); found != maps.uuid16.end())
        return {static_cast<uint8_t>(found->second), static_cast<uint8_t>(found->second >> 8)};
    if (const auto found = maps.uuid128.find(handle); found != maps.uuid128.end())
        return std::vector<uint8_t>(found->second.begin(), found->second.end());
    return {};
}
