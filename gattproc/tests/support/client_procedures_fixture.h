// The fixture of the GATT client procedure tests: the procedure fixture with
// a peer database served by the simulated stack, and small readers of the
// call journal.
#pragma once

#include <cstdint>
#include <vector>

#include "gattproc/tests/support/gattproc_fixture.h"
#include "platform/stack/sim_peer_builder.h"
#include "platform/stack/sim_stack_records.h"
#include "valuetext/att_results.h"

namespace gptest {

// A 128-bit UUID (lowest octet first) whose octets 0-1 carry tag, not on the base UUID.
inline std::vector<uint8_t> CustomUuid128(uint16_t tag) {
    std::vector<uint8_t> uuid = {static_cast<uint8_t>(tag), static_cast<uint8_t>(tag >> 8), 0x11, 0x22, 0x33, 0x44,
                                 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE};
    return uuid;
}

// A vendor 128-bit UUID (lowest octet first) whose octets 12-13 carry value
// as the Base-UUID form would, on a base of its own (octets 0-11).
inline std::vector<uint8_t> VendorUuid128(uint16_t value) {
    return {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0xF0, 0xDE, 0xBC, 0x9A,
            static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), 0x00, 0x00};
}

// The 16-bit UUID in its 128-bit form on the Bluetooth Base UUID, lowest octet first.
inline std::vector<uint8_t> BaseForm(uint16_t uuid) {
    return {0xFB, 0x34, 0x9B, 0x5F, 0x80, 0x00, 0x00, 0x80, 0x00, 0x10, 0x00, 0x00,
            static_cast<uint8_t>(uuid), static_cast<uint8_t>(uuid >> 8), 0x00, 0x00};
}

inline AttUuid Uuid16Of(uint16_t value) {
    AttUuid uuid{};
    uuid.format = kUuidFormat16;
    uuid.gatt_uuid16.uuid16 = value;
    return uuid;
}

inline AttUuid Uuid128Of(const std::vector<uint8_t>& octets) {
    AttUuid uuid{};
    uuid.format = kUuidFormat128;
    for (std::size_t i = 0; i < 16 && i < octets.size(); ++i) uuid.gatt_uuid128.uuid128[i] = octets[i];
    return uuid;
}

inline uint16_t Le16(const std::vector<uint8_t>& octets, std::size_t at) {
    return static_cast<uint16_t>(octets[at] | (octets[at + 1] << 8));
}

class ClientFixture : public GattProcFixture {
protected:
    void SetPeer(const sim::PeerBuilder& builder) {
        ASSERT_TRUE(builder.ok());
        rows_ = builder.Build();
        ASSERT_TRUE(control_->SetPeerDatabase(rows_)) << control_->LastError();
    }
    void SetMtu(int mtu) { ASSERT_TRUE(control_->SetState("ATT_GetMTU_SIZE", mtu)); }
    void DisableErrorChecking() { ASSERT_TRUE(control_->SetState("ATT_GetDisableErrorChecking", 1)); }

    // The primary-service search answers these ranges, whatever the peer holds.
    void AnswerRanges(const std::vector<GATT_HandleRange>& ranges) {
        std::vector<uint8_t> block = {static_cast<uint8_t>(ranges.size())};
        for (const GATT_HandleRange& range : ranges)
            for (uint16_t handle : {range.foundAttributeHandle, range.endFoundHandle}) {
                block.push_back(static_cast<uint8_t>(handle));
                block.push_back(static_cast<uint8_t>(handle >> 8));
            }
        StackEvent* ind = sim::records::Record(kModuleAtt, ::stack::att_op::kCltFindByTypeValueInd);
        ind->SetBlock(8, block);
        ASSERT_TRUE(control_->React("ATT_cltfindByTypeValueReq", {ind, sim::records::AttCltFindByTypeValueCfm(0x0100)}, 0, true));
    }
    // The first argument of every call of the export, in order.
    std::vector<uint64_t> FirstArgs(const std::string& name) const { return ArgValues(name, 0); }
    std::vector<uint64_t> ArgValues(const std::string& name, std::size_t index) const {
        std::vector<uint64_t> values;
        for (const sim::SimCall& call : control_->Calls(name))
            values.push_back(index < call.args.size() ? call.args[index].value : ~uint64_t{0});
        return values;
    }
    // The peer's current value at the handle (empty when there is none).
    std::vector<uint8_t> PeerValue(uint16_t handle) const {
        const auto rows = control_->PeerDatabase();
        if (!rows) return {};
        for (const sim::SimPeerAttribute& row : *rows)
            if (row.handle == handle) return row.value;
        return {};
    }

    std::vector<sim::SimPeerAttribute> rows_;
};

}  // namespace gptest
