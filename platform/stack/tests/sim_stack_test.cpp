// The simulated stack on its own: queues and handle pairs, default answers
// of the controller and the peer, the controls, and refused input.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/clock.h"
#include "platform/os/handle.h"
#include "platform/os/library.h"
#include "platform/stack/sim_stack_control.h"
#include "platform/stack/tests/sim_stack_fixture.h"
#include "stack/stack_exports.h"
#include "stack/stack_records.h"

namespace {

using stack::StackQueue;

// Drives the simulated stack through its exports and checks what each call leaves behind: a return
// code, a record in a queue, a wait handle, a journal entry. A request export answers by queueing
// a record, and a read export hands it out as a raw pointer that a StackEventPtr takes over at
// once. Reads are destructive and come oldest first, so a test has to take the records in the
// order they were queued. The fixture compares the count of live records after each test, which
// also covers ownership on refused and delayed paths. The last tests add an observer and a second
// thread to check locking and call order.
class SimStackTest : public sim::test::SimStackFixture {
protected:
    // Takes the oldest HCI event out.
    StackEventPtr ReadHci() {
        // Starts null, so a read that hands nothing out ends as an empty StackEventPtr, which the
        // tests use as the sign of an empty queue.
        StackEvent* event = nullptr;
        Export<stack::fn::HCI_ReadBuffer>("HCI_ReadBuffer")(&key_, &event);
        return StackEventPtr(event);
    }
    // Takes the oldest record through the read export of the given name. The pointer is typed as
    // ATT_ReadBuffer whatever the name, so pass only exports with that signature.
    StackEventPtr Read(const char* name) {
        StackEvent* event = nullptr;
        Export<stack::fn::ATT_ReadBuffer>(name)(&key_, &event);
        return StackEventPtr(event);
    }
};

TEST_F(SimStackTest, EveryExportOfTheListExistsAndTheLiteBuildLacksSome) {
    for (const char* name : stack::kExportNames) EXPECT_NE(os::GetProcAddress(module_, name), nullptr) << name;
    for (const char* name : sim::kControlNames) EXPECT_NE(os::GetProcAddress(module_, name), nullptr) << name;
    EXPECT_EQ(control_->Variant(), "full");

    os::Module lite = os::LoadLibrary("sim_stack_lite.so");
    ASSERT_NE(lite, nullptr);
    EXPECT_EQ(sim::SimStackControl(lite).Variant(), "lite");
    // The comparison adds 1 for each name the lite library does not resolve. The expected total is
    // tied to kExportNames and has to be adjusted when the list or the lite build changes.
    int missing = 0;
    for (const char* name : stack::kExportNames) missing += os::GetProcAddress(lite, name) == nullptr;
    EXPECT_EQ(missing, 6);
    EXPECT_EQ(os::GetProcAddress(lite, "ATT_GetMTU_SIZE"), nullptr);
    EXPECT_NE(os::GetProcAddress(lite, "RVK_ExitStack"), nullptr);
    // The temporary control made for the variant check is already gone here, so nothing in this
    // test still uses the library when it is unloaded.
    os::FreeLibrary(lite);
}

TEST_F(SimStackTest, HciResetQueuesItsCompletionAndDrivesTheHandlePair) {
    const os::Handle* handles = Export<stack::fn::HCI_HandleArray>("HCI_HandleArray")(&key_);
    ASSERT_NE(handles, nullptr);
    // A timeout of 0 polls the handle: it reports the state now and never blocks the test.
    EXPECT_EQ(os::WaitForSingleObject(handles[stack::kHandleDataReady], 0), os::kWaitTimeout);

    EXPECT_EQ(Export<stack::fn::HCI_Reset>("HCI_Reset")(&key_), 0);
    EXPECT_EQ(os::WaitForSingleObject(handles[stack::kHandleDataReady], 0), os::kWaitObject0);
    EXPECT_EQ(os::WaitForSingleObject(handles[stack::kHandleDataReady], 0), os::kWaitObject0) << "manual reset";
    // The result is kWaitObject0 plus the index of the signalled handle, so +1 means slot 1, data
    // ready, is set. Slot 0 would give plain kWaitObject0, as the wait after SignalSecond shows.
    EXPECT_EQ(os::WaitForMultipleObjects(2, handles, 0), os::kWaitObject0 + 1) << "the even slot stays clear";

    StackEventPtr event = ReadHci();
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->module(), kModuleHci);
    EXPECT_EQ(event->opCode(), stack::hci_op::kResetComplete);
    // Offset 4 holds the status that leads the completion's parameters, 0 for success; returned
    // data such as the version or the cipher text starts at offset 5.
    EXPECT_EQ(event->U8(4), 0);
    EXPECT_EQ(ReadHci(), nullptr);
    // Data ready clears by draining the queue, not by waiting on it. The check follows the empty
    // read, so it does not tell which of the two reads cleared the handle.
    EXPECT_EQ(os::WaitForSingleObject(handles[stack::kHandleDataReady], 0), os::kWaitTimeout);

