// GattTestHelper: waits for what the implementation under test does on its
// own (notifications, writes and reads of the tester's database, long
// writes, the ATT transaction time-out), each behind an operator prompt, and
// the self-contained LE central bring-up. The ATT handlers fill the records'
// buffers and answer the IUT's requests meanwhile.
#include <algorithm>
#include <cstring>
#include <type_traits>

#include "codecs/att_value_struct.h"
#include "events/basic_pixit_context.h"
#include "events/expected_event.h"
#include "gattdb/db_records.h"
#include "gattproc/chci_handler.h"
#include "gattproc/chci_support.h"
#include "gattproc/gatt_test_helper.h"
#include "gattproc/gattproc_log.h"
#include "gattproc/operator_prompt.h"
#include "gattproc/procedure_step.h"
#include "platform/common/format_std_string.h"
#include "platform/os/clock.h"
#include "runtime/db_interface.h"
#include "runtime/mmi_interface.h"
#include "runtime/stack_interface.h"
#include "runtime/test_case_handler.h"
#include "stack/event_records.h"
#include "valuetext/att_results.h"

static_assert(std::is_same_v<GattTestHelper::StackCallback, ::stack::StackCallbackFn>,
              "the bring-up hands the stack's own callback type on");

namespace {

namespace op = ::stack::att_op;
using gattproc::Log;
using gattproc::ProcedureStep;
namespace logcat = gattproc::logcat;

constexpr uint8_t kTagRead = 0x33;      // the Read Request watch of the server handler
constexpr uint8_t kTagReadBlob = 0x36;  // the Read Blob Request watch
constexpr uint8_t kExecuteWriteCommit = 1;
constexpr uint8_t kNoSuchModule = 16;   // no event carries it: the wait only dispatches
constexpr uint8_t kNoSuchModuleOp = 1;
constexpr uint32_t kBringUpQueueDrainMs = 1000;
constexpr int32_t kBringUpMtu = 255;
constexpr int kCentralRole = 1;
constexpr int kLeTransport = 1;
constexpr int kLeSecurityMode = 1;
// One second below the ATT transaction time-out of 30 seconds.
constexpr double kTransactionTimeoutFloorSeconds = 29.0;

void Line(int level, const char* text) { Log()->AppSetting_WriteVroLog(logcat::kProcedures, level, "%s", text); }

bool HasText(const char* text) { return text != nullptr && text[0] != '\0'; }

// The UUID octets the codecs take for an attribute's type: two for a 16-bit
// type, the sixteen of a 128-bit one.
struct TypeOctets {
    uint8_t octets[16] = {};
    uint32_t length = 0;
};

TypeOctets TypeOctetsOf(CdbInterface* codecs, const DbLine& line) {
    TypeOctets type;
    codecs->UUIDToOctet(&line.uuid, type.octets, &type.length);
    return type;
}

}  // namespace

// ---- notifications ------------------------------------------------------------

namespace {

// The shared body of both forms: the record for a notification into value
// (the handler stores handle and value for an expected handle, the value
// alone for any handle); with channel, the record asks for the lcid, which
// goes to *channel after a PASS only.
int AwaitNotification(ProcedureStep& step, gattproc::OperatorPrompt& prompt, uint16_t handle, void* value,
                      std::size_t valueSize, const char* text, uint16_t* channel) {
    if (text != nullptr) prompt.Show(text);
    ExpectedEvent* record = step.Expect(kModuleAtt, op::kCltHandleValueNotification, value, handle);
    record->resultBufferSize = valueSize;
    record->channelId = channel != nullptr ? 1 : 0;
    const int verdict = step.Await();
    // Only a notification that arrived says its channel; otherwise the field
    // still holds the request marker and the caller's value stays.
    if (channel != nullptr && verdict == PASS) *channel = record->channelId;
    return verdict;
}

}  // namespace

int GattTestHelper::WaitForNotification(uint16_t handle, GATT_HandleOctValue* value, const char* prompt,
                                        uint16_t* channel) {
    ProcedureStep step(*this, "WaitForNotification()");
    gattproc::OperatorPrompt current(m_Name);
    AwaitNotification(step, current, handle, value, sizeof *value, prompt, channel);
    current.Close();
    return step.verdict();
}

int GattTestHelper::WaitForNotification(GATT_OctValue* value, const char* prompt, uint16_t* channel) {
    ProcedureStep step(*this, "WaitForNotification()");
    gattproc::OperatorPrompt current(m_Name);
    AwaitNotification(step, current, 0, value, sizeof *value, prompt, channel);
    current.CloseLogged(logcat::kFramePromptClose);
    return step.verdict();
}

// ---- writes and reads of the tester's database ---------------------------------

