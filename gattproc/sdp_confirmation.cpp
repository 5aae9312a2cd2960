// GattTestHelper: the confirmations of the attribute lists read from the
// IUT's SDP server. The lists are the IUT's data: a value is read only
// within the octets the list holds after the value's start, and a value too
// short for the expected layout is judged "not set".
#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "events/basic_pixit_context.h"
#include "events/expected_event.h"
#include "gattproc/chci_support.h"
#include "gattproc/gatt_test_helper.h"
#include "gattproc/procedure_step.h"
#include "gattproc/sdp_attribute_ids.h"
#include "platform/common/format_std_string.h"
#include "runtime/mmi_interface.h"
#include "runtime/stack_interface.h"
#include "runtime/test_case_handler.h"

namespace {

using gattproc::Log;
using gattproc::OutputLine;
using gattproc::logcat::kProcedures;

constexpr uint32_t kPromptStyle = 3;
constexpr std::size_t kPromptBufferSize = 512;

constexpr std::array<uint8_t, 5> kBrowseGroupList = {0x35, 0x03, 0x19, 0x10, 0x02};
constexpr std::array<uint8_t, 10> kL2capPart = {0x35, 0x13, 0x35, 0x06, 0x19, 0x01, 0x00, 0x09, 0x00, 0x1F};
constexpr std::array<uint8_t, 6> kAttPart = {0x35, 0x09, 0x19, 0x00, 0x07, 0x09};
constexpr std::size_t kAttPartOffset = 10;
constexpr std::size_t kEndHandleHeaderOffset = 18;
constexpr uint8_t kUint16Header = 0x09;
constexpr std::size_t kStartHandleOffset = 16;
constexpr std::size_t kEndHandleOffset = 19;
constexpr std::size_t kProtocolDescriptorListSize = 21;

// An attribute's value in a received list: where it starts and how many
// octets of it can be read. area is the zeroed area the value pointer is set
// to before the lookup (a stack may copy the value there).
struct ListValue {
    std::array<uint8_t, gattproc::kSdpValueLogOctets> area{};
    const uint8_t* octets = nullptr;
    std::size_t available = 0;
};

// The stack's lookup of the attribute, with the octets available after the
// value pointer: the list's length minus the value's offset in the list, or
// the area's size when the pointer stayed on the area. A pointer anywhere
// else has nothing readable.
bool FindAttribute(CStackInterface* stack, const SdpAttributeResponseBuffer& buffer, uint16_t id, ListValue* out) {
    const uint8_t* value = out->area.data();
    const std::size_t length = std::min<std::size_t>(buffer.length, kSdpAttributeDataSize);
    if (!stack->GetAttributeValue(static_cast<uint16_t>(length), buffer.data, id, &value)) return false;
    if (value != nullptr && value >= buffer.data && value < buffer.data + length) {
        out->octets = value;
        out->available = length - static_cast<std::size_t>(value - buffer.data);
    } else if (value == out->area.data()) {
        out->octets = value;
        out->available = out->area.size();
    }
    return true;
}

template <std::size_t N>
bool Matches(const ListValue& value, std::size_t offset, const std::array<uint8_t, N>& expected) {
    return value.octets != nullptr && offset + N <= value.available &&
           std::memcmp(value.octets + offset, expected.data(), N) == 0;
}

// The value's octets, only those available and at most the logged count.
void LogOctets(const char* format, const ListValue& value) {
    const std::size_t count = std::min(value.available, gattproc::kSdpValueLogOctets);
    for (std::size_t i = 0; i < count; ++i)
        Log()->AppSetting_WriteVroLog(kProcedures, kvlog::kDetail, format, static_cast<int>(i), value.octets[i]);
}

// A detail line that also goes to the output window.
void LogAndShow(const char* text) {
    Log()->AppSetting_WriteVroLog(kProcedures, kvlog::kDetail, "%s", text);
    OutputLine(text);
}

// The prompt with the found range; the caller's text is shortened when the
// whole would not fit the prompt buffer, so the range lines always show.
std::string RangePrompt(const char* text, uint16_t uuid, const uint8_t* value) {
    const std::string range = formatStdString("0x%.4X.\n\nStart Handle = 0x%.2X%.2X\nEnd Handle = 0x%.2X%.2X\n", uuid,
                                              value[kStartHandleOffset], value[kStartHandleOffset + 1],
                                              value[kEndHandleOffset], value[kEndHandleOffset + 1]);
    std::string caller = text != nullptr ? text : "";
    const std::size_t room = kPromptBufferSize - 1 - range.size();
    if (caller.size() > room) caller.resize(room);
    return caller + range;
}

}  // namespace

int GattTestHelper::confirmBrowseGroupList(SdpAttributeResponseBuffer* buffer) {
    Log()->AppSetting_WriteVroLog(kProcedures, kvlog::kEntry, "%s", "confirmBrowseGroupList");
    int verdict = NONE;
    ListValue value;
    if (buffer == nullptr) {
        verdict = gattproc::MissingPointer("confirmBrowseGroupList", "the attribute response buffer");
    } else if (!FindAttribute(CStackInterface::GetInstance(m_Name), *buffer, gattproc::kBrowseGroupListId, &value)) {
        LogAndShow("Browse Group List was not found.");
        verdict = FAIL;
    } else {
        LogOctets("browseGroupListAttribute[%d] = 0x%.2X", value);
        LogAndShow("Confirmed Browse Group List Attribute.");
        if (Matches(value, 0, kBrowseGroupList)) {
            LogAndShow("Browse Group List Attribute confirmed to be of type UUID with value 0x1002.");
            verdict = PASS;
        } else {
            LogAndShow("Browse Group List Attribute was not set to be of type UUID with value 0x1002.");
            verdict = FAIL;
        }
    }
    Log()->AppSetting_WriteVroLog(kProcedures, kvlog::kExit, "%s", "confirmBrowseGroupList");
    return verdict;
}

