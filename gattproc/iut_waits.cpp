// GattTestHelper: waits for actions of the implementation under test behind
// an operator prompt. The ATT server handlers fill the records' captures;
// nothing here reads a PDU, and every judged value is read from a bounded
// capture within the length the handler stored.
#include <algorithm>
#include <memory>

#include "events/att_captures.h"
#include "events/basic_pixit_context.h"
#include "events/expected_event.h"
#include "gattproc/chci_support.h"
#include "gattproc/gatt_test_helper.h"
#include "gattproc/operator_prompt.h"
#include "stack/event_records.h"
#include "platform/common/format_std_string.h"
#include "runtime/mmi_interface.h"
#include "runtime/test_case_handler.h"
#include "valuetext/att_results.h"

namespace {

namespace op = ::stack::att_op;
using gattproc::Log;
using gattproc::logcat::kProcedures;

constexpr uint8_t kPromptClosedOp = 1;  // the MMI close event of a prompt
constexpr uint8_t kTagReadByGroupType = 0x34;
constexpr uint8_t kTagFindByTypeValue = 0x30;
constexpr uint8_t kTagFindIncluded = 0x31;
constexpr uint8_t kTagFindInfo = 0x32;
constexpr uint32_t kCloseWaitMs = 2000;
constexpr uint32_t kKindNotification = 1;
constexpr uint32_t kKindIndication = 2;

void Entry(const std::string& text) { Log()->AppSetting_WriteVroLog(kProcedures, kvlog::kEntry, "%s", text); }
void Exit(const char* text) { Log()->AppSetting_WriteVroLog(kProcedures, kvlog::kExit, "%s", text); }

// The value the IUT wrote, judged on the octets it sent.
bool WriteMatches(const GATT_HandleOctValue& capture, int length, uint16_t value) {
    if (capture.length != length) return false;
    if (length == 1) return capture.value[0] == (value & 0xFF);
    if (capture.length < 2) return false;
    return (capture.value[0] | (capture.value[1] << 8)) == value;
}

uint16_t WrittenValue(const GATT_HandleOctValue& capture) {
    if (capture.length >= 2) return static_cast<uint16_t>(capture.value[0] | (capture.value[1] << 8));
    return capture.length == 1 ? capture.value[0] : 0;
}

// One wait for a write to handle (0: any) into the capture, zeroed first.
int WaitForWrite(TestCaseHandler* handler, uint32_t timeGuard, uint16_t handle, GATT_HandleOctValue* capture) {
    *capture = GATT_HandleOctValue{};
    OwnedExpectedEvents records;
    ExpectedEvent* record = records.Add(kModuleAtt, op::kSrvWriteInd, op::kSrvWriteInd, capture, sizeof *capture);
    record->expectedHandle = handle;
    return handler->waitForEvent(records.list(), timeGuard);
}

}  // namespace

int GattTestHelper::ShowPromptAndWait(const char* text, int style, uint32_t waitMs) {
    gattproc::OperatorPrompt prompt(m_Name);
    prompt.Close();
    prompt.Show(text, style);
    OwnedExpectedEvents records;
    records.Add(kModuleMmi, kPromptClosedOp, kPromptClosedOp);
    const int verdict = m_TestCaseHandler->waitForEvent(records.list(), waitMs == 0 ? m_Context->TimeGuardWaitMs() : waitMs);
    // A prompt nobody closed is not left open.
    if (waitMs != 0 || verdict != PASS) prompt.Close();
    return verdict;
}

int GattTestHelper::promptIutToDeleteLTK(const char* text) {
    Entry("promptIutToDeleteLTK");
    const int verdict = ShowPromptAndWait(text, 0, 0);
    Exit("promptIutToDeleteLTK");
    return verdict;
}

int GattTestHelper::iutDiscoverPrimaryService(const char* text, uint16_t uuid) {
    Entry(formatStdString("iutDiscoverPrimaryService, uuid = 0x%.4X", uuid));
    gattproc::OperatorPrompt prompt(m_Name);
    prompt.CloseLogged();
    prompt.Show(text);
    OwnedExpectedEvents records;
    ExpectedEvent* byGroup = records.Add(kModuleAtt, op::kSrvReadByGroupTypeInd, kTagReadByGroupType);
    ExpectedEvent* byValue = records.Add(kModuleAtt, op::kSrvFindByTypeValueInd, kTagFindByTypeValue);
    byValue->expectedHandle = uuid;
    const int verdict = m_TestCaseHandler->waitForEvent(records.list(), m_Context->TimeGuardWaitMs());
    prompt.CloseLogged();
    if (verdict == PASS) {
        for (const ExpectedEvent* record : {byGroup, byValue}) {
            if (record->returnType == op::kSrvReadByGroupTypeInd)
                gattproc::OutputLine("Successfully received Discover All Primary Services Request.");
            else if (record->returnType == op::kSrvFindByTypeValueInd)
                gattproc::OutputLine("Successfully received Discover Primary Services by Service UUID Request.");
        }
    }
    Exit("iutDiscoverPrimaryService");
    return verdict;
}

