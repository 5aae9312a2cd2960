// The peer's scripted actions: each action's records field by field, delayed
// actions, the connect on advertising, and the states that feed the
// encryption and access answers.
#include "platform/stack/tests/sim_stack_fixture.h"

namespace {

using sim::SimPeerAction;
using sim::SimPeerActionKind;
using sim::test::BlockOf;
using sim::test::SimStackFixture;
using stack::StackQueue;
namespace fn = stack::fn;
namespace att = stack::att_op;

using Octets = std::vector<uint8_t>;

// Lets the simulated peer act and compares the records that reach the stack queues, octet by
// octet, with what the stack's user should read. The main test is a table: a row holds an action,
// its expected records and the value of ATT_GetAtt_lcid afterwards, the state that follows the
// connection. The other tests cover when an action runs, which ones are refused, the connect that
// advertising sets off, and states that decide later answers. They set states through the control
// object, make the call, then take the records from the queues.
class SimPeerActionsTest : public SimStackFixture {};

// The expected record: scalar octets at their offsets and blocks.
struct Expected {
    StackQueue queue;
    uint8_t module;
    uint8_t op;
    // Pairs of offset and octets as they lie in the record, lowest octet first. Offsets not listed
    // are not checked.
    std::vector<std::pair<std::size_t, Octets>> octets;
    // Pairs of the offset in the record that leads to a block and the block's whole content, which
    // BlockOf fetches.
    std::vector<std::pair<std::size_t, Octets>> blocks;
};

const Octets kPeer = {0x02, 0x00, 0xEE, 0xFF, 0xC0, 0x00};  // the state PeerAddress, lowest octet first

SimPeerAction Action(SimPeerActionKind kind) {
    SimPeerAction action;
    action.kind = kind;
    return action;
}
// Fills the fields of all request kinds at once; the op code decides which of them reach the
// record. The values differ from each other so that a mixed-up field shows: handle 0x0012 must
// appear as 12 00, startHandle as 03 00.
SimPeerAction Request(uint8_t opCode) {
    SimPeerAction action = Action(SimPeerActionKind::kServerRequest);
    action.opCode = opCode;
    action.handle = 0x0012;
    action.startHandle = 0x0003;
    action.endHandle = 0x0030;
    action.offset = 0x0016;
    // Three octets, so the rows expect the length 3 next to the block.
    action.value = {0xA1, 0xA2, 0xA3};
    action.type = {0x03, 0x28};
    // Two handles: the read multiple row expects the count 2 and a block of 03 00 10 00.
    action.handles = {0x0003, 0x0010};
    action.flags = 1;
    action.mtu = 100;
    action.signatureResult = 0x0005;
    return action;
}

TEST_F(SimPeerActionsTest, EachActionQueuesItsRecords) {
    SimPeerAction notify = Action(SimPeerActionKind::kNotify);
    notify.handle = 0x000C;
    notify.value = {0x64};
    SimPeerAction ltk = Action(SimPeerActionKind::kLtkRequest);
    ltk.ediv = 0x1234;
    ltk.rand = {1, 2, 3, 4, 5, 6, 7, 8};
    SimPeerAction encryption = Action(SimPeerActionKind::kEncryptionChange);
    encryption.status = 0x06;
    SimPeerAction update = Action(SimPeerActionKind::kConnectionUpdate);
    // The row expects these as one block of four 16-bit values: 6 is 06 00, 3200 is 80 0C, 1000 is
    // E8 03 and 0x0C80 is 80 0C.
    update.intervalMin = 6, update.intervalMax = 3200, update.latency = 1000, update.timeout = 0x0C80;
    // No reason is set here, so the 0x13 the row expects at offset 8 is the action's default.
    SimPeerAction disconnect = Action(SimPeerActionKind::kDisconnect);
    // Has to follow the lines that fill notify, since it copies the handle and value from there.
    SimPeerAction indicate = notify;
    indicate.kind = SimPeerActionKind::kIndicate;
    const Octets lcid = {0x04, 0x00};

    struct Row {
        const char* name;
        SimPeerAction action;
        std::vector<Expected> records;
        // A disconnect brings it to 0 and a BR/EDR connect to 0x40; the other rows end with 4.
        int64_t lcidAfter;
    };
    const Row rows[] = {
        {"LE connect", Action(SimPeerActionKind::kConnectLe),
         {{StackQueue::kAtt, kModuleAtt, att::kConnectInd, {{4, kPeer}}, {}},
          {StackQueue::kHci, kModuleHci, 0x50, {{4, {0x00}}, {9, {0x00}}, {10, kPeer}}, {}}},
         4},
        {"BR/EDR connect", Action(SimPeerActionKind::kConnectBrEdr),
         {{StackQueue::kAtt, kModuleAtt, att::kConnectBrEdrInd, {{4, kPeer}}, {}}}, 0x40},
        {"disconnect", disconnect,
         {{StackQueue::kAtt, kModuleAtt, att::kDisconnectInd, {{4, lcid}}, {}},
          {StackQueue::kHci, kModuleHci, 0x05, {{4, {0x00}}, {8, {0x13}}}, {}}},
         0},
        {"notify", notify,
         {{StackQueue::kAtt, kModuleAtt, att::kCltHandleValueNotification, {{4, lcid}, {6, {0x0C, 0}}, {8, {1, 0}}},
           {{12, {0x64}}}}},
         4},
        {"indicate", indicate,
         {{StackQueue::kAtt, kModuleAtt, att::kCltHandleValueInd, {{6, {0x0C, 0}}, {8, {1, 0}}}, {{12, {0x64}}}}}, 4},
        {"time-out", Action(SimPeerActionKind::kTransactionTimeout),
         {{StackQueue::kAtt, kModuleAtt, att::kTransactionTimeoutInd, {}, {}}}, 4},
        {"LTK request", ltk,
         {{StackQueue::kSec, kModuleSecLe, 0x08, {{4, kPeer}, {10, {0}}, {18, {0x34, 0x12}}, {20, {1, 2, 3, 4, 5, 6, 7, 8}}},
           {}}},
         4},
        {"encryption change", encryption, {{StackQueue::kHci, kModuleHci, 0x08, {{4, {0x06}}}, {}}}, 4},
        {"connection update", update,
         {{StackQueue::kL2cap, kModuleL2cap, 0x17, {}, {{12, {0x06, 0x00, 0x80, 0x0C, 0xE8, 0x03, 0x80, 0x0C}}}}}, 4},
        {"exchange MTU", Request(att::kExchangeMtuInd),
         {{StackQueue::kAtt, kModuleAtt, att::kExchangeMtuInd, {{4, lcid}, {6, {100, 0}}}, {}}}, 4},
        {"find by type value", Request(att::kSrvFindByTypeValueInd),
         {{StackQueue::kAtt, kModuleAtt, att::kSrvFindByTypeValueInd,
           {{6, {0x03, 0}}, {8, {0x30, 0}}, {10, {0x03, 0x28}}, {12, {3, 0}}}, {{16, {0xA1, 0xA2, 0xA3}}}}},
         4},
        {"read by type", Request(att::kSrvReadByTypeInd),
         {{StackQueue::kAtt, kModuleAtt, att::kSrvReadByTypeInd, {{6, {0x03, 0}}, {8, {0x30, 0}}, {16, {2}}},
           {{12, {0x03, 0x28}}}}},
         4},
        {"find information", Request(att::kSrvFindInfoInd),
         {{StackQueue::kAtt, kModuleAtt, att::kSrvFindInfoInd, {{6, {0x03, 0}}, {8, {0x30, 0}}}, {}}}, 4},
        {"read", Request(att::kSrvReadInd), {{StackQueue::kAtt, kModuleAtt, att::kSrvReadInd, {{6, {0x12, 0}}}, {}}}, 4},
        {"read by group type", Request(att::kSrvReadByGroupTypeInd),
         {{StackQueue::kAtt, kModuleAtt, att::kSrvReadByGroupTypeInd, {{4, lcid}, {6, {0x03, 0}}, {16, {2}}},
           {{12, {0x03, 0x28}}}}},
         4},
        {"write", Request(att::kSrvWriteInd),
         {{StackQueue::kAtt, kModuleAtt, att::kSrvWriteInd, {{6, {0x12, 0}}, {8, {3, 0}}}, {{12, {0xA1, 0xA2, 0xA3}}}}},
         4},
        {"read blob", Request(att::kSrvReadBlobInd),
         {{StackQueue::kAtt, kModuleAtt, att::kSrvReadBlobInd, {{6, {0x12, 0}}, {8, {0x16, 0}}}, {}}}, 4},
        {"read multiple", Request(att::kSrvReadMultipleInd),
         {{StackQueue::kAtt, kModuleAtt, att::kSrvReadMultipleInd, {{6, {2, 0}}}, {{8, {0x03, 0x00, 0x10, 0x00}}}}},
         4},
        {"prepare write", Request(att::kSrvPrepareWriteInd),
         {{StackQueue::kAtt, kModuleAtt, att::kSrvPrepareWriteInd, {{6, {0x12, 0}}, {8, {0x16, 0}}, {10, {3, 0}}},
           {{12, {0xA1, 0xA2, 0xA3}}}}},
         4},
        {"execute write", Request(att::kSrvExecuteWriteInd),
         {{StackQueue::kAtt, kModuleAtt, att::kSrvExecuteWriteInd, {{6, {1}}}, {}}}, 4},
        {"write command", Request(att::kSrvWriteCommandInd),
         {{StackQueue::kAtt, kModuleAtt, att::kSrvWriteCommandInd, {{6, {0x12, 0}}, {8, {3, 0}}},
           {{12, {0xA1, 0xA2, 0xA3}}}}},
         4},
        {"signed write command", Request(att::kSrvSignedWriteCommandInd),
         {{StackQueue::kAtt, kModuleAtt, att::kSrvSignedWriteCommandInd, {{6, {0x12, 0}}, {16, {0x05, 0}}},
           {{12, {0xA1, 0xA2, 0xA3}}}}},
         4},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Gives each row empty queues and fresh states. The channel is set after it, as a later
        // Reset would take the value away again.
        control().Reset();
        ASSERT_TRUE(control().SetState("ATT_GetAtt_lcid", 4));
        ASSERT_TRUE(control().PeerAction(row.action));
        for (const Expected& expected : row.records) {
            StackEventPtr event = Take(expected.queue);
            // Records on one queue have to come in the row's order. Where a row uses two queues,
            // the order between them is not looked at.
            ASSERT_NE(event, nullptr);
            EXPECT_EQ(event->module(), expected.module);
            EXPECT_EQ(event->opCode(), expected.op);
            for (const auto& [offset, octets] : expected.octets) {
                Octets found(octets.size());
                // A failed read ends the test here; otherwise the zeros the buffer started with
                // would be compared as if they had been read.
                ASSERT_TRUE(event->Bytes(offset, found.data(), found.size())) << event->lastError();
                EXPECT_EQ(found, octets) << "at " << offset;
            }
            for (const auto& [offset, block] : expected.blocks) EXPECT_EQ(BlockOf(*event, offset), block) << "block " << offset;
        }
        // The expected records have been taken by now, so anything still queued is one the action
        // should not have made.
        for (int queue = 0; queue < stack::kStackQueueCount; ++queue)
            EXPECT_EQ(control().QueueSize(static_cast<StackQueue>(queue)), 0u) << "nothing else, queue " << queue;
        EXPECT_EQ(control().GetState("ATT_GetAtt_lcid"), row.lcidAfter);
    }
}

TEST_F(SimPeerActionsTest, ADelayedActionRunsWhenDueAndResetDropsIt) {
    os::clock::SetSpeed(100);
    // Accepted at once and run later. At speed 100 the 20000 pass in the real time of 200, still
    // long enough for the two checks below to run before the action does.
    ASSERT_TRUE(control().PeerAction(Action(SimPeerActionKind::kConnectLe), 20000));
    EXPECT_EQ(control().QueueSize(StackQueue::kAtt), 0u);
    EXPECT_EQ(control().GetState("ATT_GetAtt_lcid"), 0) << "the state changes when the action runs";
    // The connect puts a record on both queues, so both are awaited before the state and the
    // queues are read.
    ASSERT_TRUE(control().WaitQueued(StackQueue::kHci, 1, 60000));
    ASSERT_TRUE(control().WaitQueued(StackQueue::kAtt, 1, 60000));
    EXPECT_EQ(control().GetState("ATT_GetAtt_lcid"), 4);
    TakeAll(StackQueue::kAtt), TakeAll(StackQueue::kHci);

    // Still far from due when Reset runs, so Reset meets an action that is waiting.
    ASSERT_TRUE(control().PeerAction(Action(SimPeerActionKind::kTransactionTimeout), 60000));
    control().Reset();
}

TEST_F(SimPeerActionsTest, ActionsThatCannotRunAreRefused) {
    // 0x42 is no request the peer can make; the error text gives it in decimal, 66.
    SimPeerAction unknown = Request(0x42);
    EXPECT_FALSE(control().PeerAction(unknown));
    EXPECT_NE(control().LastError().find("op code 66"), std::string::npos) << control().LastError();
    SimPeerAction big = Action(SimPeerActionKind::kNotify);
    // One octet more than the 512 that Bluetooth allows for an attribute value.
    big.value.resize(513);
    EXPECT_FALSE(control().PeerAction(big));
    // Goes to the export directly to pass a null action, which has to come back as 0.
    EXPECT_EQ(Export<sim::fn::PeerAction>("SimStack_PeerAction")(nullptr, 0), 0);
    EXPECT_EQ(control().QueueSize(StackQueue::kAtt), 0u);
}

TEST_F(SimPeerActionsTest, ThePeerConnectsWhenTheTesterAdvertises) {
    // The peer's state has not been set yet, so this is the plain command and shows what
    // advertising does without the peer.
    EXPECT_EQ(Call<fn::HCI_leSetAdvertiseEnable>("HCI_leSetAdvertiseEnable", uint8_t{1}), 0);
    EXPECT_EQ(TakeAll(StackQueue::kHci).size(), 1u) << "only the completion while the state is 0";
    EXPECT_EQ(control().QueueSize(StackQueue::kAtt), 0u);

    ASSERT_TRUE(control().SetState(sim::kStatePeerConnectsOnAdvertising, 1));
    // Made with the state already at 1, to show that the enable value counts as well as the state.
    EXPECT_EQ(Call<fn::HCI_leSetAdvertiseEnable>("HCI_leSetAdvertiseEnable", uint8_t{0}), 0);
    EXPECT_EQ(TakeAll(StackQueue::kHci).size(), 1u) << "disabling connects nothing";
    EXPECT_EQ(Call<fn::HCI_leSetAdvertiseEnable>("HCI_leSetAdvertiseEnable", uint8_t{1}), 0);
    std::vector<StackEventPtr> hci = TakeAll(StackQueue::kHci);
    // Guards the two indexes below. The completion has to come first, since the connection is a
    // result of the finished command.
    ASSERT_EQ(hci.size(), 2u);
    EXPECT_EQ(hci[0]->opCode(), stack::hci_op::kLeSetAdvertiseEnableComplete);
    EXPECT_EQ(hci[1]->opCode(), stack::hci_op::kLeConnectionComplete);
    StackEventPtr connect = Take(StackQueue::kAtt);
    ASSERT_NE(connect, nullptr);
    EXPECT_EQ(connect->opCode(), att::kConnectInd);
    EXPECT_EQ(control().GetState("ATT_GetAtt_lcid"), 4);

    // The state is still 1, so the next call equals the one that connected above except for its
    // result.
    ASSERT_TRUE(control().SetResult("HCI_leSetAdvertiseEnable", 0x0C));
    EXPECT_EQ(Call<fn::HCI_leSetAdvertiseEnable>("HCI_leSetAdvertiseEnable", uint8_t{1}), 0x0C);
    EXPECT_EQ(control().QueueSize(StackQueue::kAtt), 0u) << "a refused command connects nothing";
}

TEST_F(SimPeerActionsTest, StatesFeedTheEncryptionAndAccessAnswers) {
    struct Case {
        int64_t status;
        int64_t encrypted;
    };
    // Status 0 comes first and sets the encrypted state to 1, so the case with 6 shows that a
    // failure brings it back to 0.
    for (const Case& c : {Case{0, 1}, Case{6, 0}, Case{5, 0}}) {
        SCOPED_TRACE(c.status);
        ASSERT_TRUE(control().SetState(sim::kStateEncryptionChangeStatus, c.status));
        // Returns 0 for the failing cases too: the command is accepted, and the failure is told
        // only by the status in the event.
        EXPECT_EQ(Call<fn::HCI_setConnectionEncryption>("HCI_setConnectionEncryption", uint8_t{1}), 0);
        StackEventPtr change = Take(StackQueue::kHci);
        ASSERT_NE(change, nullptr);
        EXPECT_EQ(change->opCode(), stack::hci_op::kEncryptionChange);
        EXPECT_EQ(change->U8(4), c.status);
        EXPECT_EQ(control().GetState("HCI_GetIsEncrypted"), c.encrypted);
    }
    const uint8_t address[6] = {1, 2, 3, 4, 5, 6};
    for (int64_t result : {1, 0}) {
        SCOPED_TRACE(result);
        ASSERT_TRUE(control().SetState(sim::kStateAccessResult, result));
        EXPECT_EQ(Call<fn::SEC_leAccessReq>("SEC_leAccessReq", address, uint8_t{0}, uint8_t{0}, uint8_t{2},
                                            uint16_t{0}, "t"),
                  0);
        EXPECT_EQ(Call<fn::SEC_accessReq>("SEC_accessReq", uint8_t{0}, uint32_t{0}, address, uint8_t{0}, uint8_t{0}), 0);
        // Both answers share one queue, so they come in call order: LE first, then BR/EDR.
        // Swapping the two calls would read each result at the other record's offset, 20 against
        // 16.
        StackEventPtr le = Take(StackQueue::kSec), brEdr = Take(StackQueue::kSec);
        ASSERT_NE(le, nullptr);
        ASSERT_NE(brEdr, nullptr);
        EXPECT_EQ(le->U8(20), result);
        EXPECT_EQ(brEdr->U8(16), result);
    }
}

}  // namespace
