// GattTestHelper: waits for actions of the implementation under test behind
// an operator prompt. The ATT server handlers fill the records' captures;
// nothing here reads a PDU, and every judged value is read from a bounded
// capture within the length the handler stored.
#include <algorithm>
#include <memory>

#include "events/att_captures.h"
#include "events/expected_event.h"
#include "gattproc/chci_support.h"
#include "gattproc/gatt_test_helper.h"
#include "gattproc/operator_prompt.h"
#include "gattproc/procedure_step.h"
#include "platform/common/format_std_string.h"
#include "runtime/mmi_interface.h"
#include "stack/event_records.h"
#include "valuetext/att_results.h"

namespace {

namespace op = ::stack::att_op;
using gattproc::ProcedureStep;
using gattproc::StepOptions;

// Each tag is the last argument of an Expect call, next to the operation code. kTagFindIncluded
// sets the Read By Type wait of iutFindIncludedService apart from the one in
// iutDiscoverCharacteristic, which passes a uuid and no tag.
constexpr uint8_t kTagReadByGroupType = 0x34;
constexpr uint8_t kTagFindByTypeValue = 0x30;
constexpr uint8_t kTagFindIncluded = 0x31;
constexpr uint8_t kTagFindInfo = 0x32;
constexpr uint32_t kCloseWaitMs = 2000;
constexpr uint32_t kKindNotification = 1;
constexpr uint32_t kKindIndication = 2;

// A step that writes its entry line and no exit line.
StepOptions EntryOnly() {
    StepOptions options;
    options.exit = StepOptions::Exit::kNone;
    return options;
}

// The value the IUT wrote, judged on the octets it sent.
bool WriteMatches(const GATT_HandleOctValue& capture, int length, uint16_t value) {
    // The length has to agree exactly: a single octet 01 does not match an expected length of 2
    // with value 0x0001.
    if (capture.length != length) return false;
    // Only the low octet of value counts here, so an expected 0x0102 matches the octet 02.
    if (length == 1) return capture.value[0] == (value & 0xFF);
    // An expected length of 0 gets past the first test with an empty capture; this line keeps the
    // two-octet read below within what was stored, so length 0 never matches.
    if (capture.length < 2) return false;
    // The low octet comes first: 02 00 is 0x0002. For lengths above 2 the further octets are not
    // compared.
    return (capture.value[0] | (capture.value[1] << 8)) == value;
}

// Serves the log line about an unexpected write, so it accepts any length: an empty write shows as
// 0, and octets after the second are left out.
uint16_t WrittenValue(const GATT_HandleOctValue& capture) {
    if (capture.length >= 2) return static_cast<uint16_t>(capture.value[0] | (capture.value[1] << 8));
    return capture.length == 1 ? capture.value[0] : 0;
}

// One wait of the step for a write to handle (0: any) into the capture,
// zeroed first, with a fresh record.
int AwaitWrite(ProcedureStep& step, uint16_t handle, GATT_HandleOctValue* capture) {
    // The callers wait in a loop with one step. Releasing the records of the round before leaves
    // the step with just the one added below.
    step.ReleaseRecords();
    *capture = GATT_HandleOctValue{};
    // The record holds a pointer into the caller's buffer, so the capture has to outlive the wait.
    // Its size goes along as the bound for what is stored there.
    step.Expect(kModuleAtt, op::kSrvWriteInd, capture, handle)->resultBufferSize = sizeof *capture;
    return step.Await();
}

}  // namespace

// Shows a prompt and waits until it is closed. waitMs 0 waits for the step's time guard and closes
// the prompt only if the verdict is not PASS; any other waitMs is the limit itself, and the prompt
// is closed whatever the verdict.
int GattTestHelper::ShowPromptAndWait(const char* text, int style, uint32_t waitMs) {
    ProcedureStep step(*this, "ShowPromptAndWait", std::string(), gattproc::Quiet());
    gattproc::OperatorPrompt prompt(m_Name);
    // A prompt left from an earlier procedure is closed before the new one is shown.
    prompt.Close();
    prompt.Show(text, style);
    step.ExpectPromptClosed();
    const int verdict = step.Await(waitMs == 0 ? step.TimeGuard() : waitMs);
    // A prompt nobody closed is not left open.
    if (waitMs != 0 || verdict != PASS) prompt.Close();
    return verdict;
}

