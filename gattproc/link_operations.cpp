// GattTestHelper: the tester's own link layer. Each request is one stack call
// followed by one awaited completion; the call's result is not examined, so
// a refused request shows as the wait's TIME_OUT.
#include <cstring>

#include "events/basic_pixit_context.h"
#include "events/event_results.h"
#include "gattdb/att_result_codes.h"
#include "gattproc/advertising_defaults.h"
#include "gattproc/chci_support.h"
#include "gattproc/gatt_test_helper.h"
#include "gattproc/procedure_step.h"
#include "platform/common/format_std_string.h"
#include "platform/os/clock.h"
#include "runtime/stack_interface.h"
#include "runtime/test_case_handler.h"

namespace {

namespace hop = ::stack::hci_op;
using gattproc::ProcedureStep;

constexpr uint8_t kNonConnectableUndirected = 3;
constexpr uint8_t kFilterPolicy = 2;
// LE counts connection intervals in units of 1.25 ms, in which 0x0032 (50) is 62.5 ms and 0x0046
// (70) is 87.5 ms.
constexpr uint16_t kConnectionIntervalMin = 0x0032;
constexpr uint16_t kConnectionIntervalMax = 0x0046;
constexpr uint8_t kAdTypeFlags = 0x01;
constexpr uint8_t kAdTypeShortName = 0x08;
constexpr std::size_t kMaxShortName = gattproc::kAdvDataOctets - 2;  // length and type octets
constexpr std::size_t kScanRecordCountOffset = 31;
constexpr uint16_t kPrivacyFlagUuid = 0x2A02;
// TestCaseHandler::Read copies up to MTU - 1 octets: room for the largest MTU.
constexpr std::size_t kPrivacyReadOctets = 514;
constexpr uint8_t kAddressTypeRandom = 1;
constexpr uint32_t kConfirmationPauseMs = 3000;

// A request whose result is not examined, then one awaited completion.
template <typename Request>
int RequestAndWait(GattTestHelper& helper, const char* name, uint8_t module, uint8_t opCode, Request request) {
    ProcedureStep step(helper, std::string(name) + "()");
    // The request runs here, before the function returns, so the callers' lambdas can capture
    // their arguments by reference.
    request(step.Stack());
    step.Expect(module, opCode);
    return step.Wait();
}

// Octet 5 is the most significant one, and its top two bits tell the kinds of random address
// apart, 01 marking a resolvable one. For example 0x5A & 0xC0 gives 0x40 and matches, while 0xC3 &
// 0xC0 gives 0xC0 and does not. Any address type other than random is rejected whatever its bits
// are.
bool IsResolvable(const AdvertisingReportItem& report) {
    return report.addressType == kAddressTypeRandom && (report.address[5] & 0xC0) == 0x40;
}

}  // namespace

int GattTestHelper::EnableScan(bool enable) {
    return RequestAndWait(*this, "EnableScan", kModuleHci, hop::kLeSetScanEnableComplete,
                          [&](CStackInterface* s) { s->HCI_leSetScanEnable(enable ? 1 : 0, 0); });
}

int GattTestHelper::EnableAdvertising(bool enable) {
    return RequestAndWait(*this, "EnableAdvertising", kModuleHci, hop::kLeSetAdvertiseEnableComplete,
                          [&](CStackInterface* s) { s->HCI_leSetAdvertiseEnable(enable ? 1 : 0); });
}

int GattTestHelper::SendConnectionRequest() {
    // Waits for the ATT confirmation rather than an HCI event, so PASS speaks for the ATT
    // connection and not just for the link below it.
    return RequestAndWait(*this, "SendConnectionRequest", kModuleAtt, ::stack::att_op::kConnectCfm,
                          [&](CStackInterface* s) {
                              s->ATT_ConnectReq(m_Context->GetBdAddrIut(),
                                                static_cast<uint8_t>(m_Context->GetPeerAddrType()),
                                                static_cast<uint8_t>(m_Context->GetOwnAddrType()),
                                                kConnectionIntervalMin, kConnectionIntervalMax, 0x0000);
                          });
}