int GattTestHelper::iutFindIncludedService(const char* text, uint16_t uuid) {
    Entry(formatStdString("iutFindIncludedService, uuid = 0x%.4X", uuid));
    gattproc::OperatorPrompt prompt(m_Name);
    prompt.Close();
    prompt.Show(text);
    OwnedExpectedEvents records;
    records.Add(kModuleAtt, op::kSrvReadByTypeInd, kTagFindIncluded);
    const int verdict = m_TestCaseHandler->waitForEvent(records.list(), m_Context->TimeGuardWaitMs());
    prompt.Close();
    Exit("iutFindIncludedService");
    return verdict;
}

int GattTestHelper::iutDiscoverCharacteristic(const char* text, uint16_t uuid) {
    Entry(formatStdString("iutDiscoverCharacteristic, uuid = 0x%.4X", uuid));
    gattproc::OperatorPrompt prompt(m_Name);
    prompt.Show(text);
    OwnedExpectedEvents records;
    records.Add(kModuleAtt, op::kSrvReadByTypeInd, op::kSrvReadByTypeInd)->expectedHandle = uuid;
    const int verdict = m_TestCaseHandler->waitForEvent(records.list(), m_Context->TimeGuardWaitMs());
    prompt.CloseLogged();
    Exit("iutDiscoverCharacteristic");
    return verdict;
}

int GattTestHelper::iutDiscoverCharacteristicDescriptors(const char* text) {
    Entry("iutDiscoverCharacteristicDescriptors");
    gattproc::OperatorPrompt prompt(m_Name);
    prompt.CloseLogged();
    prompt.Show(text);
    OwnedExpectedEvents records;
    records.Add(kModuleAtt, op::kSrvFindInfoInd, kTagFindInfo);
    const int verdict = m_TestCaseHandler->waitForEvent(records.list(), m_Context->TimeGuardWaitMs());
    prompt.CloseLogged();
    if (verdict == PASS)
        gattproc::OutputLine("Successfully received Discover all Characteristic Descriptors Request.");
    return verdict;
}

int GattTestHelper::iutWriteToClientCharacteristicConfiguration(const char* text, uint16_t iConfigHandle, int length,
                                                                uint16_t value) {
    Entry(formatStdString("iutWriteToClientCharacteristicConfiguration, iConfigHandle = 0x%.4X, length = %d, "
                          "value = 0x%.4X",
                          iConfigHandle, length, value));
    gattproc::OutputLine(formatStdString("Wait for IUT to write with handle = 0x%.4X, length = %d, value = 0x%.4X.",
                                         iConfigHandle, length, value));
    gattproc::OperatorPrompt prompt(m_Name);
    prompt.Show(text);
    auto capture = std::make_unique<GATT_HandleOctValue>();
    int verdict = NONE;
    for (;;) {
        verdict = WaitForWrite(m_TestCaseHandler, m_Context->TimeGuardWaitMs(), iConfigHandle, capture.get());
        if (verdict != PASS) break;
        if (WriteMatches(*capture, length, value)) {
            gattproc::OutputLine(formatStdString("PASS: Successfully received Write Request with value = 0x%.4X.", value));
            break;
        }
        gattproc::OutputLine(formatStdString("Received Write Request with value = 0x%.4X, expect value = 0x%.4X.",
                                             WrittenValue(*capture), value));
    }
    prompt.CloseLogged();
    gattproc::OutputLine("Wait for IUT write to Client Configuration Characteristic Descriptor completed.");
    Exit("iutWriteToClientCharacteristicConfiguration");
    return verdict;
}