// The inner call runs a quiet step of its own, so its verdict is copied into this step, which
// writes the log lines. Style 0 and wait 0 select the time guard as the limit.
int GattTestHelper::promptIutToDeleteLTK(const char* text) {
    ProcedureStep step(*this, "promptIutToDeleteLTK");
    step.set_verdict(ShowPromptAndWait(text, 0, 0));
    return step.verdict();
}

// Registers both requests by which a client can discover primary services. The uuid goes only to
// the Find By Type Value wait; the Read By Group Type wait gets 0 in its place.
int GattTestHelper::iutDiscoverPrimaryService(const char* text, uint16_t uuid) {
    ProcedureStep step(*this, "iutDiscoverPrimaryService",
                       formatStdString("iutDiscoverPrimaryService, uuid = 0x%.4X", uuid));
    gattproc::OperatorPrompt prompt(m_Name);
    prompt.CloseLogged();
    prompt.Show(text);
    const ExpectedEvent* byGroup = step.Expect(kModuleAtt, op::kSrvReadByGroupTypeInd, nullptr, 0, kTagReadByGroupType);
    const ExpectedEvent* byValue = step.Expect(kModuleAtt, op::kSrvFindByTypeValueInd, nullptr, uuid, kTagFindByTypeValue);
    step.Await();
    prompt.CloseLogged();
    if (step.verdict() == PASS) {
        // PASS alone does not say which request came, so returnType of each record is looked at; a
        // record with neither code writes no line. The step owns the records, so they are read
        // while it still holds them.
        for (const ExpectedEvent* record : {byGroup, byValue}) {
            if (record->returnType == op::kSrvReadByGroupTypeInd)
                gattproc::OutputLine("Successfully received Discover All Primary Services Request.");
            else if (record->returnType == op::kSrvFindByTypeValueInd)
                gattproc::OutputLine("Successfully received Discover Primary Services by Service UUID Request.");
        }
    }
    return step.verdict();
}

// The uuid is used for the entry line only. The wait gets 0 in its place and relies on the tag.
int GattTestHelper::iutFindIncludedService(const char* text, uint16_t uuid) {
    ProcedureStep step(*this, "iutFindIncludedService", formatStdString("iutFindIncludedService, uuid = 0x%.4X", uuid));
    gattproc::OperatorPrompt prompt(m_Name);
    prompt.Close();
    prompt.Show(text);
    step.Expect(kModuleAtt, op::kSrvReadByTypeInd, nullptr, 0, kTagFindIncluded);
    step.Await();
    prompt.Close();
    return step.verdict();
}

int GattTestHelper::iutDiscoverCharacteristic(const char* text, uint16_t uuid) {
    ProcedureStep step(*this, "iutDiscoverCharacteristic",
                       formatStdString("iutDiscoverCharacteristic, uuid = 0x%.4X", uuid));
    gattproc::OperatorPrompt prompt(m_Name);
    prompt.Show(text);
    step.Expect(kModuleAtt, op::kSrvReadByTypeInd, nullptr, uuid);
    step.Await();
    prompt.CloseLogged();
    return step.verdict();
}

int GattTestHelper::iutDiscoverCharacteristicDescriptors(const char* text) {
    ProcedureStep step(*this, "iutDiscoverCharacteristicDescriptors", std::string(), EntryOnly());
    gattproc::OperatorPrompt prompt(m_Name);
    prompt.CloseLogged();
    prompt.Show(text);
    step.Expect(kModuleAtt, op::kSrvFindInfoInd, nullptr, 0, kTagFindInfo);
    step.Await();
    prompt.CloseLogged();
    if (step.verdict() == PASS)
        gattproc::OutputLine("Successfully received Discover all Characteristic Descriptors Request.");
    return step.verdict();
}