    // Signals slot 0 by hand, with no record queued. The first wait consumes the signal, so the
    // same wait repeated times out, unlike the data-ready handle above.
    EXPECT_TRUE(control_->SignalSecond(StackQueue::kHci));
    EXPECT_EQ(os::WaitForMultipleObjects(2, handles, 0), os::kWaitObject0);
    EXPECT_EQ(os::WaitForMultipleObjects(2, handles, 0), os::kWaitTimeout) << "the second event resets itself";
}

TEST_F(SimStackTest, HciCommandsAnswerWithTheirCompletionEvents) {
    struct Case {
        const char* name;
        std::function<uint8_t()> call;
        uint8_t opCode;
    };
    const uint8_t address[6] = {1, 2, 3, 4, 5, 6};
    const uint8_t mask[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x3F};
    // The lambdas capture by reference and run later in the loop, so address and mask have to stay
    // alive until the loop ends.
    const Case cases[] = {
        {"HCI_setEventMask", [&] { return Export<stack::fn::HCI_setEventMask>("HCI_setEventMask")(&key_, mask); }, 0x62},
        {"HCI_leSetScanEnable", [&] { return Export<stack::fn::HCI_leSetScanEnable>("HCI_leSetScanEnable")(&key_, 1, 0); }, 0x6D},
        {"HCI_writeLocalName", [&] { return Export<stack::fn::HCI_writeLocalName>("HCI_writeLocalName")(&key_, "kv"); }, 0x74},
        {"HCI_deleteStoredLinkKey", [&] { return Export<stack::fn::HCI_deleteStoredLinkKey>("HCI_deleteStoredLinkKey")(&key_, address, 1); }, 0x76},
        {"HCI_setCSBdataEx", [&] { return Export<stack::fn::HCI_setCSBdataEx>("HCI_setCSBdataEx")(&key_, 1, 1, 0, 0, 0, 0); }, 0x94},
        {"HCI_leRandom", [&] { return Export<stack::fn::HCI_leRandom>("HCI_leRandom")(&key_); }, 0x78},
        {"HCI_readBdAddr", [&] { return Export<stack::fn::HCI_readBdAddr>("HCI_readBdAddr")(&key_); }, 0x67},
        {"HCI_readLocalSupportedCommands", [&] { return Export<stack::fn::HCI_readLocalSupportedCommands>("HCI_readLocalSupportedCommands")(&key_); }, 0x92},
    };
    // Each round must leave the queue empty, or the next case would read the record of the one
    // before it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.call(), 0);
        StackEventPtr event = ReadHci();
        ASSERT_NE(event, nullptr);
        EXPECT_EQ(event->opCode(), c.opCode);
        EXPECT_EQ(event->U8(4), 0);
        EXPECT_EQ(ReadHci(), nullptr) << "exactly one event";
    }
}