// Uses the fixed non-connectable type and filter policy of this file. SetAdvertisingParaAndData()
// is the variant that takes both from the caller's parameters.
int GattTestHelper::SendHciLeSetAdvertisingParameters() {
    return RequestAndWait(*this, "SendHciLeSetAdvertisingParameters", kModuleHci,
                          hop::kLeSetAdvertisingParametersComplete, [&](CStackInterface* s) {
                              s->HCI_leSetAdvertisingParameters(gattproc::kAdvertisingIntervalMin,
                                                                gattproc::kAdvertisingIntervalMax,
                                                                kNonConnectableUndirected, 0, 0,
                                                                m_Context->GetBdAddrIut(), gattproc::kAllChannels,
                                                                kFilterPolicy);
                          });
}

int GattTestHelper::SendHciLeSetAdvertisingData(uint8_t length, const uint8_t* data) {
    return RequestAndWait(*this, "SendHciLeSetAdvertisingData", kModuleHci, hop::kLeSetAdvertisingDataComplete,
                          [&](CStackInterface* s) { s->HCI_leSetAdvertisingData(length, data); });
}

int GattTestHelper::SendHciLeConnectionUpdateReq(uint16_t a, uint16_t b, uint16_t c, uint16_t d) {
    return RequestAndWait(*this, "SendHciLeConnectionUpdateReq", kModuleHci, hop::kLeConnectionUpdateComplete,
                          [&](CStackInterface* s) {
                              // Registered inside the request so that it precedes the update on
                              // every call, as in SendL2capConnectionUpdateReq().
                              s->RVK_register_L2CAP_LE();
                              s->HCI_leConnectionUpdate(a, b, c, d, 0, 0);
                          });
}

int GattTestHelper::SendHciDisconnectReq(uint8_t reason) {
    return RequestAndWait(*this, "SendHciDisconnectReq", kModuleHci, hop::kDisconnectionComplete,
                          [&](CStackInterface* s) { s->HCI_disconnect(reason); });
}

int GattTestHelper::SetAdvertisingParaAndData(AdvertisingParameters* p, const char* shortName, uint16_t serviceUuid,
                                              const uint8_t* targetAddress) {
    if (p == nullptr) return gattproc::MissingPointer("SetAdvertisingParaAndData", "the parameters");
    const std::size_t nameLength = shortName == nullptr ? 0 : std::strlen(shortName);
    // At most 29 characters fit: 31 octets less the length and type octets. This check comes
    // before anything is written to p, so a name of 30 characters leaves the caller's parameters
    // as they were.
    if (nameLength > kMaxShortName) {
        gattproc::Log()->AppSetting_WriteVroLog(gattproc::logcat::kProcedures, kvlog::kError,
                                                "SetAdvertisingParaAndData - the short name has %d characters, at "
                                                "most %d fit; nothing is sent.",
                                                static_cast<int>(nameLength), static_cast<int>(kMaxShortName));
        return INCONC;
    }
    ProcedureStep step(*this, "SetAdvertisingParaAndData()");
    AttUuid uuid{};
    uuid.format = kUuidFormat16;
    uuid.gatt_uuid16.uuid16 = serviceUuid;
    const std::vector<AttUuid> uuids{uuid};
    const AdvertisingDataRecord record = ConfigAdvPacket(&uuids, nullptr, nullptr, targetAddress, nullptr, nullptr);
    // Copies 40 octets from advData on: 31 of data, the length, and 8 that land on
    // scanRspData[0..7]. The scan response must therefore be written after this copy, or its start
    // would be overwritten. The layout asserts beside AdvertisingParameters keep this arithmetic
    // true.
    std::memcpy(p->advData, record.data(), record.octets.size());  // advData, advDataLength and the 8 after

    if (shortName == nullptr) {
        p->scanRspDataLength = 0;
    } else {
        // The length octet counts the type octet and the name but not itself. For "ABC" it is 4,
        // followed by 0x08 and the three letters, and scanRspDataLength becomes 5. The result is
        // only stored in p; this method does not send it to the controller.
        p->scanRspData[0] = static_cast<uint8_t>(nameLength + 1);
        p->scanRspData[1] = kAdTypeShortName;
        std::memcpy(p->scanRspData + 2, shortName, nameLength);
        p->scanRspDataLength = static_cast<uint8_t>(nameLength + 2);
    }

    CStackInterface* stack = step.Stack();
    const uint8_t addressType = static_cast<uint8_t>(p->addrType);
    stack->HCI_leSetAdvertisingParameters(gattproc::kAdvertisingIntervalMin, gattproc::kAdvertisingIntervalMax,
                                          static_cast<uint8_t>(p->advType), addressType, addressType,
                                          m_Context->GetBdAddrIut(), gattproc::kAllChannels,
                                          static_cast<uint8_t>(p->advFilter));
    step.Expect(kModuleHci, hop::kLeSetAdvertisingParametersComplete);
    // The data is sent only once the parameters are confirmed. A PASS also released the first
    // expected event, so the second wait below looks for the data completion alone.
    if (step.Wait() != PASS) return step.verdict();

    // A complete Flags structure: the length 2 covers the type and value octets. With AdvDataFlags
    // = 6 the octets are 02 01 06.
    const uint8_t flags[3] = {0x02, kAdTypeFlags, static_cast<uint8_t>(p->AdvDataFlags)};
    if (p->advDataLength != 0) {
        // The builder leaves octets 0..2 free and counts them in its length, so the Flags go in
        // without moving other structures or changing advDataLength.
        std::memcpy(p->advData, flags, sizeof flags);
        stack->HCI_leSetAdvertisingData(p->advDataLength, p->advData);
    } else {
        stack->HCI_leSetAdvertisingData(sizeof flags, flags);
    }
    step.Expect(kModuleHci, hop::kLeSetAdvertisingDataComplete);
    return step.Wait();
}