// Waits until the IUT writes the expected value to the handle; a write with another value is
// logged and waited past. With length 2 and value 0x0002, the octets 01 00 are reported as 0x0001
// and the loop goes on, then 02 00 ends it with PASS. One prompt stays open for all rounds.
int GattTestHelper::iutWriteToClientCharacteristicConfiguration(const char* text, uint16_t iConfigHandle, int length,
                                                                uint16_t value) {
    ProcedureStep step(*this, "iutWriteToClientCharacteristicConfiguration",
                       formatStdString("iutWriteToClientCharacteristicConfiguration, iConfigHandle = 0x%.4X, "
                                       "length = %d, value = 0x%.4X",
                                       iConfigHandle, length, value));
    gattproc::OutputLine(formatStdString("Wait for IUT to write with handle = 0x%.4X, length = %d, value = 0x%.4X.",
                                         iConfigHandle, length, value));
    gattproc::OperatorPrompt prompt(m_Name);
    prompt.Show(text);
    auto capture = std::make_unique<GATT_HandleOctValue>();
    // A verdict other than PASS ends the loop and is what the method returns, so a run of wrong
    // values finishes only when a wait fails.
    while (AwaitWrite(step, iConfigHandle, capture.get()) == PASS) {
        if (WriteMatches(*capture, length, value)) {
            gattproc::OutputLine(formatStdString("PASS: Successfully received Write Request with value = 0x%.4X.", value));
            break;
        }
        gattproc::OutputLine(formatStdString("Received Write Request with value = 0x%.4X, expect value = 0x%.4X.",
                                             WrittenValue(*capture), value));
    }
    prompt.CloseLogged();
    gattproc::OutputLine("Wait for IUT write to Client Configuration Characteristic Descriptor completed.");
    return step.verdict();
}

// Takes the expected writes in any order and removes each from the caller's list as it arrives;
// after a failed wait the list still holds those that did not come. With entries (0x0010, 1) and
// (0x0020, 2), a write of 02 00 to 0x0020 removes the second, and the prompt of the first is shown
// again.
int GattTestHelper::iutWriteToClientCharacteristicConfiguration(std::vector<ExpectedCccdWrite>& list) {
    ProcedureStep step(*this, "iutWriteToClientCharacteristicConfiguration",
                       formatStdString("iutWriteToClientCharacteristicConfiguration, Size = 0x%.2X",
                                       static_cast<unsigned>(list.size())));
    // Only a list that empties ends with the exit line.
    if (list.empty()) {
        step.EndWithoutExitLine();
        return NONE;
    }
    gattproc::OperatorPrompt prompt(m_Name);
    prompt.Show(list.front().prompt.c_str());
    auto capture = std::make_unique<GATT_HandleOctValue>();
    while (!list.empty()) {
        // Handle 0 accepts a write to any handle, since any entry left in the list may be served
        // next.
        if (AwaitWrite(step, 0, capture.get()) != PASS) {
            prompt.CloseLogged();
            step.EndWithoutExitLine();
            return step.verdict();
        }
        // The first matching entry is taken, so two equal entries need two writes. The length is
        // fixed at 2 octets.
        const auto match = std::find_if(list.begin(), list.end(), [&](const ExpectedCccdWrite& entry) {
            return entry.handle == capture->attributeHandle && WriteMatches(*capture, 2, entry.value);
        });
        // A write that fits no entry leaves the list and the open prompt as they are.
        if (match == list.end()) continue;
        // The line is written before the erase, which invalidates match.
        step.Line(kvlog::kDetail, "Successfully received Write Request to handle = 0x%.4X with value.", match->handle);
        list.erase(match);
        prompt.CloseLogged();
        if (!list.empty()) prompt.Show(list.front().prompt.c_str());
    }
    return PASS;
}

