// PeerBuilder: writes a peer's GATT database as a short declarative list.
// Each call appends the attributes of one declaration at the next handle
// (1 at the start, or where At() moved it) and builds the declaration values
// as a GATT server lays them out:
//   Service           0x2800 (0x2801 secondary), value = the service UUID
//   IncludedService   0x2802, value = start, end (and the UUID when 16-bit)
//   Characteristic    0x2803, value = properties, value handle, UUID; then
//                     the value attribute at the next handle
//   Descriptor        any type (0x2901, 0x2902, ...) with its value
// Build() gives the rows for SimStackControl::SetPeerDatabase. Handles past
// 0xFFFF are not assigned: the builder stops adding and Build() returns the
// rows so far with ok() false.
//
// Header-only; a value object, not shared between threads.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/stack/sim_peer_types.h"

namespace sim {

namespace gatt {
inline constexpr uint16_t kPrimaryService = 0x2800;
inline constexpr uint16_t kSecondaryService = 0x2801;
inline constexpr uint16_t kInclude = 0x2802;
inline constexpr uint16_t kCharacteristic = 0x2803;
inline constexpr uint16_t kUserDescription = 0x2901;
inline constexpr uint16_t kClientConfiguration = 0x2902;
// Characteristic properties.
inline constexpr uint8_t kRead = 0x02;
inline constexpr uint8_t kWriteWithoutResponse = 0x04;
inline constexpr uint8_t kWrite = 0x08;
inline constexpr uint8_t kNotify = 0x10;
inline constexpr uint8_t kIndicate = 0x20;
}  // namespace gatt

inline std::vector<uint8_t> Octets(std::string_view text) { return std::vector<uint8_t>(text.begin(), text.end()); }

class PeerBuilder {
public:
    PeerBuilder& Service(const std::vector<uint8_t>& uuid, bool primary = true) {
        return Add(Uuid16(primary ? gatt::kPrimaryService : gatt::kSecondaryService), uuid, SimAccess::kOpen,
                   SimAccess::kNotPermitted);
    }
    PeerBuilder& IncludedService(uint16_t startHandle, uint16_t endHandle, const std::vector<uint8_t>& uuid) {
        std::vector<uint8_t> value = {Low(startHandle), High(startHandle), Low(endHandle), High(endHandle)};
        if (uuid.size() == 2) value.insert(value.end(), uuid.begin(), uuid.end());
        return Add(Uuid16(gatt::kInclude), std::move(value), SimAccess::kOpen, SimAccess::kNotPermitted);
    }
    PeerBuilder& Characteristic(const std::vector<uint8_t>& uuid, uint8_t properties, std::vector<uint8_t> value,
                                SimAccess read = SimAccess::kOpen, SimAccess write = SimAccess::kNotPermitted) {
        const uint16_t valueHandle = static_cast<uint16_t>(next_ + 1);
        std::vector<uint8_t> declaration = {properties, Low(valueHandle), High(valueHandle)};
        declaration.insert(declaration.end(), uuid.begin(), uuid.end());
        Add(Uuid16(gatt::kCharacteristic), std::move(declaration), SimAccess::kOpen, SimAccess::kNotPermitted);
        return Add(uuid, std::move(value), read, write);
    }
    PeerBuilder& Descriptor(const std::vector<uint8_t>& type, std::vector<uint8_t> value,
                            SimAccess read = SimAccess::kOpen, SimAccess write = SimAccess::kNotPermitted) {
        return Add(type, std::move(value), read, write);
    }
    // The next attribute goes to this handle (never backwards).
    PeerBuilder& At(uint16_t handle) {
        if (handle >= next_) next_ = handle;
        return *this;
    }

    // The handle the last call assigned (0 before the first).
    uint16_t LastHandle() const { return rows_.empty() ? 0 : rows_.back().handle; }
    bool ok() const { return ok_; }
    std::vector<SimPeerAttribute> Build() const { return rows_; }

private:
    static uint8_t Low(uint16_t value) { return static_cast<uint8_t>(value); }
    static uint8_t High(uint16_t value) { return static_cast<uint8_t>(value >> 8); }

    PeerBuilder& Add(std::vector<uint8_t> type, std::vector<uint8_t> value, SimAccess read, SimAccess write) {
        if (!ok_ || next_ > 0xFFFF) {
            ok_ = false;
            return *this;
        }
        rows_.push_back(SimPeerAttribute{static_cast<uint16_t>(next_), std::move(type), std::move(value), read, write});
        ++next_;
        return *this;
    }

    uint32_t next_ = 1;
    bool ok_ = true;
    std::vector<SimPeerAttribute> rows_;
};

}  // namespace sim
