// The dispatchers' frames: null events, unknown op codes, error events and
// their output lines, the operator's close events, the DB and EH paths, the
// ATT connection's peer address and transaction time-out lines.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

#include "events/tests/events_fixture.h"
#include "runtime/db_interface.h"
#include "runtime/mmi_interface.h"
#include "stack/event_records.h"

namespace {

using events_test::CountLines;
using events_test::EventsFixture;
using events_test::HasOutputLine;
using events_test::kEngine;

class DispatchTest : public EventsFixture {
protected:
    // Queues a record of (module, op code) where that module's events come from.
    void Queue(uint8_t module, uint8_t opCode, const char* text = nullptr) {
        // kModuleSecLe has an error code of its own beside the common kOpError. The flag decides
        // whether the record is built with a text or as a plain one.
        const bool error = opCode == kOpError || (module == kModuleSecLe && opCode == kOpErrorSecLe);
        switch (module) {
            case kModuleMmi: {
                // A plain record is value-initialised and takes its identity from the two header
                // fields set below. The text is used just for errors.
                mmi_event* event = error ? MakeErrorRecord<mmi_event>(kModuleMmi, text) : new mmi_event{};
                event->header.module = kModuleMmi;
                event->header.opCode = opCode;
                ASSERT_TRUE(CmmiInterface::GetInstance(key_)->Write(&event));
                return;
            }
            case kModuleDb: {
                // Database records are built as errors whatever the op code, then given the wanted
                // code. A call for an unknown code such as 0x01 passes no text, so the maker gets
                // null.
                db_event* event = MakeDbErrorEvent(text);
                event->header.opCode = opCode;
                ASSERT_TRUE(CdbInterface::GetInstance(key_)->Write(&event));
                return;
            }
            case kModuleEh: {
                eh_event* event = MakeEhErrorEvent(text);
                event->header.opCode = opCode;
                // The error handler is fetched without a key, unlike the prompt and database
                // queues, so its queue is not tied to this test's key_.
                ASSERT_TRUE(CErrorHandler::GetInstance()->Write(&event));
                return;
            }
            default:
                // The remaining modules arrive through the simulated stack. An error carries the
                // text; for other op codes the text argument is dropped.
                ASSERT_TRUE(Push(error ? sim::records::Error(module, text) : sim::records::Record(module, opCode)));
        }
    }
};

TEST_F(DispatchTest, ANullEventGivesNoneWithoutALine) {
    OwnedExpectedEvents expected;
    // Just the ATT dispatcher takes this extra argument.
    uint8_t filter = 0;
    common::test::ClearCaptured();
    EXPECT_EQ(handler_->hciReceivedFromQueue(nullptr, expected.list()), NONE);
    EXPECT_EQ(handler_->attReceivedFromQueue(nullptr, expected.list(), &filter), NONE);
    EXPECT_EQ(handler_->mmiReceivedFromQueue(nullptr, expected.list()), NONE);
    EXPECT_EQ(handler_->secReceivedFromQueue(nullptr, expected.list()), NONE);
    EXPECT_EQ(handler_->dbReceivedFromQueue(nullptr, expected.list()), NONE);
    EXPECT_EQ(handler_->ehReceivedFromQueue(nullptr, expected.list()), NONE);
    EXPECT_EQ(handler_->sdapReceivedFromQueue(nullptr, expected.list()), NONE);
    EXPECT_EQ(handler_->l2capReceivedFromQueue(nullptr, expected.list()), NONE);
    // A null event returns before even the entry line is written, so no line at any level may
    // appear.
    EXPECT_TRUE(common::test::LogLines().empty());
}

TEST_F(DispatchTest, UnknownOpCodesEndTheWaitWithTheModulesLine) {
    struct Case {
        uint8_t module;
        uint8_t opCode;
        const char* line;
        const char* exitLine;
    };
    // kModuleSec and kModuleSecLe share one dispatcher and one message, hence the same texts in
    // both rows. A new op code added to a dispatcher must not be one listed here, or its row stops
    // being unknown.
    const Case cases[] = {
        {kModuleHci, 0x04, "Invalid message received in HCI module.", "hciReceivedFromQueue()"},
        {kModuleAtt, 0x23, "Invalid message received in ATT module.", "attReceivedFromQueue()"},
        {kModuleSecLe, 0x0C, "Invalid message received in SEC module.", "secReceivedFromQueue()"},
        {kModuleSec, 0x19, "Invalid message received in SEC module.", "secReceivedFromQueue()"},
        {kModuleSdap, 0x00, "Invalid message received in SDAP module.", "sdapReceivedFromQueue()"},
        {kModuleSdap, 0x06, "Invalid message received in SDAP module.", "sdapReceivedFromQueue()"},
        {kModuleL2cap, 0x20, "Invalid message received in L2CAP module.", "l2capReceivedFromQueue()"},
        {kModuleMmi, 3, "Invalid message received in MMI module.", "mmiReceivedFromQueue()"},
        {kModuleDb, 0x01, "Invalid message received in DB module.", "dbReceivedFromQueue()"},
        {kModuleEh, 0x01, "Invalid message received in EH module.", "ehReceivedFromQueue()"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        common::test::ClearCaptured();
        OwnedExpectedEvents expected;
        // The record asks for the very op code that is queued, so a comparison would match it. The
        // INCONC verdict therefore shows that an unknown code ends the wait before any match
        // counts.
        ExpectedEvent* record = expected.Add(c.module, c.opCode, c.opCode);
        // A value that the wait would not produce by itself, so reading 0 afterwards proves that
        // the wait cleared the field.
        record->returnType = 0x5A;
        Queue(c.module, c.opCode);
        EXPECT_EQ(handler_->waitForEvent(expected.list(), 0), INCONC);
        EXPECT_EQ(record->returnType, 0);
        EXPECT_TRUE(common::test::HasLogLine(kEngine, 4, c.line));
        EXPECT_TRUE(common::test::HasLogLine(kEngine, 2, c.exitLine));
        EXPECT_TRUE(common::test::HasLogLine(kEngine, 4, "INCONC"));
    }
}

// Pins the exact count: the exit line comes twice on this path, which a plain HasLogLine check
// would not notice. Anything that compares logs line by line depends on it.
TEST_F(DispatchTest, TheDbInvalidPathWritesItsExitLineTwice) {
    OwnedExpectedEvents expected;
    Queue(kModuleDb, 0x01);
    EXPECT_EQ(handler_->waitForEvent(expected.list(), 0), INCONC);
    EXPECT_EQ(CountLines(kEngine, 2, "dbReceivedFromQueue()"), 2);
    EXPECT_TRUE(common::test::HasLogLine(kEngine, 1, "dbReceivedFromQueue(), op_code = 0x01"));
}

// One error event for each module, with the log name and the error handler expected for it. The
// handler name serves both as the entry line and as the exit line to look for.
struct ErrorCase {
    uint8_t module;
    uint8_t opCode;
    const char* name;     // the dispatcher's error line
    const char* handler;  // null: no error handler, the text is not shown
};
// HCI is the one row without an error handler: its error is logged, but the text does not reach
// the output window. SEC LE is the one row with 0xFE instead of 0xFF.
const ErrorCase kErrorCases[] = {
    {kModuleHci, 0xFF, "HCI_MODULE_ERROR", nullptr},
    {kModuleAtt, 0xFF, "ATT_MODULE_ERROR", "attErrorHandler()"},
    {kModuleMmi, 0xFF, "MMI_MODULE_ERROR", "mmiErrorHandler()"},
    {kModuleSecLe, 0xFE, "SEC_LE_MODULE_ERROR", "secLeErrorHandler()"},
    {kModuleSec, 0xFF, "SEC_MODULE_ERROR", "secErrorHandler()"},
    {kModuleDb, 0xFF, "DB_MODULE_ERROR", "dbErrorHandler()"},
    {kModuleEh, 0xFF, "EH_MODULE_ERROR", "ehErrorHandler()"},
    {kModuleSdap, 0xFF, "SDAP_MODULE_ERROR", "sdapErrorHandler()"},
    {kModuleL2cap, 0xFF, "L2CAP_MODULE_ERROR", "l2capErrorHandler()"},
};

TEST_F(DispatchTest, ErrorEventsShowTheirTextAndEndTheWait) {
    // The whole table runs twice, the second time with the output window refusing the text. The
    // verdict and the return types must be the same in both rounds.
    for (const bool outputTaken : {true, false}) {
        for (const ErrorCase& c : kErrorCases) {
            SCOPED_TRACE(std::string(c.name) + (outputTaken ? "" : " output refused"));
            common::test::ClearCaptured();
            common::test::SetOutputWindowResult(outputTaken);
            OwnedExpectedEvents expected;
            ExpectedEvent* error = expected.Add(c.module, c.opCode, c.opCode);
            // A second record of the same module with another op code shows that the error is
            // noted just in the record that asked for it. Its presence does not change the verdict
            // either: an error gives INCONC even when it was expected.
            ExpectedEvent* other = expected.Add(c.module, 0x01, 0x01);
            Queue(c.module, c.opCode, "the error text");
            EXPECT_EQ(handler_->waitForEvent(expected.list(), 0), INCONC);
            EXPECT_EQ(error->returnType, c.opCode);
            EXPECT_EQ(other->returnType, 0);
            EXPECT_TRUE(common::test::HasLogLine(kEngine, 4, c.name));
            // The text is found in both rounds, since the handler tries to send it even when the
            // window refuses.
            EXPECT_EQ(HasOutputLine("the error text"), c.handler != nullptr);
            // The failure line is expected once, when a handler ran and the window refused the
            // text. For HCI the count is 0 in both rounds because nothing was sent.
            EXPECT_EQ(CountLines(kEngine, 4, "SendLogToOutputWindow failed."),
                      c.handler != nullptr && !outputTaken ? 1 : 0);
            if (c.handler != nullptr) {
                EXPECT_TRUE(common::test::HasLogLine(kEngine, 1, c.handler));
                EXPECT_TRUE(common::test::HasLogLine(kEngine, 2, c.handler));
            }
        }
    }
}

TEST_F(DispatchTest, AnErrorRecordWithoutATextShowsAnEmptyLine) {
    OwnedExpectedEvents expected;
    Queue(kModuleSdap, 0xFF, nullptr);
    EXPECT_EQ(handler_->waitForEvent(expected.list(), 0), INCONC);
    // A null text is shown as an empty line, so the output window still gets a line and nothing is
    // read through the null pointer.
    EXPECT_TRUE(HasOutputLine(""));
}

// The close status, taken together with the cancel-is-answer setting, decides the verdict, the log
// line and the output line.
TEST_F(DispatchTest, PromptCloseEvents) {
    struct Case {
        const char* name;
        const char* status;
        bool cancelIsAnswer;
        int verdict;
        // Empty when no line is expected; lineLevel is then unused.
        std::optional<std::string> line;  // the detail or error line, when one is written
        int lineLevel;
        std::optional<std::string> output;
    };
    // The same Cancel status gives INCONC in both settings. As an answer it is logged at level 8
    // and not shown, otherwise it is an error at level 4 that the operator sees. A text that is
    // not recognised and a null status both pass without a line.
    const Case cases[] = {
        {"OK", kMmiStatusOk, false, PASS, "MMI Close Event status OK.", 8, std::nullopt},
        {"Cancel", kMmiStatusCancel, false, INCONC, "User cancelled the test case.", 4,
         "User cancelled the test case."},
        {"Cancel as an answer", kMmiStatusCancel, true, INCONC,
         "MMI Close Event status - User click No or Cancel button.", 8, std::nullopt},
        {"Stopped", kMmiStatusStopped, false, INCONC, "User stopped the test case.", 4, "User stopped the test case."},
        {"another text", "Retry", false, PASS, std::nullopt, 0, std::nullopt},
        {"no text", nullptr, false, PASS, std::nullopt, 0, std::nullopt},
    };
    CmmiInterface* mmi = CmmiInterface::GetInstance(key_);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        common::test::ClearCaptured();
        // The setting lives in the prompt object shared by all cases, so it is written for each
        // case, also when it is off.
        mmi->set_cancel_is_answer(c.cancelIsAnswer ? 1 : 0);
        OwnedExpectedEvents expected;
        ExpectedEvent* close = expected.Add(kModuleMmi, kMmiOpPromptClosed, kMmiOpPromptClosed);
        mmi_event* event = MakeMmiClosedEvent(c.status);
        ASSERT_TRUE(mmi->Write(&event));
        EXPECT_EQ(handler_->waitForEvent(expected.list(), 0), c.verdict);
        // The return type is filled for the failing statuses too, so a caller can see that the
        // prompt was closed even when the verdict is INCONC.
        EXPECT_EQ(close->returnType, kMmiOpPromptClosed);
        if (c.line) {
            EXPECT_TRUE(common::test::HasLogLine(kEngine, c.lineLevel, *c.line));
        }
        // The status is compared by address, not by text, which works because the table holds the
        // constant itself. The count is 1 for the plain Cancel case alone: as an answer it has no
        // output, and Stopped has another status.
        EXPECT_EQ(CountLines(kEngine, 4, "User cancelled the test case."), (c.output && c.status == kMmiStatusCancel) ? 1 : 0);
        if (c.output) {
            EXPECT_TRUE(HasOutputLine(*c.output));
        } else {
            EXPECT_TRUE(common::test::OutputLines().empty());
        }
        // The match line must appear exactly when the verdict is PASS, so a cancel or stop that is
        // also logged as a match fails here.
        EXPECT_EQ(c.verdict == PASS, common::test::HasLogLine(kEngine, 8, "Match found in MMI module."));
    }
    // Puts the setting back to off, so the prompt object does not keep the last value into later
    // use.
    mmi->set_cancel_is_answer(0);
}

// A passing SEC event writes its entry line, its name, the exit line and the match line. The
// checks look for each one but do not fix their order.
TEST_F(DispatchTest, KnownSecOpCodesPassWithTheirNameAndExitLine) {
    OwnedExpectedEvents expected;
    ExpectedEvent* record = expected.Add(kModuleSecLe, 0x16, 0x16);
    Queue(kModuleSecLe, 0x16);
    EXPECT_EQ(handler_->waitForEvent(expected.list(), 0), PASS);
    EXPECT_EQ(record->returnType, 0x16);
    EXPECT_TRUE(common::test::HasLogLine(kEngine, 1, "secReceivedFromQueue(), op_code = 0x16"));
    EXPECT_TRUE(common::test::HasLogLine(kEngine, 8, "SEC_LE_MODULE_ACCESS_CFM"));
    EXPECT_TRUE(common::test::HasLogLine(kEngine, 2, "secReceivedFromQueue()"));
    EXPECT_TRUE(common::test::HasLogLine(kEngine, 8, "Match found in SEC module."));
}

TEST_F(DispatchTest, SdapPassesWithoutAndL2capWithTheExitLine) {
    OwnedExpectedEvents expected;
    expected.Add(kModuleSdap, 0x02, 0x02);
    expected.Add(kModuleL2cap, 0x18, 0x18);
    Queue(kModuleSdap, 0x02);
    // One matching record is enough to pass: the L2CAP record in the same list is still unmet when
    // this wait returns. The list is then used again for the second wait.
    EXPECT_EQ(handler_->waitForEvent(expected.list(), 0), PASS);
    EXPECT_TRUE(common::test::HasLogLine(kEngine, 8, "SDAP_MODULE_SEARCH_COMPLETE_RSP"));
    // The SDAP dispatcher leaves its exit line out on a match, while the L2CAP one writes it once.
    // Counts are used so that an extra or a missing line fails.
    EXPECT_EQ(CountLines(kEngine, 2, "sdapReceivedFromQueue()"), 0);
    Queue(kModuleL2cap, 0x18);
    EXPECT_EQ(handler_->waitForEvent(expected.list(), 0), PASS);
    EXPECT_TRUE(common::test::HasLogLine(kEngine, 8, "L2CAP_MODULE_LE_CONNECTION_UPDATE_CFM"));
    EXPECT_EQ(CountLines(kEngine, 2, "l2capReceivedFromQueue()"), 1);
}

TEST_F(DispatchTest, AnAttConnectionKeepsThePeerAddress) {
    const uint8_t address[6] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
    OwnedExpectedEvents expected;
    expected.Add(kModuleAtt, 0x01, 0x01);
    ASSERT_TRUE(Push(sim::records::AttConnectInd(address)));
    EXPECT_EQ(handler_->waitForEvent(expected.list(), 0), PASS);
    // This has to be fatal, since the comparison on the next line would read through a null
    // pointer.
    ASSERT_NE(handler_->GetPeerAddress(), nullptr);
    // The octets are kept in the order in which the event brought them, without reversal.
    EXPECT_EQ(std::memcmp(handler_->GetPeerAddress(), address, 6), 0);
    EXPECT_TRUE(common::test::HasLogLine(kEngine, 8, "ATT_MODULE_CONNECT_IND"));
    // The ATT dispatcher writes no exit line on its passing paths.
    EXPECT_EQ(CountLines(kEngine, 2, "attReceivedFromQueue()"), 0);
    // Clears the address that the connection left in the handler.
    handler_->SetPeerAddress(nullptr);
}

// Two results differ here on purpose: the dispatcher logs the time-out at the error level together
// with INCONC, yet the event is compared like any other, and the wait returns PASS when 0x3D is
// what was expected.
TEST_F(DispatchTest, ATransactionTimeOutIsLoggedAsAnErrorAndStillCompared) {
    OwnedExpectedEvents expected;
    ExpectedEvent* record = expected.Add(kModuleAtt, 0x3D, 0x3D);
    ASSERT_TRUE(Push(sim::records::AttTransactionTimeout()));
    EXPECT_EQ(handler_->waitForEvent(expected.list(), 0), PASS);
    EXPECT_EQ(record->returnType, 0x3D);
    EXPECT_TRUE(common::test::HasLogLine(kEngine, 4, "ATT_MODULE_TRANSACTION_TIMEOUT_IND"));
    // The exit line is written on this path, unlike for a connection event that passes.
    EXPECT_TRUE(common::test::HasLogLine(kEngine, 2, "attReceivedFromQueue()"));
    EXPECT_TRUE(common::test::HasLogLine(kEngine, 4, "INCONC"));
}

}  // namespace