int GattTestHelper::SetScanResponseData(const uint8_t* record) {
    if (record == nullptr) return gattproc::MissingPointer("SetScanResponseData", "the record");
    ProcedureStep step(*this, "SetScanResponseData()");
    // The record must be at least 32 octets long, because its count sits right after the 31 data
    // octets. scanRspData in AdvertisingParameters has this shape: it starts at offset 52 and its
    // length is at 83, which is 52 + 31.
    const uint8_t count = record[kScanRecordCountOffset];
    // An empty or oversized count gives FAIL, not INCONC, and nothing is sent. Counts from 1 to 31
    // pass.
    if (count == 0 || count > gattproc::kAdvDataOctets) {
        step.set_verdict(FAIL);
        return step.verdict();
    }
    step.Stack()->HCI_leSetScanResponseData(count, record);
    step.Expect(kModuleHci, hop::kLeSetScanResponseDataComplete);
    return step.Wait();
}

void GattTestHelper::SetPrivacyFlag() {
    gattproc::Log()->AppSetting_WriteVroLog(gattproc::logcat::kProcedures, kvlog::kEntry, "SetPrivacyFlag()");
    TestCaseHandler* handler = TestCaseHandler::GetInstance(m_Name);
    // Searches the whole handle range, 0x0001 to 0xFFFF, for the characteristic value.
    const uint16_t handle = handler->GetHandleByUuid16(0x0001, 0xFFFF, kPrivacyFlagUuid);
    uint16_t length = 0;
    uint8_t value[kPrivacyReadOctets] = {};
    const bool read = handler->Read(handle, &length, value, sizeof value) == QEL_ATT_RESULT_CODE_OK;
    // The flag is on only when the read succeeded, returned exactly one octet, that octet is 1,
    // and the context says the implementation uses resolvable random addresses. A failed read or a
    // longer value therefore switches it off, replacing any earlier setting.
    const bool on = read && length == 1 && value[0] == 1 && m_Context->GetIutUseResolvableRandomAddress();
    m_Context->SetPrivacyFlagOn(on);
    gattproc::Log()->AppSetting_WriteVroLog(gattproc::logcat::kProcedures, kvlog::kExit,
                                            "SetPrivacyFlag(), m_PrivacyFlagOn = %d", on ? 1 : 0);
}

int GattTestHelper::SendHciRawCmdReq(uintptr_t a, uintptr_t b) {
    ProcedureStep step(*this, "SendHciRawCmdReq()");
    // An accepted command gives NONE rather than PASS, since no completion is awaited here and the
    // outcome stays open. Callers must not treat NONE as a refusal; that is INCONC.
    step.set_verdict(step.Stack()->HCI_rawCmdReq(a, b) == 0 ? NONE : INCONC);
    return step.verdict();
}