TEST_F(SimStackTest, ReadLocalVersionReportsHciVersionSix) {
    EXPECT_EQ(Export<stack::fn::HCI_readLocalVersionInformation>("HCI_readLocalVersionInformation")(&key_), 0);
    StackEventPtr event = ReadHci();
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->opCode(), stack::hci_op::kReadLocalVersionInformationComplete);
    // Version number 6 stands for Bluetooth 4.0, the same pair the HCI_StrVersion table gives.
    EXPECT_EQ(event->U8(5), 6);
}

// Big-endian hexadecimal text to octets stored lowest first.
std::vector<uint8_t> Stored(const std::string& hex) {
    std::vector<uint8_t> octets(hex.size() / 2);
    // Fills from the back: "0dfbaa" puts 0d at index 2, fb at 1 and aa at 0, giving {aa, fb, 0d}.
    // An odd last digit is dropped by the halved size, and std::stoi throws on text that does not
    // start with a hexadecimal digit.
    for (std::size_t i = 0; i < octets.size(); ++i)
        octets[octets.size() - 1 - i] = static_cast<uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
    return octets;
}

TEST_F(SimStackTest, LeEncryptIsAes128) {
    struct Case {
        const char* key;
        const char* plaintext;
        const char* expected;  // most significant octet first
        // Has to equal half the number of digits in expected, 16 for 32 digits and 3 for "0dfbaa",
        // because vectors of different length never compare equal.
        std::size_t compared;  // low octets compared
    };
    const Case cases[] = {
        // FIPS-197 appendix C.1
        {"000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff", "69c4e0d86a7b0430d8cdb78070b4c55a", 16},
        // random address hash ah(IRK, prand 0x708194) = 0x0dfbaa
        {"ec0234a357c8ad05341010a60a397d9b", "00000000000000000000000000708194", "0dfbaa", 3},
    };
    auto encrypt = Export<stack::fn::HCI_leEncrypt>("HCI_leEncrypt");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        const std::vector<uint8_t> key = Stored(c.key), plaintext = Stored(c.plaintext);
        EXPECT_EQ(encrypt(&key_, key.data(), plaintext.data()), 0);
        StackEventPtr event = ReadHci();
        ASSERT_NE(event, nullptr);
        EXPECT_EQ(event->opCode(), stack::hci_op::kLeEncryptComplete);
        uint8_t encrypted[16];
        ASSERT_TRUE(event->Bytes(5, encrypted, 16));
        const std::vector<uint8_t> expected = Stored(c.expected);
        // The result is stored lowest octet first, so the leading octets are the least significant
        // ones. The address hash is the low 24 bits of the cipher text, hence the first three
        // octets are compared with {aa, fb, 0d}.
        EXPECT_EQ(std::vector<uint8_t>(encrypted, encrypted + c.compared), expected);
    }
    // 0x12 is the HCI code for invalid command parameters, the text that HCI_StrError gives for
    // it. The empty read that follows shows that the refusal comes only as the return value.
    EXPECT_EQ(encrypt(&key_, nullptr, nullptr), 0x12) << "refused without an event";
    EXPECT_EQ(ReadHci(), nullptr);
}

