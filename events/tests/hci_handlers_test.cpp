// The HCI handlers: the encryption change with its security rules and the
// one automatic restart per wait, the advertising reports collected per data
// tag within the record's bounds, and the buffers of the other handlers.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "events/event_results.h"
#include "events/tests/events_fixture.h"

namespace {

using events_test::ContextFixture;
using events_test::CountLines;
using events_test::kEngine;

// Each test sends a record through a wait, then checks four traces of it: the wait's verdict, the
// caller's buffer, the journal of simulated stack calls and the captured log or output lines. The
// journal keeps growing until it is cleared, so a test that waits several times must either clear
// it or expect running totals.
class HciHandlersTest : public ContextFixture {
protected:
    void SetUp() override {
        ContextFixture::SetUp();
        // Six different octets, so a reversed, shifted or partly copied address fails the
        // comparisons in the tests for the deleted key and the access request.
        const uint8_t iut[6] = {0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6};
        context_->SetBdAddrIut(iut);
        // With the default answers off, the simulated stack queues no follow-up event for these
        // two calls. The waits then see just the records a test has pushed, and their verdicts
        // stay predictable.
        control_->SetDefaultAnswer("SEC_leAccessReq", false);
        control_->SetDefaultAnswer("HCI_leLongTermKeyRequestedNegativeReply", false);
    }
    std::vector<sim::SimCall> Calls(const char* name) { return control_->Calls(name); }
};

// ---- encryption change ----------------------------------------------------------------

TEST_F(HciHandlersTest, EncryptionChangeRules) {
    // Counts the 3 * 2 * 2 * 2 * 2 = 48 combinations for the trace. The innermost flag changes
    // fastest: status 0x06 without LTK and security, but with auto start and no checks, is case 16
    // + 2 + 1 = 19.
    int index = 0;
    for (uint8_t status : {0x00, 0x06, 0x05}) {
        for (bool ltk : {false, true}) {
            for (bool securityEnabled : {false, true}) {
                for (bool autoStart : {false, true}) {
                    for (bool errorCheckingOff : {false, true}) {
                        SCOPED_TRACE(::testing::Message() << "case " << index++ << " status " << int(status) << " ltk "
                                                          << ltk << " security " << securityEnabled << " auto "
                                                          << autoStart << " no-checks " << errorCheckingOff);
                        // Both records outlive a case. Without clearing them the call counts would
                        // add up over the loop, and an output line from an earlier case would
                        // satisfy a later check.
                        control_->ClearJournal();
                        common::test::ClearCaptured();
                        control_->SetState("SEC_GetSecurityStatusForLTK", ltk);
                        control_->SetState("SEC_GetAutoStartSecurity", autoStart);
                        control_->SetState("ATT_GetDisableErrorChecking", errorCheckingOff);
                        context_->SetSecurityEnabled(securityEnabled);
                        // A value that is none of the three statuses, so a handler that leaves the
                        // buffer alone is noticed.
                        uint8_t buffer = 0xEE;
                        OwnedExpectedEvents list;
                        list.Add(kModuleHci, 0x08, 0x08, &buffer, 1);
                        const int verdict = WaitOne(sim::records::HciStatus(0x08, status), list.list());

                        // Two separate ways to end the ongoing security: a successful change with
                        // an LTK, or security not being enabled, whatever the status. Status 0x05
                        // with security disabled therefore clears the flag, while status 0 without
                        // an LTK and with security enabled does not.
                        const bool cleared = (ltk && status == 0) || !securityEnabled;
                        const std::vector<sim::SimCall> ongoing = Calls("SEC_SetSecurityOngoingSecurity");
                        EXPECT_EQ(ongoing.size(), cleared ? 1u : 0u);
                        // EXPECT_EQ does not stop the test, so the index needs its own guard when
                        // no call was recorded.
                        if (!ongoing.empty()) {
                            EXPECT_EQ(ongoing[0].args.at(0).value, 0u);
                        }
                        EXPECT_EQ(buffer, status);
                        // Only 0x06 deletes the stored key. Status 0x05 is in the table to show
                        // that another failure leaves the key alone.
                        const bool keyMissing = status == 0x06;
                        const std::vector<sim::SimCall> deleted = Calls("SEC_deleteHostLtk");
                        // Must be an ASSERT, because deleted[0] is read below. A failure here
                        // leaves the whole test, including the remaining cases.
                        ASSERT_EQ(deleted.size(), keyMissing ? 1u : 0u);
                        if (keyMissing) {
                            ASSERT_TRUE(deleted[0].args.at(0).octets.has_value());
                            EXPECT_EQ(*deleted[0].args[0].octets,
                                      (std::vector<uint8_t>{0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6}));
                        }
                        const bool restarted = keyMissing && autoStart;
                        EXPECT_EQ(Calls("SEC_leAccessReq").size(), restarted ? 1u : 0u);
                        // A missing key spoils the verdict only when nothing handles it: no
                        // automatic restart, and error checking still on. That makes 4 of the 16
                        // cases with status 0x06. Status 0x05 still gives PASS, as the awaited
                        // event did arrive.
                        const bool inconclusive = keyMissing && !autoStart && !errorCheckingOff;
                        EXPECT_EQ(verdict, inconclusive ? INCONC : PASS);
                        // The error event ends the next wait and shows its text.
                        OwnedExpectedEvents none;
                        // An empty list can match nothing, so without a queued error event the
                        // result is TIME_OUT. The wait also takes the error event off the queue,
                        // which keeps it out of the next case.
                        EXPECT_EQ(handler_->waitForEvent(none.list(), 0), inconclusive ? INCONC : TIME_OUT);
                        EXPECT_EQ(events_test::HasOutputLine("Encryption failed: HCI_KEY_MISSING."), inconclusive);
                    }
                }
            }
        }
    }
}

// Two key-missing changes meet in a single wait. The first uses up the restart; the second is then
// treated as if auto start were off, so it gives INCONC and queues the error event.
TEST_F(HciHandlersTest, OneAutomaticRestartPerOutermostWait) {
    control_->SetState("SEC_GetAutoStartSecurity", 1);
    control_->SetState("ATT_GetDisableErrorChecking", 0);
    context_->SetSecurityEnabled(true);
    OwnedExpectedEvents list;
    list.Add(kModuleHci, 0x60, 0x60);  // never comes: both changes are waited past
    ASSERT_TRUE(Push(sim::records::HciStatus(0x08, 0x06)));
    ASSERT_TRUE(Push(sim::records::HciStatus(0x08, 0x06)));
    // A time-out of 0 still serves what is already queued, so both changes are handled in this one
    // call.
    EXPECT_EQ(handler_->waitForEvent(list.list(), 0), INCONC);
    EXPECT_EQ(Calls("SEC_leAccessReq").size(), 1u);
    EXPECT_TRUE(common::test::HasLogLine(
        kEngine, 4, "hciEncryptionChangeEventHandler() - LE security was restarted once in this wait already."));
    OwnedExpectedEvents none;
    // This wait has to come before the next push: it uses up the error event, which would
    // otherwise be left for the wait that checks the new restart.
    EXPECT_EQ(handler_->waitForEvent(none.list(), 0), INCONC);  // the key-missing error event
    // A new wait has a restart of its own.
    ASSERT_TRUE(Push(sim::records::HciStatus(0x08, 0x06)));
    // TIME_OUT instead of INCONC shows that the restart was available again. The journal was not
    // cleared, so the total goes from 1 to 2.
    EXPECT_EQ(handler_->waitForEvent(list.list(), 0), TIME_OUT);
    EXPECT_EQ(Calls("SEC_leAccessReq").size(), 2u);
}

TEST_F(HciHandlersTest, TheRestartSendsTheAccessRequestForTheIut) {
    // The only address setting changed here; it must show up as the 1 in the second argument,
    // while the own address type stays 0.
    context_->SetPeerAddrRandom(true);
    EXPECT_EQ(handler_->initiateLESecurityWithoutWaiting(), PASS);
    const std::vector<sim::SimCall> calls = Calls("SEC_leAccessReq");
    ASSERT_EQ(calls.size(), 1u);
    // Guards the indexes below, which are not range checked.
    ASSERT_EQ(calls[0].args.size(), 6u);
    EXPECT_EQ(*calls[0].args[0].octets, (std::vector<uint8_t>{0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6}));
    EXPECT_EQ(calls[0].args[1].value, 1u);  // peer address type: random
    EXPECT_EQ(calls[0].args[2].value, 0u);  // own address type: public
    EXPECT_EQ(calls[0].args[3].value, 2u);
    EXPECT_EQ(calls[0].args[4].value, 1u);
    EXPECT_EQ(calls[0].args[5].text, std::string("Test"));
    EXPECT_TRUE(events_test::HasOutputLine("LE Security procedures started successfully."));
}

// ---- advertising reports ---------------------------------------------------------------

sim::records::AdvertisingReport Report(uint8_t eventType, uint8_t last, uint8_t dataLength = 3) {
    sim::records::AdvertisingReport report;
    report.eventType = eventType;
    report.addressType = 1;
    // The octets differ by position and by report: with last = 1 the address is 0x11, 0x21, 0x31,
    // 0x41, 0x51, 0x61.
    for (int i = 0; i < 6; ++i) report.address[i] = static_cast<uint8_t>(0x10 * (i + 1) + last);
    report.dataLength = dataLength;
    // Fills all 31 octets whatever dataLength says, so a report can announce a length that its
    // data field cannot hold.
    for (int i = 0; i < 31; ++i) report.data[i] = static_cast<uint8_t>(last + i);
    return report;
}

TEST_F(HciHandlersTest, AdvertisingReportsAreCollectedWhileTheySuitTheTag) {
    // Event types 0, 4, 0. Tag 0x51 takes the first report and stops at the type 4 one, so the
    // third is not collected although its type would suit. Tag 0x55 stops at the very first.
    const sim::records::AdvertisingReport reports[] = {Report(0, 1), Report(4, 2), Report(0, 3)};
    struct Case {
        uint8_t tag;
        std::size_t collected;
    };
    for (const Case& c : {Case{0x51, 1}, Case{0x55, 0}}) {
        SCOPED_TRACE(int(c.tag));
        AdvertisingReportList collected;
        OwnedExpectedEvents list;
        // The event is 0x51 in both cases and only the data tag differs. The wait passes even when
        // the tag collects nothing, so callers must look at the list's size.
        list.Add(kModuleHci, 0x51, c.tag, &collected);
        EXPECT_EQ(WaitOne(sim::records::HciAdvertisingReport(reports, 3), list.list()), PASS);
        ASSERT_EQ(collected.size(), c.collected);
        if (c.collected == 1) {
            EXPECT_EQ(collected[0].eventType, 0);
            EXPECT_EQ(collected[0].addressType, 1);
            EXPECT_EQ(collected[0].dataLength, 3);
            EXPECT_EQ(std::memcmp(collected[0].address, reports[0].address, 6), 0);
            EXPECT_EQ(std::memcmp(collected[0].data, reports[0].data, 3), 0);
        }
    }
    // A scan response first: the 0x55 record takes it and stops at the next.
    const sim::records::AdvertisingReport responseFirst[] = {Report(4, 1), Report(4, 2), Report(0, 3)};
    AdvertisingReportList responses;
    AdvertisingReportList others;
    OwnedExpectedEvents list;
    list.Add(kModuleHci, 0x51, 0x55, &responses);
    list.Add(kModuleHci, 0x51, 0x51, &others);
    EXPECT_EQ(WaitOne(sim::records::HciAdvertisingReport(responseFirst, 3), list.list()), PASS);
    // Types 4, 4, 0: the 0x55 record collects two reports and ends at the third. The 0x51 record
    // stays empty.
    EXPECT_EQ(responses.size(), 2u);
    EXPECT_EQ(others.size(), 0u);
}

TEST_F(HciHandlersTest, OnlyTheReportsInsideTheRecordAreRead) {
    std::vector<sim::records::AdvertisingReport> reports;
    // All nine reports have type 0, so the type never ends the collection; only the space in the
    // record does.
    for (uint8_t i = 0; i < 9; ++i) reports.push_back(Report(0, i));
    AdvertisingReportList collected;
    OwnedExpectedEvents list;
    list.Add(kModuleHci, 0x51, 0x51, &collected);
    // The last argument is the announced count. The handler must limit its reading to the reports
    // that fit, here 6 of 9, and not loop up to the count.
    EXPECT_EQ(WaitOne(sim::records::HciAdvertisingReport(reports.data(), reports.size(), 9), list.list()), PASS);
    EXPECT_EQ(collected.size(), 6u);
    EXPECT_TRUE(common::test::HasLogLine(kEngine, 4, "hciLeAdReportEventHandler() - 9 reports announced, 6 fit the event."));
}

TEST_F(HciHandlersTest, AReportWithTooMuchDataIsSkipped) {
    // 31 is the largest data length accepted. The report with 40 is passed over without ending the
    // collection, unlike one of an unsuitable type, so reports[1] becomes collected[0].
    const sim::records::AdvertisingReport reports[] = {Report(0, 1, 40), Report(0, 2, 31)};
    AdvertisingReportList collected;
    OwnedExpectedEvents list;
    list.Add(kModuleHci, 0x51, 0x51, &collected);
    EXPECT_EQ(WaitOne(sim::records::HciAdvertisingReport(reports, 2), list.list()), PASS);
    ASSERT_EQ(collected.size(), 1u);
    EXPECT_EQ(collected[0].dataLength, 31);
    EXPECT_EQ(std::memcmp(collected[0].data, reports[1].data, 31), 0);
    EXPECT_TRUE(common::test::HasLogLine(kEngine, 4, "hciLeAdReportEventHandler() - report 0 skipped: data length 40."));
}

// ---- the other buffers ---------------------------------------------------------------------

TEST_F(HciHandlersTest, DisconnectionWritesTheReasonAndClearsTheLinkFlags) {
    uint8_t reason = 0;
    uint8_t attRecord = 0x77;
    OwnedExpectedEvents list;
    list.Add(kModuleHci, 0x05, 0x05, &reason, 1);
    list.Add(kModuleAtt, 0x05, 0x05, &attRecord, 1);  // another module's record of the tag
    // Status 0 and reason 0x13 differ, which proves that the buffer receives the reason and not
    // the status.
    EXPECT_EQ(WaitOne(sim::records::HciDisconnectionComplete(0, 0x13), list.list()), PASS);
    EXPECT_EQ(reason, 0x13);
    EXPECT_EQ(attRecord, 0x77);
    ASSERT_EQ(Calls("SEC_SetIsAuthorized").size(), 1u);
    EXPECT_EQ(Calls("SEC_SetIsAuthorized")[0].args.at(0).value, 0u);
    ASSERT_EQ(Calls("HCI_SetIsEncrypted").size(), 1u);
    EXPECT_EQ(Calls("HCI_SetIsEncrypted")[0].args.at(0).value, 0u);
    EXPECT_TRUE(common::test::HasLogLine(kEngine, 8, "isAuthorized = false. isEncrypted is false."));
}

TEST_F(HciHandlersTest, TheLongTermKeyRequestIsDeclinedForItsHandle) {
    const uint8_t random[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Nothing is awaited: the handler must decline the request even so, and the wait then runs
    // into its time-out.
    OwnedExpectedEvents list;
    EXPECT_EQ(WaitOne(sim::records::HciLeLongTermKeyRequest(0x0042, random, 0x1234), list.list()), TIME_OUT);
    const std::vector<sim::SimCall> calls = Calls("HCI_leLongTermKeyRequestedNegativeReply");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args.at(0).value, 0x0042u);
}

TEST_F(HciHandlersTest, ReadBdAddrFillsTheOwnAddressesOnlyWhenAsked) {
    const uint8_t address[6] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
    OwnedExpectedEvents without;
    // The event is dispatched but not awaited, so the addresses must stay untouched. This half has
    // to run first, because the context keeps the addresses once they are filled.
    without.Add(kModuleHci, 0x60, 0x60);
    EXPECT_EQ(WaitOne(sim::records::HciStatusAndOctets(0x67, 0, address, 6), without.list()), TIME_OUT);
    const uint8_t zero[6] = {};
    EXPECT_EQ(std::memcmp(context_->GetOwnAddress(), zero, 6), 0);
    OwnedExpectedEvents with;
    with.Add(kModuleHci, 0x67, 0x67);
    EXPECT_EQ(WaitOne(sim::records::HciStatusAndOctets(0x67, 0, address, 6), with.list()), PASS);
    EXPECT_EQ(std::memcmp(context_->GetOwnAddress(), address, 6), 0);
    EXPECT_EQ(std::memcmp(context_->GetOwnIdentityAddress(), address, 6), 0);
}

TEST_F(HciHandlersTest, VersionRandomEncryptAndSupportedCommands) {
    uint8_t version = 0;
    std::array<uint8_t, 8> random{};
    random.fill(0xEE);
    // One octet more than the 16 asked for; the last one must keep its 0xEE and so reveals a write
    // past the end.
    std::array<uint8_t, 17> encrypted{};
    encrypted.fill(0xEE);
    std::array<uint8_t, kSupportedCommandsBufferSize + 1> commands{};
    commands.fill(0xEE);
    OwnedExpectedEvents list;
    list.Add(kModuleHci, 0x77, 0x77, &version, 1);
    // Asks for 6 of the 8 octets delivered. The copy follows the size given here, so the last two
    // keep 0xEE.
    list.Add(kModuleHci, 0x78, 0x78, random.data(), 6);
    list.Add(kModuleHci, 0x56, 0x56, encrypted.data(), 16);
    list.Add(kModuleHci, 0x92, 0x92, commands.data(), kSupportedCommandsBufferSize);

    EXPECT_EQ(WaitOne(sim::records::HciLocalVersion(0, 9), list.list()), PASS);
    EXPECT_EQ(version, 9);

    const uint8_t eight[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
    EXPECT_EQ(WaitOne(sim::records::HciStatusAndOctets(0x78, 0, eight, 8), list.list()), PASS);
    EXPECT_EQ(random, (std::array<uint8_t, 8>{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0xEE, 0xEE}));
    // The number is printed with the highest octet first, so the stored 0x11 ... 0x66 reads in
    // reverse.
    EXPECT_TRUE(common::test::HasLogLine(kEngine, 8, "randomNumber = 0x665544332211"));

    uint8_t sixteen[16];
    for (int i = 0; i < 16; ++i) sixteen[i] = static_cast<uint8_t>(0xA0 + i);
    EXPECT_EQ(WaitOne(sim::records::HciStatusAndOctets(0x56, 0, sixteen, 16), list.list()), PASS);
    EXPECT_EQ(std::memcmp(encrypted.data(), sixteen, 16), 0);
    EXPECT_EQ(encrypted[16], 0xEE);

    uint8_t sixtyFour[64];
    for (int i = 0; i < 64; ++i) sixtyFour[i] = static_cast<uint8_t>(i + 1);
    EXPECT_EQ(WaitOne(sim::records::HciStatusAndOctets(0x92, 0x0C, sixtyFour, 64), list.list()), PASS);
    // The status goes to octet 4 and the 64 command octets to 5 through 68, so octet 70 lies
    // behind the copy. The wait passes although the status is not 0.
    EXPECT_EQ(commands[4], 0x0C);
    EXPECT_EQ(std::memcmp(commands.data() + 5, sixtyFour, 64), 0);
    EXPECT_EQ(commands[0], 0xEE);  // octets 0-3 are left alone
    EXPECT_EQ(commands[70], 0xEE);
}

TEST_F(HciHandlersTest, TheRawEventGivesItsOctetsOneToSix) {
    struct Case {
        std::vector<uint8_t> raw;
        std::array<uint8_t, 7> expected;
    };
    // Octet 0 is skipped and six must follow, so 7 octets are the minimum. The 8-octet event
    // checks that the seventh value is not copied; the 3-octet one copies nothing at all, not even
    // the two octets it has.
    const Case cases[] = {
        {{0x3E, 1, 2, 3, 4, 5, 6, 7}, {1, 2, 3, 4, 5, 6, 0xEE}},
        {{0x3E, 1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6, 0xEE}},
        {{0x3E, 1, 2}, {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.raw.size());
        common::test::ClearCaptured();
        std::array<uint8_t, 7> buffer{};
        buffer.fill(0xEE);
        OwnedExpectedEvents list;
        list.Add(kModuleHci, 0xA1, 0xA1, buffer.data(), 6);
        EXPECT_EQ(WaitOne(sim::records::HciRawEvent(c.raw.data(), c.raw.size()), list.list()), PASS);
        EXPECT_EQ(buffer, c.expected);
        // Compares two truth values, so the line must appear for the short event and must be
        // absent for the others.
        EXPECT_EQ(common::test::HasLogLine(kEngine, 4, "hciRawEventIndHandler() - the raw event has 3 octets; nothing copied."),
                  c.raw.size() == 3);
    }
}

TEST_F(HciHandlersTest, KeyRefreshWritesItsStatusAndFollowsTheSecurityRule) {
    struct Case {
        uint8_t status;
        bool ltk;
        bool securityEnabled;
        bool cleared;
    };
    // The same rule as for the encryption change: success with an LTK clears the ongoing security,
    // and so does disabled security, even with status 5. The two middle rows each lack one half of
    // the first condition.
    for (const Case& c : {Case{0, true, true, true}, Case{0, false, true, false}, Case{5, true, true, false},
                          Case{5, false, false, true}}) {
        control_->ClearJournal();
        control_->SetState("SEC_GetSecurityStatusForLTK", c.ltk);
        context_->SetSecurityEnabled(c.securityEnabled);
        uint8_t status = 0xEE;
        OwnedExpectedEvents list;
        list.Add(kModuleHci, 0x2E, 0x2E, &status, 1);
        EXPECT_EQ(WaitOne(sim::records::HciStatus(0x2E, c.status), list.list()), PASS);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(Calls("SEC_SetSecurityOngoingSecurity").size(), c.cleared ? 1u : 0u);
    }
}

}  // namespace