uint8_t GattTestHelper::API_SEC_LE_Ignore_remote_security_request(bool enable) {
    const int flag = enable ? 1 : 0;
    gattproc::Log()->AppSetting_WriteVroLog(gattproc::logcat::kProcedures, kvlog::kEntry,
                                            "API_SEC_LE_Ignore_remote_security_request, enable = %d", flag);
    // The stack's own result is returned unchanged, so it is not a verdict and should not be
    // compared with PASS.
    const uint8_t result = CStackInterface::GetInstance(m_Name)->RVK_SEC_LE_Ignore_remote_security_request(
        static_cast<uint8_t>(flag));
    gattproc::Log()->AppSetting_WriteVroLog(gattproc::logcat::kProcedures, kvlog::kExit,
                                            "API_SEC_LE_Ignore_remote_security_request, enable = %d", flag);
    return result;
}

void GattTestHelper::SdapInquiry() {
    gattproc::Log()->AppSetting_WriteVroLog(gattproc::logcat::kProcedures, kvlog::kEntry, "SdapInquiry");
    const uint8_t filter[3] = {0, 0, 0};
    // Only starts the inquiry: the result is not examined and no event is awaited.
    CStackInterface::GetInstance(m_Name)->SDAP_EnumerateRemDevReq(4, 0, filter, 0);
    gattproc::Log()->AppSetting_WriteVroLog(gattproc::logcat::kProcedures, kvlog::kExit, "SdapInquiry");
}

int GattTestHelper::CollectAdvertisingReports(int count, std::vector<AdvertisingReportItem>* list) {
    const int enabled = EnableScan(true);
    if (enabled != PASS) return enabled;
    ProcedureStep step(*this, "CollectAdvertisingReports", "CollectAdvertisingReports()");
    // Counts reports, not devices: repeats are not dropped, so one advertiser may account for
    // several of them. With a count of 0 or less, scanning is just switched on and off again.
    for (int i = 0; i < count; ++i) {
        // A fresh expected event is needed on each pass because a PASS releases the previous one.
        // The list is handed over as the result buffer, so it must outlive the wait.
        step.Expect(kModuleHci, hop::kLeAdvertisingReport, list);
        if (step.Wait() != PASS) return step.verdict();
    }
    step.ReleaseRecords();
    return EnableScan(false);
}

bool GattTestHelper::FindIutAdvertisingReport(const std::vector<AdvertisingReportItem>* list, uint32_t* index) {
    if (list == nullptr) return false;
    TestCaseHandler* handler = TestCaseHandler::GetInstance(m_Name);
    const uint8_t* iut = m_Context->GetBdAddrIut();
    // Looks at no more than the first 65536 entries and stops at the first match. When none
    // matches, *index keeps its old value.
    for (std::size_t i = 0; i < list->size() && i <= 0xFFFF; ++i) {
        const AdvertisingReportItem& report = (*list)[i];
        // A resolvable address changes over time, so it cannot be compared with the stored one and
        // has to be resolved by the handler. Other addresses must equal the stored address octet
        // for octet; their type is not compared.
        const bool match = IsResolvable(report)
                               ? handler->resolvePrivateRandomAddressProcedure(report.address, nullptr)
                               : std::memcmp(report.address, iut, sizeof report.address) == 0;
        if (!match) continue;
        if (index != nullptr) *index = static_cast<uint32_t>(i);
        return true;
    }
    return false;
}

int GattTestHelper::leSetAdvertisingForConfirmation(bool prompt, const char* text) {
    ProcedureStep step(*this, "leSetAdvertisingForConfirmation", "leSetAdvertisingForConfirmation()");
    step.Stack()->HCI_leSetAdvertiseEnable(1);
    step.Expect(kModuleHci, hop::kLeSetAdvertiseEnableComplete);
    if (step.Wait() != PASS) return step.verdict();
    // Without a prompt the step ends here with PASS and advertising still on, so switching it off
    // is left to the caller.
    if (!prompt) return step.verdict();
    // Keeps advertising on for three seconds before the operator is asked.
    os::clock::Sleep(kConfirmationPauseMs);
    // The operator's answer replaces the PASS of the enable wait, and advertising is switched off
    // below only if that answer is PASS too.
    step.set_verdict(ShowPromptAndWait(text, 0, 0));
    if (step.verdict() != PASS) return step.verdict();
    step.Stack()->HCI_leSetAdvertiseEnable(0);
    step.Expect(kModuleHci, hop::kLeSetAdvertiseEnableComplete);
    return step.Wait();
}