int GattTestHelper::iutWriteCharacteristicValue(const char* prompt, uint16_t handle, void* value, uint8_t answerFlag,
                                                uint16_t timeoutMs, bool writeCommand) {
    ProcedureStep step(*this, "iutWriteCharacteristicValue", std::string(), gattproc::Quiet());
    gattproc::OperatorPrompt current(m_Name);
    const bool shown = HasText(prompt);
    if (shown) current.Show(prompt);
    const uint8_t opCode = writeCommand ? op::kSrvWriteCommandInd : op::kSrvWriteInd;
    ExpectedEvent* record = step.Expect(kModuleAtt, opCode, value, handle);
    record->resultBufferSize = value != nullptr ? sizeof(GATT_HandleOctValue) : 0;
    record->holdResponse = answerFlag;
    // Any other verdict leaves the prompt up: the postamble takes it down.
    if (step.Await(timeoutMs == 0 ? step.TimeGuard() : timeoutMs) != PASS) return step.verdict();
    if (shown) current.CloseLogged();
    return PASS;
}

int GattTestHelper::iutWriteLongCharacteristicValue(const char* prompt, uint16_t handle, GATT_OctValue* value,
                                                    uint8_t answerFlag) {
    ProcedureStep step(*this, "iutWriteLongCharacteristicValue", std::string(), gattproc::Quiet());
    gattproc::OperatorPrompt current(m_Name);
    const bool shown = HasText(prompt);
    if (shown) {
        current.CloseLogged();
        current.Show(prompt);
    }
    // One record for the three waits, turned from the prepare to the execute.
    ExpectedEvent* record = step.Expect(kModuleAtt, op::kSrvPrepareWriteInd, nullptr, handle);
    record->holdResponse = answerFlag;
    // Two Prepare Write Requests to the handle.
    for (int part = 0; part < 2; ++part) {
        if (step.Await() != PASS) return step.verdict();
    }
    // Then the Execute Write Request that commits them (a cancel does not match).
    record->opCode = op::kSrvExecuteWriteInd;
    record->dataTag = op::kSrvExecuteWriteInd;
    record->executeWriteFlags = kExecuteWriteCommit;
    record->expectedHandle = 0;
    if (step.Await() != PASS) return step.verdict();

    if (handle != 0 && value != nullptr) {
        const DbLine* line = m_TestCaseHandler->GetAttributeByHandle(handle);
        if (line == nullptr) {
            value->length = 0;
            step.Line(kvlog::kError, "iutWriteLongCharacteristicValue - no local attribute with handle 0x%.4X.",
                      handle);
        } else {
            const std::size_t stored = line->p_value != nullptr ? line->i_size : 0;
            const std::size_t copied = std::min(stored, GATT_OctValue::kOctets);
            if (copied > 0) std::memcpy(value->value, line->p_value, copied);
            value->length = static_cast<uint16_t>(copied);
            if (copied < stored) {
                step.Line(kvlog::kError, "iutWriteLongCharacteristicValue - value of %d octets cut to %d.",
                          static_cast<int>(stored), static_cast<int>(copied));
            }
        }
    }
    if (shown) current.CloseLogged();
    return PASS;
}

int GattTestHelper::iutReadCharacteristicValue(const char* prompt, uint16_t handle, void* value, uint8_t answerFlag) {
    ProcedureStep step(*this, "iutReadCharacteristicValue", std::string(), gattproc::Quiet());
    gattproc::OperatorPrompt current(m_Name);
    const bool shown = HasText(prompt);
    if (shown) current.Show(prompt);
    step.Expect(kModuleAtt, op::kSrvReadInd, value, handle, kTagRead)->holdResponse = answerFlag;
    if (step.Await() != PASS) return step.verdict();
    if (shown) current.CloseLogged();
    return PASS;
}

int GattTestHelper::iutReadLongCharacteristicValue(const char* prompt, uint16_t handle, AttValueStruct* out,
                                                   uint8_t answerFlag) {
    ProcedureStep step(*this, "iutReadLongCharacteristicValue", std::string(), gattproc::Quiet());
    gattproc::OperatorPrompt current(m_Name);
    const bool shown = HasText(prompt);
    if (shown) {
        current.Close();
        current.Show(prompt);
    }
    step.Expect(kModuleAtt, op::kSrvReadBlobInd, nullptr, handle, kTagReadBlob)->holdResponse = answerFlag;
    if (step.Await() != PASS) return step.verdict();

    if (out != nullptr && handle != 0) {
        const DbLine* line = m_TestCaseHandler->GetAttributeByHandle(handle);
        if (line == nullptr) {
            step.Line(kvlog::kError, "iutReadLongCharacteristicValue - no local attribute with handle 0x%.4X.", handle);
        } else {
            // Decoded by the attribute's own type: a 128-bit type keeps its
            // octets instead of being read as a 16-bit one.
            CdbInterface* codecs = CdbInterface::GetInstance(m_Name);
            const TypeOctets type = TypeOctetsOf(codecs, *line);
            codecs->OctetToAttValueStruct(static_cast<int32_t>(type.length), type.octets,
                                          line->p_value != nullptr ? line->i_size : 0, line->p_value, out);
        }
    }
    if (shown) current.CloseLogged();
    return PASS;
}