// One connection taken from connect to disconnect; the steps share the state of the stack, so
// their order matters.
TEST_F(SimStackTest, ThePeerAnswersConnectionMtuAndSecurityRequests) {
    const uint8_t address[6] = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(Export<stack::fn::ATT_ConnectReq>("ATT_ConnectReq")(&key_, address, 0, 0, 1, 2, 3), 0);
    StackEventPtr connect = Read("ATT_ReadBuffer");
    ASSERT_NE(connect, nullptr);
    EXPECT_EQ(connect->opCode(), stack::att_op::kConnectCfm);
    // 4 is the fixed L2CAP channel of ATT. It is reported while the link is up and falls back to 0
    // after the disconnect at the end.
    EXPECT_EQ(Export<stack::fn::ATT_GetAtt_lcid>("ATT_GetAtt_lcid")(&key_), 4);

    // Has to be set before the exchange. The client offers 517 and the peer 100, and the smaller
    // of the two becomes the MTU, so the query below gives 100.
    control_->SetState(sim::kStatePeerMtu, 100);
    EXPECT_EQ(Export<stack::fn::ATT_cltExchangeMtuReq>("ATT_cltExchangeMtuReq")(&key_, 517), 0);
    StackEventPtr mtu = Read("ATT_ReadBuffer");
    ASSERT_NE(mtu, nullptr);
    EXPECT_EQ(mtu->opCode(), stack::att_op::kExchangeMtuCfm);
    EXPECT_EQ(Export<stack::fn::ATT_GetMTU_SIZE>("ATT_GetMTU_SIZE")(&key_), 100);

    EXPECT_EQ(Export<stack::fn::SEC_leAccessReq>("SEC_leAccessReq")(&key_, address, 0, 0, 2, 0, "t"), 0);
    StackEventPtr access = Read("SEC_ReadBuffer");
    ASSERT_NE(access, nullptr);
    EXPECT_EQ(access->module(), kModuleSecLe);
    EXPECT_EQ(access->opCode(), stack::sec_op::kLeAccessCfm);
    EXPECT_EQ(access->U8(20), 1);

    const uint8_t part[3] = {7, 8, 9};
    EXPECT_EQ(Export<stack::fn::ATT_cltPrepareWriteReq>("ATT_cltPrepareWriteReq")(&key_, 5, 0, 3, part, "t"), 0);
    StackEventPtr prepared = Read("ATT_ReadBuffer");
    ASSERT_NE(prepared, nullptr);
    // The peer echoes the prepared part: its length at offset 10, its octets in the block at 12,
    // and the result at 16.
    EXPECT_EQ(prepared->U16(10), 3);
    ASSERT_NE(prepared->Block(12), nullptr);
    EXPECT_EQ(*prepared->Block(12), std::vector<uint8_t>(part, part + 3));
    EXPECT_EQ(prepared->U16(16), stack::kAttResultOk);

    // One disconnect produces two records in different queues: an HCI event carrying the reason
    // 0x13 back at offset 8, and an ATT indication. This is the first HCI read of the test, so the
    // earlier steps must have left nothing in that queue.
    EXPECT_EQ(Export<stack::fn::HCI_disconnect>("HCI_disconnect")(&key_, 0x13), 0);
    StackEventPtr down = ReadHci();
    ASSERT_NE(down, nullptr);
    EXPECT_EQ(down->U8(8), 0x13);
    StackEventPtr attDown = Read("ATT_ReadBuffer");
    ASSERT_NE(attDown, nullptr);
    EXPECT_EQ(attDown->opCode(), stack::att_op::kDisconnectInd);
    EXPECT_EQ(Export<stack::fn::ATT_GetAtt_lcid>("ATT_GetAtt_lcid")(&key_), 0);
}

TEST_F(SimStackTest, SettersGettersAndSequences) {
    Export<stack::fn::ATT_SetMTU_SIZE>("ATT_SetMTU_SIZE")(&key_, 100);
    EXPECT_EQ(Export<stack::fn::ATT_GetMTU_SIZE>("ATT_GetMTU_SIZE")(&key_), 100);
    Export<stack::fn::SEC_SetAutoStartSecurity>("SEC_SetAutoStartSecurity")(&key_, 1);
    EXPECT_EQ(Export<stack::fn::SEC_GetAutoStartSecurity>("SEC_GetAutoStartSecurity")(&key_), 1);

    // Each query uses up one value of the sequence. The loop asks four times for three values to
    // show that a query past the end still gives 0.
    ASSERT_TRUE(control_->SetStateSequence("SEC_GetSecurityOngoingSecurity", {1, 1, 0}));
    auto ongoing = Export<stack::fn::SEC_GetSecurityOngoingSecurity>("SEC_GetSecurityOngoingSecurity");
    std::vector<int> seen;
    for (int i = 0; i < 4; ++i) seen.push_back(ongoing(&key_));
    EXPECT_EQ(seen, (std::vector<int>{1, 1, 0, 0}));
    // An unknown state name is reported by false, so a misspelt name shows up only if the caller
    // checks the result.
    EXPECT_FALSE(control_->SetState("NoSuchState", 1));
}