namespace {

// Both forms of the protocol descriptor list confirmation; the prompting
// form asks the operator to confirm the range before it passes.
int ConfirmProtocolDescriptors(GattTestHelper& helper, const char* name, bool prompting, const char* prompt,
                               uint16_t uuid, SdpAttributeResponseBuffer* buffer,
                               std::vector<SdpServiceHandleRange>* ranges) {
    if (buffer == nullptr) return gattproc::MissingPointer(name, "the attribute response buffer");
    ListValue value;
    if (!FindAttribute(CStackInterface::GetInstance(helper.GetName()), *buffer, gattproc::kProtocolDescriptorListId,
                       &value)) {
        LogAndShow("Protocol Descriptor List was not found.");
        return FAIL;
    }
    LogOctets("protocolDescriptorListAttribute[%d] = 0x%.2X", value);
    LogAndShow("Confirmed Protocol Descriptor List Attribute.");

    int verdict = NONE;
    if (Matches(value, 0, kL2capPart)) {
        LogAndShow("Protocol Descriptor List Attribute confirmed to be of type UUID = L2CAP (0x0100) with value PSM = "
                   "0x001F.");
    } else {
        LogAndShow("Protocol Descriptor List Attribute was not set to be of type UUID = L2CAP (0x0100) with value PSM "
                   "= 0x001F.");
        verdict = FAIL;
    }
    // The ATT part, and the whole value with both handles, must be there.
    if (value.available < kProtocolDescriptorListSize || !Matches(value, kAttPartOffset, kAttPart) ||
        value.octets[kEndHandleHeaderOffset] != kUint16Header) {
        LogAndShow("Protocol Descriptor List Attribute was not set to be of type UUID = ATT (0x0007) with start/end "
                   "handles.");
        return FAIL;
    }

    if (prompting) {
        const std::string text = RangePrompt(prompt, uuid, value.octets);
        CmmiInterface* mmi = CmmiInterface::GetInstance(helper.GetName());
        if (!mmi->close_mmi_msg_box())
            Log()->AppSetting_WriteVroLog(kProcedures, kvlog::kError, "%s", "close_mmi_msg_box failed.");
        mmi->send_message_box_request(text, kPromptStyle);
        gattproc::ProcedureStep step(helper, "ConfirmProtocolDescriptors", std::string(), gattproc::Quiet());
        step.ExpectPromptClosed();
        const int answer = step.Await();
        if (answer != PASS) {
            // A prompt that nobody answered is not left open.
            mmi->close_mmi_msg_box();
            return answer;
        }
    }

    LogAndShow("Protocol Descriptor List Attribute confirmed to be of type UUID = ATT (0x0007) with start/end handles.");
    if (verdict != FAIL) verdict = PASS;
    if (ranges != nullptr) {
        const SdpServiceHandleRange range{
            uuid,
            static_cast<uint16_t>(value.octets[kStartHandleOffset] << 8 | value.octets[kStartHandleOffset + 1]),
            static_cast<uint16_t>(value.octets[kEndHandleOffset] << 8 | value.octets[kEndHandleOffset + 1])};
        ranges->push_back(range);
        Log()->AppSetting_WriteVroLog(kProcedures, kvlog::kDetail,
                                      "serviceClassUUID = '%.4X', startHandle = 0x%.4X, endHandle = 0x%.4X",
                                      range.serviceClassUUID, range.startHandle, range.endHandle);
    }
    return verdict;
}

}  // namespace

int GattTestHelper::confirmProtocolDescriptorList(const char* prompt, uint16_t uuid, SdpAttributeResponseBuffer* buffer,
                                                  std::vector<SdpServiceHandleRange>* ranges) {
    static constexpr const char* kName = "confirmProtocolDescriptorList";
    Log()->AppSetting_WriteVroLog(kProcedures, kvlog::kEntry, "%s", kName);
    const int verdict = ConfirmProtocolDescriptors(*this, kName, true, prompt, uuid, buffer, ranges);
    Log()->AppSetting_WriteVroLog(kProcedures, kvlog::kExit, "%s", kName);
    return verdict;
}

int GattTestHelper::confirmProtocolDescriptorList_noMMI(uint16_t uuid, SdpAttributeResponseBuffer* buffer,
                                                        std::vector<SdpServiceHandleRange>* ranges) {
    static constexpr const char* kName = "confirmProtocolDescriptorList_noMMI";
    Log()->AppSetting_WriteVroLog(kProcedures, kvlog::kEntry, "%s", kName);
    const int verdict = ConfirmProtocolDescriptors(*this, kName, false, nullptr, uuid, buffer, ranges);
    Log()->AppSetting_WriteVroLog(kProcedures, kvlog::kExit, "%s", kName);
    return verdict;
}