// Differs from the CCCD wait in its prompt: every round shows it anew, so the operator is asked
// again after each write with a wrong value.
int GattTestHelper::iutWriteToAlertNotificationControlPoint(const char* text, uint16_t handle, int length,
                                                            uint16_t value) {
    ProcedureStep step(*this, "iutWriteToAlertNotificationControlPoint",
                       formatStdString("iutWriteToAlertNotificationControlPoint, iConfigHandle = 0x%.4X, "
                                       "length = %d, value = 0x%.4X",
                                       handle, length, value));
    gattproc::OperatorPrompt prompt(m_Name);
    auto capture = std::make_unique<GATT_HandleOctValue>();
    for (;;) {
        prompt.Show(text);
        AwaitWrite(step, handle, capture.get());
        // Closed before the verdict and the value are judged, so the next round does not show a
        // second prompt on top of this one.
        prompt.CloseLogged();
        if (step.verdict() != PASS) break;
        if (WriteMatches(*capture, length, value)) {
            gattproc::OutputLine(formatStdString("Successfully received Write Request with value = 0x%.4X.", value));
            break;
        }
    }
    prompt.CloseLogged();
    return step.verdict();
}

// Waits for one notification (kind 1) or indication (kind 2) on the handle. Any other kind returns
// NONE before a prompt is shown or a wait begins.
int GattTestHelper::WaitForIndNtfy(const char* text, int style, uint16_t kind, uint16_t handle, void* result,
                                   uint32_t waitMs, uint8_t answerFlag) {
    ProcedureStep step(*this, "WaitForIndNtfy()");
    uint8_t opCode = 0;
    if (kind == kKindNotification) {
        opCode = op::kCltHandleValueNotification;
    } else if (kind == kKindIndication) {
        opCode = op::kCltHandleValueInd;
    } else {
        step.Line(kvlog::kDetail, "%s",
                  "WaitForIndNtfy(): Please pass in a valid parameter for Indication(0x0002) or "
                  "Notification(0x0001)");
        step.EndWithoutExitLine();
        return NONE;
    }
    gattproc::OperatorPrompt prompt(m_Name);
    // Without text no prompt is shown, and the close after the wait is skipped too, so a prompt
    // opened by the caller is left alone.
    const bool shown = text != nullptr && text[0] != '\0';
    if (shown) prompt.Show(text, style);
    // The answer flag is set on the record before Await, so that it is in place when the event
    // arrives.
    step.Expect(kModuleAtt, opCode, result, handle)->holdResponse = answerFlag;
    step.Await(waitMs == 0 ? step.TimeGuard() : waitMs);
    if (shown) prompt.Close();
    return step.verdict();
}

// Every verdict other than PASS becomes false; callers that need to tell them apart use the
// verdict form.
bool GattTestHelper::close_mmi_msg_box(const char* text) { return close_mmi_msg_box_verdict(text) == PASS; }

// Tries the MMI queue's own close first and returns PASS at once if that succeeds, with no step
// and no exit line. Otherwise it waits for the close event.
int GattTestHelper::close_mmi_msg_box_verdict(const char* text) {
    if (CmmiInterface::GetInstance(m_Name)->close_mmi_msg_box(text)) return PASS;
    // No entry line; the exit line, in the prompts' category, tells how the
    // wait for the close event ended.
    StepOptions options = gattproc::Quiet();
    options.category = gattproc::logcat::kPrompts;
    ProcedureStep step(*this, "close_mmi_msg_box", std::string(), options);
    step.ExpectPromptClosed();
    // Bounded by kCloseWaitMs instead of the time guard, so that a close event that never comes
    // does not hold the test case for the whole guard time.
    const int verdict = step.Await(kCloseWaitMs);
    step.SetExitText(verdict == PASS ? std::string("close_mmi_msg_box(text) - receive close event")
                                     : formatStdString("close_mmi_msg_box(text) - failed verdict = %d", verdict));
    return verdict;
}