TEST_F(SimStackTest, AFixedResultRefusesTheRequestWithoutAnAnswer) {
    ASSERT_TRUE(control_->SetResult("HCI_Reset", 0x0C));
    EXPECT_EQ(Export<stack::fn::HCI_Reset>("HCI_Reset")(&key_), 0x0C);
    EXPECT_EQ(ReadHci(), nullptr);
    // Without this the fixed 0x0C would still be returned, and the second half could not show a
    // request that is accepted with 0 yet stays unanswered.
    control_->ClearResult("HCI_Reset");
    ASSERT_TRUE(control_->SetDefaultAnswer("HCI_Reset", false));
    EXPECT_EQ(Export<stack::fn::HCI_Reset>("HCI_Reset")(&key_), 0);
    EXPECT_EQ(ReadHci(), nullptr) << "default answer off";
    EXPECT_FALSE(control_->SetResult("NoSuchExport", 1));
}

TEST_F(SimStackTest, ReactionsArriveAfterTheirDelay) {
    // At speed 100 the delay of 5000 passes in a hundredth of the time, as 50. TearDown sets the
    // speed back to 1 for the next test.
    os::clock::SetSpeed(100);
    StackEvent* cfm = AllocateStackEvent(kModuleAtt, stack::att_op::kCltReadBlobCfm);
    cfm->SetU16(12, stack::kAttResultOk).SetBlock(8, "abc", 3);
    // One record serves as the pattern for both answers: two requests follow, and each yields a
    // record of its own that is taken and released separately.
    ASSERT_TRUE(control_->React("ATT_cltReadBlobReq", {cfm}, 5000, /*replaceDefault=*/true));
    auto readBlob = Export<stack::fn::ATT_cltReadBlobReq>("ATT_cltReadBlobReq");
    EXPECT_EQ(readBlob(&key_, 3, 0), 0);
    EXPECT_EQ(readBlob(&key_, 3, 3), 0);
    // Nothing is queued yet because the delay is still running. This also shows that the default
    // answer was replaced, since that would be in the queue at once.
    EXPECT_EQ(control_->QueueSize(StackQueue::kAtt), 0u);
    ASSERT_TRUE(control_->WaitQueued(StackQueue::kAtt, 2, 60000));
    for (int i = 0; i < 2; ++i) {
        StackEventPtr event = Read("ATT_ReadBuffer");
        ASSERT_NE(event, nullptr);
        EXPECT_EQ(event->BlockSize(8), 3u);
    }

    StackEvent* pending = AllocateStackEvent(kModuleL2cap, stack::l2cap_op::kLeConnectionUpdateInd);
    // The control takes the record over here, so the test must not release it. A delay of 60000
    // still lasts 600 at this speed, which keeps it pending when Reset runs.
    ASSERT_TRUE(control_->PushEvent(pending, 60000));
    control_->Reset();  // a record still pending is released by the reset
}

