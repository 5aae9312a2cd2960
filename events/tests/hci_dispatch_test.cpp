// The HCI dispatcher's rows: every known op code with its detail line and
// handler, the stack's text tables (missing, and values beyond them), the LE
// connection's addresses, the advertiser's address type, the encryption
// change's verdict before the comparison.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <tuple>

#include "events/event_op_tables.h"
#include "events/event_results.h"
#include "events/tests/events_fixture.h"
#include "platform/common/format_std_string.h"
#include "platform/os/clock.h"
#include "runtime/ts_parameter_handler.h"

namespace {

using events_test::CountLines;
using events_test::EventsFixture;
using events_test::kEngine;

// Supplies records whose octets carry their own index, so a printed value tells which octets it
// was read from: 0x0706 comes from octets 6 and 7, lowest first. The table test compares these
// lines for the known op codes, and the other tests use records with chosen fields for single
// rules.
class HciDispatchTest : public EventsFixture {
protected:
    // An HCI record of the op code with status 0x05 at octet 4 and every
    // further scalar octet i from 5 to 68 set to i.
    static StackEvent* Patterned(uint8_t opCode) {
        StackEvent* event = sim::records::Record(kModuleHci, opCode);
        if (opCode != ::stack::hci_op::kRawEventInd) event->SetU8(4, 0x05);
        // Runs up to octet 68, well past octet 45, the highest one that an expected line prints.
        // The status at octet 4 and the value of octet 5 are both 5.
        for (std::size_t i = 5; i <= 68; ++i) event->SetU8(i, static_cast<uint8_t>(i));
        return event;
    }
};

// The detail line of each op code for the patterned record ("" for none) and
// the handler it calls (null for none). Status 5 is "Authentication Failure"
// in the simulated stack's table.
struct Row {
    // Neither pointer owns its text. A composed line lives in the static vector of ExpectedRows(),
    // the others are literals.
    const char* detail;
    const char* handler;
};

// Builds the map from op code to expected line and handler, working out by hand what the patterned
// record must print. Address and number fields appear highest octet first (bdAddress from octets
// 10 down to 5), the feature fields in stored order (octets 5 to 12).
std::map<int, Row> ExpectedRows() {
    const std::string status = "status = Authentication Failure";
    std::map<int, Row> rows;
    static std::vector<std::string> texts;  // keeps the composed lines alive
    // A further call drops the lines of the earlier one, so the detail pointers of a map obtained
    // before are invalid from here on.
    texts.clear();
    // The rows point into these strings. If the vector grew, the strings would move, and those
    // that keep their characters inside the object would leave dangling pointers. The rows compose
    // 25 + 13 = 38 lines, so 64 is enough; raise it before adding more than that.
    texts.reserve(64);
    auto line = [&](const std::string& text) { return texts.emplace_back(text).c_str(); };
    for (int op : {0x03, 0x3B, 0x4E, 0x52, 0x60, 0x62, 0x63, 0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F, 0x70,
                   0x71, 0x72, 0x73, 0x74, 0x75, 0x80, 0x81, 0x82, 0x84})
        rows[op] = {line(status), nullptr};
    rows[0x05] = {line(status), "hciDisconnectionCompleteEventHandler()"};
    rows[0x50] = {line(status), nullptr};
    rows[0x61] = {line(status + ", lmpFeatures = 0x05060708090A0B0C"), nullptr};
    rows[0x66] = {line(status + ", leFeatures = 0x05060708090A0B0C"), nullptr};
    rows[0x64] = {line("HCI ? HCI_LE_READ_BUFFER_SIZE_COMPLETE_EVENT {" + status +
                       ", HC_LE_Data_Packet_Length = 0x0706, HC_Total_Num_LE_Data_Packets = 0x08}"),
                  nullptr};
    // The 16-bit fields start at even octets: 6, 10 and 12. Octets 5 and 9 are therefore skipped
    // and their values do not appear in the line.
    rows[0x65] = {line("HCI ? HCI_MODULE_READ_BUFFER_SIZE_COMPLETE_EVENT {" + status +
                       ", HC_ACL_Data_Packet_Length = 0x0706, HC_Synchronous_Data_Packet_Length = 0x08, "
                       "HC_Total_Num_ACL_Data_Packets = 0x0B0A, HC_Total_Num_Synchronous_Data_Packets = 0x0D0C}"),
                  nullptr};
    rows[0x67] = {line(status + ", bdAddress = 0x0A0908070605"), "hciReadBdAddrCompleteEventHandler()"};
    rows[0x76] = {line(status + ", numKeysDeleted = 0x0706"), nullptr};
    // The version octet 5 is looked up in a text table and gives 3.0; the LMP version at octet 8
    // is printed as a raw number.
    rows[0x77] = {line(status + ", hciVersion = 3.0, hciRevision = 0x0706, lmpVersion = 0x08, "
                                "manufacturerName = 0x0B0A, lmpSubversion = 0x0D0C"),
                  "hciReadLocalVersionInformationCompleteEventHandler()"};
    rows[0x06] = {line(status + ", connectionHandle = 0x0706"), nullptr};
    rows[0x20] = {line("pageScanRepetitionMode = 0x0A"), nullptr};  // beyond the three modes
    // This event has no status. Octet 4 is the low half of the connection handle, so the status 5
    // set there and the 5 of octet 5 together read 0x0505.
    rows[0x54] = {line("connectionHandle = 0x0505,randomNumber = 0x0D0C0B0A09080706,encryptedDiversifier = 0x0F0E"),
                  "hciLeLongTermKeyRequestEventHandler()"};
    // All 31 data octets, 14 to 44, are printed in stored order even though the length octet 13
    // says 0x0D, that is 13. The signal strength follows at octet 45 and is printed in decimal.
    std::string data = "0x";
    for (int i = 14; i <= 44; ++i) data += formatStdString("%.2X", i);
    // Event type 5 and address type 6 lie beyond their tables.
    rows[0x51] = {line("HCI ? HCI_LE_ADVERTISING_REPORT_EVENT {numReports = 0x05, eventType = 0x05, addressType = 0x06, "
                       "address = 0x0C0B0A090807, lengthData = 0x0D, data = " +
                       data + ", rssi = 45}"),
                  "hciLeAdReportEventHandler()"};
    // The rows without a detail line. For these the test checks only that the line after the name
    // does not begin with a status.
    for (int op : {0x13, 0x1B, 0x31, 0x32, 0x79, 0x83, 0x90, 0x91, 0x93, 0x94, 0x95, 0x96, 0x97})
        rows[op] = {"", nullptr};
    rows[0x08] = {"", "hciEncryptionChangeEventHandler()"};
    rows[0x2E] = {"", "hciEncryptionKeyRefreshCompleteEventHandler()"};
    rows[0x56] = {"", "hciLeEncryptCompleteEventHandler()"};
    rows[0x78] = {"", "hciLeRandomCompleteEventHandler()"};
    rows[0x92] = {"", "hciReadLocalSupportedCmdsCompleteEventHandler()"};
    rows[0xA1] = {"", "hciRawEventIndHandler()"};
    return rows;
}

// The check works in both directions: a table row without an expectation stops the test, and the
// count at the end reveals an expectation that no table row used. A new op code thus needs an
// entry in ExpectedRows() too.
TEST_F(HciDispatchTest, EveryRowGivesItsDetailLineAndHandler) {
    const std::map<int, Row> expected = ExpectedRows();
    std::size_t checked = 0;
    for (const EventOpRow& row : events::HciOpRows()) {
        // Rows with 0xFF have no entry in the expected map and are left out of the count.
        if (row.opCode == 0xFF) continue;
        SCOPED_TRACE(row.name);
        const auto it = expected.find(row.opCode);
        ASSERT_NE(it, expected.end());
        common::test::ClearCaptured();
        OwnedExpectedEvents list;
        ExpectedEvent* record = list.Add(kModuleHci, row.opCode, 0x00);  // a tag no handler serves
        ASSERT_TRUE(Push(Patterned(row.opCode)));
        EXPECT_EQ(handler_->waitForEvent(list.list(), 0), PASS);
        EXPECT_EQ(record->returnType, row.opCode);
        EXPECT_TRUE(common::test::HasLogLine(kEngine, 8, row.name));
        // Exactly one level-8 line between the name line and the handler or exit.
        const std::vector<common::test::LogLine> lines = common::test::LogLines();
        // The detail line is found by its position, directly behind the line with the row's name.
        // If that name is the last line captured, next stays empty, which fails a row that expects
        // a detail.
        int name = -1;
        for (std::size_t i = 0; i < lines.size(); ++i)
            if (lines[i].text == row.name) name = static_cast<int>(i);
        ASSERT_GE(name, 0);
        const std::string next = name + 1 < static_cast<int>(lines.size()) ? lines[name + 1].text : "";
        if (*it->second.detail != '\0') {
            EXPECT_EQ(next, it->second.detail);
        } else {
            // A search backwards from position 0 can match only at the start, so this asks whether
            // the line begins with a status.
            EXPECT_NE(next.rfind("status = ", 0), 0u) << next;
        }
        if (it->second.handler != nullptr) {
            EXPECT_TRUE(common::test::HasLogLine(kEngine, 1, it->second.handler));
        }
        EXPECT_EQ(CountLines(kEngine, 2, "hciReceivedFromQueue()"), 1);
        handler_->cleanUpQueue(0);  // what the handlers' stack calls queued
        ++checked;
    }
    // Together with the lookup in the loop, equal counts mean that the table and the map cover the
    // same op codes, provided that no op code has two rows.
    EXPECT_EQ(checked, expected.size());
    control_->ClearJournal();
}

TEST_F(HciDispatchTest, StatusesBeyondTheTableArePrintedRaw) {
    struct Case {
        uint8_t status;
        const char* line;
    };
    // 0x16 is the last status with a text in the simulated stack's table and 0x17 the first
    // without one, so the two middle cases sit on either side of its end.
    for (const Case& c : {Case{0x00, "status = Success"}, Case{0x16, "status = Connection Terminated By Local Host"},
                          Case{0x17, "status = 0x17"}, Case{0xFF, "status = 0xFF"}}) {
        common::test::ClearCaptured();
        OwnedExpectedEvents list;
        list.Add(kModuleHci, 0x60, 0x60);
        ASSERT_TRUE(Push(sim::records::HciStatus(0x60, c.status)));
        EXPECT_EQ(handler_->waitForEvent(list.list(), 0), PASS);
        EXPECT_TRUE(common::test::HasLogLine(kEngine, 8, c.line)) << c.line;
    }
    common::test::ClearCaptured();
    OwnedExpectedEvents list;
    list.Add(kModuleHci, 0x77, 0x00);
    // 0x30 has no version text, so the number itself is printed, in contrast to the 3.0 of the
    // patterned record.
    ASSERT_TRUE(Push(sim::records::HciLocalVersion(0, 0x30, 1, 2, 3, 4)));
    EXPECT_EQ(handler_->waitForEvent(list.list(), 0), PASS);
    EXPECT_TRUE(common::test::HasLogLine(kEngine, 8,
                                         "status = Success, hciVersion = 0x30, hciRevision = 0x0001, lmpVersion = "
                                         "0x02, manufacturerName = 0x0003, lmpSubversion = 0x0004"));
}

// Uses no fixture, because EventsFixture would load and select the full stack. The test therefore
// sets up the capture, stack, handler and mapping itself, and has to undo the clock speed, the
// mapping and the loaded library before it ends.
TEST(HciDispatchLiteTest, AStackWithoutTheStatusTablePrintsTheRawStatus) {
    common::test::Reset();
    os::clock::SetSpeed(1000);  // the stack replacements' pauses
    const long before = LiveStackEvents();
    os::Module lite = os::LoadLibrary("sim_stack_lite.so");
    ASSERT_NE(lite, nullptr) << os::LastLoadError();
    {
        // The inner block ends the control's life before FreeLibrary() below, since the control
        // works on the loaded module.
        sim::SimStackControl control(lite);
        control.Reset();
        const std::string key = events_test::UniqueKey();
        // Has to precede SelectStack(), which then takes the lite library for stack 0.
        common::test::MapStack(0, "*", "sim_stack_lite.so");
        ASSERT_TRUE(CStackInterface::GetInstance(key)->SelectStack(0, ""));
        TestCaseHandler* handler = TestCaseHandler::GetInstance(key);
        handler->SetHandleArrays(key);
        OwnedExpectedEvents list;
        list.Add(kModuleHci, 0x60, 0x60);
        ASSERT_TRUE(control.PushEvent(sim::records::HciStatus(0x60, 0x00)));
        EXPECT_EQ(handler->waitForEvent(list.list(), 0), PASS);
        // Even success is printed as a number here; with the full stack the same record gives
        // "status = Success".
        EXPECT_TRUE(common::test::HasLogLine(kEngine, 8, "status = 0x00"));
        control.Reset();
        // The next tests select the full stack again.
        common::test::ClearStackMappings();
        CStackInterface::GetInstance(key)->SelectStack(0, "");
    }
    os::FreeLibrary(lite);
    os::clock::SetSpeed(1);
    EXPECT_EQ(LiveStackEvents(), before);
}

// ---- LE connection and advertising report ----------------------------------------------

TEST_F(HciDispatchTest, AnLeConnectionAdoptsItsPeerWhateverTheStatus) {
    struct Case {
        uint8_t status;
        uint8_t type;
        bool random;
    };
    BasicPixitContext context(key_);
    handler_->SetTestContext(&context);
    // The third case carries a failure status, 0x3E, and still the address and its type are taken
    // over.
    for (const Case& c : {Case{0x00, 1, true}, Case{0x00, 0, false}, Case{0x3E, 1, true}}) {
        SCOPED_TRACE(static_cast<int>(c.status));
        // The last octet follows the address type and so changes from case to case (0x61, 0x60,
        // 0x61). An address left over from the case before would not pass.
        const uint8_t peer[6] = {0x10, 0x20, 0x30, 0x40, 0x50, static_cast<uint8_t>(0x60 + c.type)};
        // Starts from the opposite value, so the flag can be right only if the event has set it.
        context.SetPeerAddrRandom(!c.random);
        OwnedExpectedEvents list;
        list.Add(kModuleHci, 0x50, 0x50);
        ASSERT_TRUE(Push(sim::records::HciLeConnectionComplete(c.status, c.type, peer)));
        EXPECT_EQ(handler_->waitForEvent(list.list(), 0), PASS);
        ASSERT_NE(handler_->GetPeerAddress(), nullptr);
        EXPECT_EQ(std::memcmp(handler_->GetPeerAddress(), peer, 6), 0);
        EXPECT_EQ(std::memcmp(context.GetBdAddrIut(), peer, 6), 0);
        EXPECT_EQ(context.GetPeerAddrRandom(), c.random);
    }
    // The context is a local object. The handler must let go of it before it is destroyed, and
    // must drop the peer address, as a repeated round uses the same key.
    handler_->SetTestContext(nullptr);
    handler_->SetPeerAddress(nullptr);
}

TEST_F(HciDispatchTest, WithoutASetContextTheDefaultContextTakesThePeer) {
    const uint8_t peer[6] = {1, 2, 3, 4, 5, 6};
    OwnedExpectedEvents list;
    list.Add(kModuleHci, 0x50, 0x50);
    ASSERT_TRUE(Push(sim::records::HciLeConnectionComplete(0, 1, peer)));
    EXPECT_EQ(handler_->waitForEvent(list.list(), 0), PASS);
    // No context was set in this test, so the handler falls back to its default one, which must
    // have received the address and the random flag from the event.
    BasicPixitContext* context = handler_->TestContextOrDefault();
    EXPECT_EQ(std::memcmp(context->GetBdAddrIut(), peer, 6), 0);
    EXPECT_TRUE(context->GetPeerAddrRandom());
    handler_->SetPeerAddress(nullptr);
}

TEST_F(HciDispatchTest, AnLePeerOtherThanTheConfiguredIutIsReported) {
    // Both addresses are printed highest octet first, so the arrays starting with 1 and 0x11 end
    // in 01 and 11 here.
    const char* kLine = "hciReceivedFromQueue() - the LE peer 0x060504030201 is not the IUT address 0x665544332211; it "
                        "becomes the IUT address.";
    const uint8_t peer[6] = {1, 2, 3, 4, 5, 6};
    const uint8_t iut[6] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
    struct Case {
        const uint8_t* configured;  // null: none (all zero)
        bool resolvable;
        bool reported;
    };
    // The line is expected only if an address is configured, the peer differs from it, and the IUT
    // does not use a resolvable random address. Such an address changes over time, so a difference
    // from the configured one is normal there. The cases drop one condition at a time from the
    // first.
    for (const Case& c : {Case{iut, false, true}, Case{peer, false, false}, Case{nullptr, false, false},
                          Case{iut, true, false}}) {
        common::test::ClearCaptured();
        // The resolvable case gets a key of its own, so its parameters do not reach the contexts
        // of the other cases.
        const std::string suite = key_ + (c.resolvable ? "-rra" : "");
        if (c.resolvable) {
            // In this case the address and the resolvable flag reach the context through the
            // parameters, not through a setter. The text 665544332211 stands for the same address
            // as iut, written highest octet first.
            for (const auto& [name, type, value] :
                 {std::tuple{"TSPX_bd_addr_iut", "OCTETSTRING", "665544332211"},
                  std::tuple{"TSPX_time_guard", "INTEGER", "100"}, std::tuple{"TSPX_delete_link_key", "BOOLEAN", "FALSE"},
                  std::tuple{"TSPX_delete_ltk", "BOOLEAN", "FALSE"},
                  std::tuple{"TSPX_security_enabled", "BOOLEAN", "FALSE"}, std::tuple{"TSPX_mtu_size", "INTEGER", "23"},
                  std::tuple{"TSPX_iut_use_resolvable_random_address", "BOOLEAN", "TRUE"}})
                CTSParameterHandler::GetInstance(suite)->SetParameter(name, type, value);
        }
        BasicPixitContext context(suite);
        if (c.resolvable) {
            int mtu = 0;
            ASSERT_EQ(context.LoadBasicPixitValues(&mtu), PASS);
        } else if (c.configured != nullptr) {
            context.SetBdAddrIut(c.configured);
        }
        handler_->SetTestContext(&context);
        OwnedExpectedEvents list;
        list.Add(kModuleHci, 0x50, 0x50);
        ASSERT_TRUE(Push(sim::records::HciLeConnectionComplete(0, 0, peer)));
        // The wait passes in all four cases: the report is a log line and does not affect the
        // verdict.
        EXPECT_EQ(handler_->waitForEvent(list.list(), 0), PASS);
        EXPECT_EQ(common::test::HasLogLine(kEngine, 4, kLine), c.reported);
        // Done inside the loop, because the context of this round is destroyed at the end of it.
        handler_->SetTestContext(nullptr);
    }
    handler_->SetPeerAddress(nullptr);
}

TEST_F(HciDispatchTest, APublicAdvertiserClearsTheRandomFlagBeforeTheReportHandler) {
    BasicPixitContext context(key_);
    // Set to true beforehand, so that the false found after the wait must come from the report's
    // public address type, 0.
    context.SetPeerAddrRandom(true);
    handler_->SetTestContext(&context);
    sim::records::AdvertisingReport report;
    report.addressType = 0;
    OwnedExpectedEvents list;
    list.Add(kModuleHci, 0x51, 0x51);
    ASSERT_TRUE(Push(sim::records::HciAdvertisingReport(&report, 1)));
    EXPECT_EQ(handler_->waitForEvent(list.list(), 0), PASS);
    EXPECT_FALSE(context.GetPeerAddrRandom());
    EXPECT_LT(events_test::IndexOfLine("HCI_MODULE_LE_ADVERTISING_REPORT_EVENT"),
              events_test::IndexOfLine("hciLeAdReportEventHandler()"));
    handler_->SetTestContext(nullptr);
}

TEST_F(HciDispatchTest, AnEncryptionChangeHandlersVerdictComesBeforeTheComparison) {
    control_->SetState("SEC_GetAutoStartSecurity", 0);
    control_->SetState("ATT_GetDisableErrorChecking", 0);
    OwnedExpectedEvents list;
    list.Add(kModuleHci, 0x08, 0x08);
    ASSERT_TRUE(Push(sim::records::HciStatus(0x08, 0x06)));
    // The list holds a fitting record, but the handler's verdict on status 0x06 ends the wait
    // first, so no match line is logged. With status 0x00 below, the handler raises no objection
    // and the comparison goes ahead.
    EXPECT_EQ(handler_->waitForEvent(list.list(), 0), INCONC);
    EXPECT_EQ(CountLines(kEngine, 8, "Match found in HCI module."), 0);
    // The exit line comes before the handler's own lines.
    EXPECT_LT(events_test::IndexOfLine("hciReceivedFromQueue()"), events_test::IndexOfLine("hciEncryptionChangeEventHandler()"));
    ASSERT_TRUE(Push(sim::records::HciStatus(0x08, 0x00)));
    EXPECT_EQ(handler_->waitForEvent(list.list(), 0), PASS);
    EXPECT_TRUE(common::test::HasLogLine(kEngine, 8, "Match found in HCI module."));
    handler_->cleanUpQueue(0);  // the key-missing error event
}

TEST_F(HciDispatchTest, ANumberOfCompletedPacketsRecordIsMatched) {
    OwnedExpectedEvents list;
    list.Add(kModuleHci, 0x13, 0x13);
    // The record goes out as Record() makes it, with no field filled in by the test; the match
    // does not depend on its contents.
    ASSERT_TRUE(Push(sim::records::Record(kModuleHci, 0x13)));
    EXPECT_EQ(handler_->waitForEvent(list.list(), 0), PASS);
}

}  // namespace