int GattTestHelper::iutWriteToClientCharacteristicConfiguration(std::vector<ExpectedCccdWrite>& list) {
    Entry(formatStdString("iutWriteToClientCharacteristicConfiguration, Size = 0x%.2X",
                          static_cast<unsigned>(list.size())));
    if (list.empty()) return NONE;
    gattproc::OperatorPrompt prompt(m_Name);
    prompt.Show(list.front().prompt.c_str());
    auto capture = std::make_unique<GATT_HandleOctValue>();
    while (!list.empty()) {
        const int verdict = WaitForWrite(m_TestCaseHandler, m_Context->TimeGuardWaitMs(), 0, capture.get());
        if (verdict != PASS) {
            prompt.CloseLogged();
            return verdict;
        }
        const auto match = std::find_if(list.begin(), list.end(), [&](const ExpectedCccdWrite& entry) {
            return entry.handle == capture->attributeHandle && WriteMatches(*capture, 2, entry.value);
        });
        if (match == list.end()) continue;
        Log()->AppSetting_WriteVroLog(kProcedures, kvlog::kDetail,
                                      "Successfully received Write Request to handle = 0x%.4X with value.",
                                      match->handle);
        list.erase(match);
        prompt.CloseLogged();
        if (!list.empty()) prompt.Show(list.front().prompt.c_str());
    }
    Exit("iutWriteToClientCharacteristicConfiguration");
    return PASS;
}

int GattTestHelper::iutWriteToAlertNotificationControlPoint(const char* text, uint16_t handle, int length,
                                                            uint16_t value) {
    Entry(formatStdString("iutWriteToAlertNotificationControlPoint, iConfigHandle = 0x%.4X, length = %d, "
                          "value = 0x%.4X",
                          handle, length, value));
    gattproc::OperatorPrompt prompt(m_Name);
    auto capture = std::make_unique<GATT_HandleOctValue>();
    int verdict = NONE;
    for (;;) {
        prompt.Show(text);
        verdict = WaitForWrite(m_TestCaseHandler, m_Context->TimeGuardWaitMs(), handle, capture.get());
        prompt.CloseLogged();
        if (verdict != PASS) break;
        if (WriteMatches(*capture, length, value)) {
            gattproc::OutputLine(formatStdString("Successfully received Write Request with value = 0x%.4X.", value));
            break;
        }
    }
    prompt.CloseLogged();
    Exit("iutWriteToAlertNotificationControlPoint");
    return verdict;
}

int GattTestHelper::WaitForIndNtfy(const char* text, int style, uint16_t kind, uint16_t handle, void* result,
                                   uint32_t waitMs, uint8_t answerFlag) {
    Entry("WaitForIndNtfy()");
    uint8_t opCode = 0;
    if (kind == kKindNotification) {
        opCode = op::kCltHandleValueNotification;
    } else if (kind == kKindIndication) {
        opCode = op::kCltHandleValueInd;
    } else {
        Log()->AppSetting_WriteVroLog(kProcedures, kvlog::kDetail,
                                      "WaitForIndNtfy(): Please pass in a valid parameter for Indication(0x0002) or "
                                      "Notification(0x0001)");
        return NONE;
    }
    gattproc::OperatorPrompt prompt(m_Name);
    const bool shown = text != nullptr && text[0] != '\0';
    if (shown) prompt.Show(text, style);
    OwnedExpectedEvents records;
    ExpectedEvent* record = records.Add(kModuleAtt, opCode, opCode, result);
    record->expectedHandle = handle;
    record->holdResponse = answerFlag;
    const int verdict = m_TestCaseHandler->waitForEvent(records.list(), waitMs == 0 ? m_Context->TimeGuardWaitMs() : waitMs);
    if (shown) prompt.Close();
    Exit("WaitForIndNtfy()");
    return verdict;
}

bool GattTestHelper::close_mmi_msg_box(const char* text) { return close_mmi_msg_box_verdict(text) == PASS; }

int GattTestHelper::close_mmi_msg_box_verdict(const char* text) {
    if (CmmiInterface::GetInstance(m_Name)->close_mmi_msg_box(text)) return PASS;
    OwnedExpectedEvents records;
    records.Add(kModuleMmi, kPromptClosedOp, kPromptClosedOp);
    const int verdict = m_TestCaseHandler->waitForEvent(records.list(), kCloseWaitMs);
    if (verdict == PASS) {
        Log()->AppSetting_WriteVroLog(gattproc::logcat::kPrompts, kvlog::kExit,
                                      "close_mmi_msg_box(text) - receive close event");
        return PASS;
    }
    Log()->AppSetting_WriteVroLog(gattproc::logcat::kPrompts, kvlog::kExit,
                                  "close_mmi_msg_box(text) - failed verdict = %d", verdict);
    return verdict;
}