TEST_F(SimStackTest, BadInputGivesAClearErrorAndNoCrash) {
    // A null key: the fallback, journalled, nothing else.
    EXPECT_EQ(Export<stack::fn::HCI_Reset>("HCI_Reset")(nullptr), 255);
    EXPECT_EQ(ReadHci(), nullptr);
    EXPECT_NE(control_->LastError().find("null key"), std::string::npos);
    // The size is asserted before the first entry is read. A refused call is journalled like an
    // accepted one, with keyNull telling them apart.
    ASSERT_EQ(control_->Calls("HCI_Reset").size(), 1u);
    EXPECT_TRUE(control_->Calls("HCI_Reset")[0].keyNull);

    // Records whose module id has no stack queue.
    EXPECT_FALSE(control_->PushEvent(AllocateStackEvent(9, 1)));
    EXPECT_NE(control_->LastError().find("outside 0-8"), std::string::npos) << control_->LastError();
    EXPECT_FALSE(control_->PushEvent(AllocateStackEvent(kModuleMmi, 1)));
    EXPECT_NE(control_->LastError().find("no stack queue"), std::string::npos) << control_->LastError();
    EXPECT_FALSE(control_->PushEvent(nullptr));

    // The write export refuses a foreign record and leaves it with the caller.
    StackEventPtr foreign(AllocateStackEvent(200, 0));
    // A plain copy of the pointer, because the export wants the address of one; foreign remains
    // the owner and releases the record at the end of the test.
    StackEvent* raw = foreign.get();
    EXPECT_EQ(Export<stack::fn::ATT_WriteBuffer>("ATT_WriteBuffer")(&key_, &raw), 0);
    EXPECT_EQ(Export<stack::fn::ATT_WriteBuffer>("ATT_WriteBuffer")(&key_, nullptr), 0);
    EXPECT_EQ(Export<stack::fn::ATT_ReadBuffer>("ATT_ReadBuffer")(&key_, nullptr), 0);

    // An error record written by the plug-in comes out of the same queue.
    StackEvent* error = MakeStackErrorEvent(kModuleSecLe, "User did not enter passkey.");
    // Here 1 means the record was taken, against 0 for the refusals above. Ownership passes to the
    // stack and comes back with the read, so error must not be released as well.
    EXPECT_EQ(Export<stack::fn::SEC_WriteBuffer>("SEC_WriteBuffer")(&key_, &error), 1);
    StackEventPtr back = Read("SEC_ReadBuffer");
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->opCode(), 0xFE);
    EXPECT_STREQ(back->Text(), "User did not enter passkey.");
}

TEST_F(SimStackTest, SdpElementsAreEncodedAtTheCursor) {
    uint8_t record[32] = {};
    uint8_t* cursor = record;
    const uint16_t uuids[1] = {0x1801};
    EXPECT_EQ(Export<stack::fn::SDAP_addServiceClassIdListAttribute>("SDAP_addServiceClassIdListAttribute")(
                  &key_, &cursor, record + sizeof record, 1, uuids),
              1);
    // Keeps the start of the sequence: its length is known only once the elements are in, so the
    // close call needs this position to fill it in.
    uint8_t* sequence = cursor;
    Export<stack::fn::RVK_SDP_OpenDataSequence>("RVK_SDP_OpenDataSequence")(&key_, &cursor);
    const uint8_t value[2] = {0x01, 0x00};
    // Success is 0 for this export, while the attribute exports return 1 on success and 0 when the
    // limit stops them.
    EXPECT_EQ(Export<stack::fn::RVK_SDP_ConvAndAddDataElement>("RVK_SDP_ConvAndAddDataElement")(&key_, 1, 2, value,
                                                                                                 &cursor),
              0);
    Export<stack::fn::RVK_SDP_CloseDataSequence>("RVK_SDP_CloseDataSequence")(&key_, sequence, &cursor);
    // A header octet is the type times 8 plus a size code: 0x09 is a two-octet unsigned integer,
    // 0x19 a two-octet UUID, 0x35 a sequence with a one-octet length. The first eight octets are
    // attribute 0x0001 with a 3-octet sequence holding UUID 0x1801. The other five are the
    // sequence opened by hand, its length 3 filled in on closing, with the value octets in the
    // order given.
    const std::vector<uint8_t> expected = {0x09, 0x00, 0x01, 0x35, 0x03, 0x19, 0x18, 0x01, 0x35, 0x03, 0x09, 0x01, 0x00};
    EXPECT_EQ(std::vector<uint8_t>(record, cursor), expected);

    // The attribute id alone takes three octets, 0x09 and two more, so the UUID element after it
    // cannot fit into four.
    uint8_t small[4];
    uint8_t* tight = small;
    EXPECT_EQ(Export<stack::fn::SDAP_AddServiceIdAttribute>("SDAP_AddServiceIdAttribute")(&key_, &tight, small + 4,
                                                                                           0x1234),
              0) << "the limit holds";
}