// ---- the transaction time-out ---------------------------------------------------

int GattTestHelper::iutTransactionTimeout(const std::string& prompt, uint32_t timeoutMs, bool expectDisconnection) {
    // The monotonic clock of the system (sped up in tests): a change of the
    // wall clock cannot shorten or stretch the measurement.
    const uint32_t startMs = os::clock::TickCount();
    ProcedureStep step(*this, "iutTransactionTimeout", std::string(), gattproc::Quiet());
    gattproc::OperatorPrompt current(m_Name);
    current.Show(prompt.c_str());

    step.Expect(kModuleAtt, op::kTransactionTimeoutInd);
    if (expectDisconnection) {
        CStackInterface* stack = step.Stack();
        stack->ATT_SetDisconnectExpected(1);
        stack->HCI_SetDisconnectExpected(1);
        step.Expect(kModuleAtt, op::kDisconnectInd);
        step.Expect(kModuleHci, ::stack::hci_op::kDisconnectionComplete);
    }
    int verdict = step.Await(timeoutMs);

    // Only an event of the IUT is judged on its time: an operator's stop, an
    // error event or a time-out of the wait keeps its own verdict.
    if (verdict == PASS) {
        const double elapsedSeconds = static_cast<uint32_t>(os::clock::TickCount() - startMs) / 1000.0;
        if (elapsedSeconds < kTransactionTimeoutFloorSeconds) {
            verdict = FAIL;
            gattproc::OutputLine(formatStdString("TIMEOUT happen in %.f second", elapsedSeconds));
        }
    }
    step.ReleaseRecords();
    current.CloseLogged(logcat::kBringUpPromptClose);
    return verdict;
}

// ---- small waits --------------------------------------------------------------------

void GattTestHelper::DispatchEventsFor(uint32_t milliseconds) {
    ProcedureStep step(*this, "DispatchEventsFor", std::string(), gattproc::Quiet());
    step.Expect(kNoSuchModule, kNoSuchModuleOp);
    step.Await(milliseconds);
}

int GattTestHelper::WaitForHandleValueConfirmation() {
    ProcedureStep step(*this, "WaitForHandleValueConfirmation", std::string(), gattproc::Quiet());
    step.Expect(kModuleAtt, op::kSrvHandleValueCfm);
    return step.Await();
}

// ---- bring-up ---------------------------------------------------------------------

bool GattTestHelper::BringUpCentral(const std::string& name, StackCallback notification, StackCallback indication,
                                    StackCallback disconnectionComplete) {
    bool ok = CStackInterface::GetInstance(name)->SelectStack(0, "");
    TestCaseHandler::GetInstance(name)->SetHandleArrays(name);
    if (ok) ok = CStackInterface::GetInstance(name)->RVK_InitStack() != 0;

    CStackInterface* stack = CStackInterface::GetInstance(m_Name);
    stack->ATT_RegisterIndicationCallback(indication);
    stack->ATT_RegisterNotificationCallback(notification);
    stack->HCI_RegisterDisconnectionCompleteCallback(disconnectionComplete);

    // An operator's stop or an error event during the drain ends the
    // bring-up before anything goes to the controller.
    if (m_TestCaseHandler->cleanUpQueueVerdict(kBringUpQueueDrainMs) != PASS) return false;
    m_TestCaseHandler->SetMyRole(kCentralRole);
    stack = CStackInterface::GetInstance(m_Name);
    stack->RVK_Sniff_StartTestCase("test", name.c_str());
    stack->ATT_SetMTU_SIZE(kBringUpMtu);

    if (!m_TestCaseHandler->LoadDatabase(0)) Line(kvlog::kDetail, "LoadDatabase failed.");
    SetPrivacyFlag();
    const bool resolvable = m_Context->GetIutUseResolvableRandomAddress();
    Log()->AppSetting_WriteVroLog(logcat::kProcedures, kvlog::kDetail, "resolvableAddr = %d.", resolvable ? 1 : 0);

    m_Context->SetOwnAddrRandom(false);
    m_TestCaseHandler->RetrieveSecurityInformation();
    if (!RegisterSecurity(kLeSecurityMode)) Line(kvlog::kDetail, "RegisterSecurity failed.");
    if (!UpdateSecurity(kLeSecurityMode, nullptr)) Line(kvlog::kDetail, "UpdateSecurity failed.");

    m_Chci->Init(kLeTransport);
    // White list unless the IUT's address changes (a resolvable one).
    m_Chci->leCentralConfig(m_Context->GetPeerAddrType(), resolvable ? 0 : 1, m_Context->GetBdAddrIut());
    return ok;
}