TEST_F(SimStackTest, TextTablesAndTheLeKeyListBelongToTheStack) {
    const stack::TextTable* errors = Export<stack::fn::HCI_StrError>("HCI_StrError")(&key_);
    ASSERT_NE(errors, nullptr);
    EXPECT_EQ(*errors->At(0x12), "Invalid HCI Command Parameters");
    // A code without a text gives null, not an empty string, so callers have to check before they
    // dereference.
    EXPECT_EQ(errors->At(0xFF), nullptr);
    const stack::TextTable* versions = Export<stack::fn::HCI_StrVersion>("HCI_StrVersion")(&key_);
    EXPECT_EQ(*versions->At(6), "4.0");

    stack::LeSecurityInfo info{};
    // Marks the entry, so that the list read back can be recognised as holding this one.
    info.RoleofKeys = 1;
    control_->AddLeSecurityInfo(info);
    stack::LeSecurityList* list = Export<stack::fn::SEC_LE_SecurityInformationList>("SEC_LE_SecurityInformationList")(&key_);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->size(), 1u);
    EXPECT_EQ(list->front()->RoleofKeys, 1u);
}

// ---- the observer ----------------------------------------------------------

// An observer that holds the MTU query until it is let go.
struct HeldCall {
    std::mutex lock;
    std::condition_variable changed;
    bool inside = false;
    bool leave = false;
    bool ended = false;
};

void HoldTheMtuQuery(void* context, const sim::SimCall* call) {
    // Returning at once for other calls is what lets the test go on using the stack while the MTU
    // query is held.
    if (call == nullptr || call->name != "ATT_GetMTU_SIZE") return;
    auto* held = static_cast<HeldCall*>(context);
    std::unique_lock<std::mutex> lock(held->lock);
    held->inside = true;
    held->changed.notify_all();
    // Waiting gives the lock up, so the test can set leave. The predicate also covers a leave that
    // was set before the wait began.
    held->changed.wait(lock, [&] { return held->leave; });
    held->ended = true;
}

// The observer runs with no lock of the stack held: calls of other threads
// go on meanwhile and the journal keeps the order of the calls.
TEST_F(SimStackTest, AHeldObserverCallBlocksNoOtherCallAndTheJournalKeepsTheCallOrder) {
    HeldCall held;
    control_->SetObserver(HoldTheMtuQuery, &held);
    // Needs its own thread, since the export does not return until the observer lets go.
    std::thread caller([this] { Export<stack::fn::ATT_GetMTU_SIZE>("ATT_GetMTU_SIZE")(&key_); });
    {
        std::unique_lock<std::mutex> lock(held.lock);
        // Makes sure the MTU query has begun before the next call is made; otherwise the order
        // expected at the end would be left to chance.
        held.changed.wait(lock, [&] { return held.inside; });
    }
    Export<stack::fn::ATT_GetAtt_lcid>("ATT_GetAtt_lcid")(&key_);
    EXPECT_TRUE(control_->SetResult("ATT_GetAtt_lcid", 7));
    std::vector<std::string> seen;
    for (const sim::SimCall& call : control_->Journal()) seen.push_back(call.name);
    EXPECT_EQ(seen, (std::vector<std::string>{"ATT_GetAtt_lcid"})) << "the held call is not in the journal yet";
    {
        std::lock_guard<std::mutex> guard(held.lock);
        held.leave = true;
    }
    held.changed.notify_all();
    caller.join();
    // Ends the registration before held goes out of scope, as the observer keeps a pointer to it.
    control_->SetObserver(nullptr, nullptr);
    seen.clear();
    uint64_t last = 0;
    for (const sim::SimCall& call : control_->Journal()) {
        EXPECT_GT(call.sequence, last);
        last = call.sequence;
        seen.push_back(call.name);
    }
    // The MTU query comes first although it finished last: the journal is ordered by when calls
    // began, and the sequence numbers rise strictly in that order.
    EXPECT_EQ(seen, (std::vector<std::string>{"ATT_GetMTU_SIZE", "ATT_GetAtt_lcid"}));
}

// Once the observer is replaced, the old one runs nowhere, so its context
// may go: the replacement waits for a call still inside it.
TEST_F(SimStackTest, ReplacingTheObserverWaitsForItsRunningCall) {
    HeldCall held;
    control_->SetObserver(HoldTheMtuQuery, &held);
    std::thread caller([this] { Export<stack::fn::ATT_GetMTU_SIZE>("ATT_GetMTU_SIZE")(&key_); });
    {
        std::unique_lock<std::mutex> lock(held.lock);
        held.changed.wait(lock, [&] { return held.inside; });
    }
    bool endedWhenReplaced = false;
    // SetObserver blocks while the held call runs, and this thread has to release that call, so
    // the replacement runs on a thread of its own. Whether the release or the replacement comes
    // first, ended must already be true when SetObserver returns.
    std::thread replacing([&] {
        control_->SetObserver(nullptr, nullptr);
        std::lock_guard<std::mutex> guard(held.lock);
        endedWhenReplaced = held.ended;
    });
    {
        std::lock_guard<std::mutex> guard(held.lock);
        held.leave = true;
    }
    held.changed.notify_all();
    replacing.join();
    caller.join();
    // Read without the lock because the join above has ended the thread that wrote it.
    EXPECT_TRUE(endedWhenReplaced);
}

// An observer may call into the stack, its own replacement included.
struct CallingObserver {
    sim::SimStackControl* control;
    std::size_t journalSeen = 0;
    int calls = 0;
};

void ReadTheJournalThenStop(void* context, const sim::SimCall* call) {
    if (call == nullptr) return;
    auto* observer = static_cast<CallingObserver*>(context);
    ++observer->calls;
    // Sees the calls finished before this one but not the observed call itself, which enters the
    // journal only after its observer returns.
    observer->journalSeen = observer->control->Journal().size();
    // Replacing the observer from inside it must not wait for the running call, which is this very
    // one, or it would never return.
    observer->control->SetObserver(nullptr, nullptr);
}

TEST_F(SimStackTest, AnObserverMayCallIntoTheStackAndReplaceItself) {
    Export<stack::fn::ATT_GetAtt_lcid>("ATT_GetAtt_lcid")(&key_);
    CallingObserver observer{control_.get()};
    control_->SetObserver(ReadTheJournalThenStop, &observer);
    Export<stack::fn::ATT_GetMTU_SIZE>("ATT_GetMTU_SIZE")(&key_);
    Export<stack::fn::ATT_GetMTU_SIZE>("ATT_GetMTU_SIZE")(&key_);
    // The channel query ran before the observer was set, and the first MTU query removed it, so
    // the second goes unobserved: one call seen, one journal entry at that moment, three entries
    // in the end.
    EXPECT_EQ(observer.calls, 1);
    EXPECT_EQ(observer.journalSeen, 1u);
    EXPECT_EQ(control_->Journal().size(), 3u);
}

}  // namespace
