// GattTestHelper: service discovery in the IUT's SDP server. One search for
// the service class, then the browse group list and the protocol descriptor
// list of the first record found, each confirmed; the two forms differ in
// order and in the confirmation of the protocol descriptor list.
#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include "events/basic_pixit_context.h"
#include "gattproc/chci_support.h"
#include "gattproc/gatt_test_helper.h"
#include "gattproc/procedure_step.h"
#include "gattproc/sdp_attribute_ids.h"
#include "platform/common/format_std_string.h"
#include "runtime/stack_interface.h"

namespace {

using gattproc::Log;
using gattproc::logcat::kProcedures;
using gattproc::logcat::kSdap;
using gattproc::logcat::kSdpDiscovery;

// Finds a service in the IUT's SDP server and fetches two attribute lists of its record. Both
// ServiceDiscoveryRequest overloads go through DiscoverService, which registers the tester's SDP
// records anew, searches for the class UUID, turns the received octets into a record handle and
// then runs three stages in an order set by the overload. RequestAttributes fills one shared
// buffer, and a confirm method judges it before the next request overwrites it. The first verdict
// other than PASS ends the run.
constexpr uint8_t kRequestArgument = 1;
// Sizes the id list and the search pattern and is also sent as their length, so the array and the
// stated length stay equal.
constexpr uint32_t kListLength = 5;

// What the requests carry besides the record handle.
struct Request {
    uint8_t address[6];
    uint8_t passThrough1;
    uint8_t passThrough2;
    uint32_t passThrough3;
    uint16_t searchArgument;
    uint16_t attributeArgument;
};

enum class Stage { kBrowseGroupList, kRecordHandle, kProtocolDescriptorList };

// Here the browse group list is requested before the handle is tested, so a zero handle still goes
// out in that one request; kSilentOrder tests first and sends no attribute request for it.
constexpr std::array<Stage, 3> kPromptingOrder = {Stage::kBrowseGroupList, Stage::kRecordHandle,
                                                  Stage::kProtocolDescriptorList};
constexpr std::array<Stage, 3> kSilentOrder = {Stage::kRecordHandle, Stage::kProtocolDescriptorList,
                                               Stage::kBrowseGroupList};

// The id follows a fixed head, high octet first: 0x0004 gives 35 03 09 00 04, where 03 counts the
// octets after it.
std::array<uint8_t, kListLength> IdList(uint16_t id) {
    return {0x35, 0x03, 0x09, static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id)};
}

// One attribute request for the record into a wholly zeroed buffer; the
// wait's verdict. The received octets are logged, at most 50 of them.
int RequestAttributes(gattproc::ProcedureStep& step, const Request& request, uint32_t handle, uint16_t id,
                      const char* logFormat, SdpAttributeResponseBuffer* buffer) {
    *buffer = SdpAttributeResponseBuffer{};
    const std::array<uint8_t, kListLength> ids = IdList(id);
    step.Stack()->SDAP_serviceAttributeReq(kRequestArgument, request.address, request.passThrough1,
                                           request.passThrough2, request.passThrough3, handle, ids.data(),
                                           request.attributeArgument, kListLength);
    step.Expect(kModuleSdap, ::stack::sdap_op::kServiceAttributeRsp, buffer);
    const int verdict = step.Wait();
    if (verdict != PASS) return verdict;
    // The length arrives with the response, so it is held to the size of the data array as well as
    // to the log limit before it bounds the loop.
    const std::size_t logged =
        std::min<std::size_t>({buffer->length, gattproc::kSdpValueLogOctets, kSdpAttributeDataSize});
    for (std::size_t i = 0; i < logged; ++i)
        step.Line(kvlog::kDetail, logFormat, static_cast<int>(i), buffer->data[i]);
    return PASS;
}

int DiscoverService(GattTestHelper& helper, const char* prompt, bool prompting, uint16_t uuid,
                    std::vector<SdpServiceHandleRange>* ranges, uint8_t security, uint8_t passThrough1,
                    uint8_t passThrough2, uint32_t passThrough3, uint16_t searchArgument,
                    uint16_t attributeArgument) {
    gattproc::ProcedureStep step(helper, "ServiceDiscoveryRequest");
    CStackInterface* stack = step.Stack();
    // The old registration is dropped before the new one is made with the caller's security value.
    // Both return values are only logged; discovery goes on whatever they are.
    Log()->AppSetting_WriteVroLog(kSdap, kvlog::kDetail, "unregisterSDPRecords = %d",
                                  stack->SDAP_unregisterSDPRecordsSecurity());
    Log()->AppSetting_WriteVroLog(kSdap, kvlog::kDetail, "registerSDPRecords = %d",
                                  stack->SDAP_registerSDPRecodsSecurity(security));
    Request request{};
    std::memcpy(request.address, helper.GetContext()->GetBdAddrIut(), sizeof request.address);
    request.passThrough1 = passThrough1;
    request.passThrough2 = passThrough2;
    request.passThrough3 = passThrough3;
    request.searchArgument = searchArgument;
    request.attributeArgument = attributeArgument;

    // The first record handle, zeroed first: an empty handle list reads as
    // no record.
    std::array<uint8_t, gattproc::kSdpRecordHandleOctets> found{};
    // Laid out like IdList but with 0x19, the header for a UUID: 0x1801 gives 35 03 19 18 01.
    const std::array<uint8_t, kListLength> pattern = {0x35, 0x03, 0x19, static_cast<uint8_t>(uuid >> 8),
                                                      static_cast<uint8_t>(uuid)};
    stack->SDAP_serviceSearchReq(kRequestArgument, request.address, passThrough1, passThrough2, passThrough3,
                                 pattern.data(), searchArgument, kListLength);
    step.Expect(kModuleSdap, ::stack::sdap_op::kServiceSearchRsp, found.data());
    if (step.Wait() != PASS) return step.verdict();
    // This first line shows the octets in the host's order, the second the handle read high octet
    // first. Received 00 01 00 02 is logged as 0x02000100 on a little-endian host, then as
    // 0x00010002, and only the latter is used in requests.
    uint32_t asReceived = 0;
    std::memcpy(&asReceived, found.data(), sizeof asReceived);
    step.Line(kvlog::kDetail, "attributeHandle = 0x%.8X", asReceived);
    const uint32_t handle = helper.reverseByteOrder32(found.data());
    step.Line(kvlog::kDetail, "attributeHandle = 0x%.8X", handle);

    // One buffer serves both attribute stages; RequestAttributes clears it each time, so the
    // second list cannot show octets of the first.
    auto buffer = std::make_unique<SdpAttributeResponseBuffer>();
    for (Stage stage : prompting ? kPromptingOrder : kSilentOrder) {
        int verdict = NONE;
        switch (stage) {
            case Stage::kRecordHandle:
                // The continue belongs to the loop, not the switch: a non-zero handle moves
                // straight to the next stage and leaves the step's verdict untouched, while a zero
                // one goes on to record FAIL.
                if (handle != 0) continue;
                Log()->AppSetting_WriteVroLog(kSdpDiscovery, kvlog::kError, "IUT returned no service record for 0x%.4X.",
                                              uuid);
                gattproc::OutputLine(formatStdString("Fail: IUT returned no service record for 0x%.4X.", uuid));
                verdict = FAIL;
                break;
            case Stage::kBrowseGroupList:
                verdict = RequestAttributes(step, request, handle, gattproc::kBrowseGroupListId,
                                            "wait->pValueStructure2[%d] = 0x%.2X", buffer.get());
                if (verdict == PASS) verdict = helper.confirmBrowseGroupList(buffer.get());
                break;
            case Stage::kProtocolDescriptorList:
                verdict = RequestAttributes(step, request, handle, gattproc::kProtocolDescriptorListId,
                                            "wait->pValueStructure1[%d] = 0x%.2X", buffer.get());
                // A range may be appended to the list although the result is FAIL: when the ATT
                // part matches but the L2CAP part does not, or, in the silent order, when the
                // browse group list fails afterwards. Callers must go by the verdict, not by the
                // list.
                if (verdict == PASS)
                    verdict = prompting ? helper.confirmProtocolDescriptorList(prompt, uuid, buffer.get(), ranges)
                                        : helper.confirmProtocolDescriptorList_noMMI(uuid, buffer.get(), ranges);
                break;
        }
        step.set_verdict(verdict);
        if (verdict != PASS) return verdict;
    }
    gattproc::OutputLine("Service Discovery Request completed successfully.");
    return step.verdict();
}

}  // namespace

// The operator has to confirm the found range before the protocol descriptor list can pass; a null
// prompt counts as empty text.
int GattTestHelper::ServiceDiscoveryRequest(const char* prompt, uint16_t uuid,
                                            std::vector<SdpServiceHandleRange>* ranges, uint8_t security,
                                            uint8_t passThrough1, uint8_t passThrough2, uint32_t passThrough3,
                                            uint16_t searchArgument, uint16_t attributeArgument) {
    return DiscoverService(*this, prompt, true, uuid, ranges, security, passThrough1, passThrough2, passThrough3,
                           searchArgument, attributeArgument);
}

int GattTestHelper::ServiceDiscoveryRequest(uint16_t uuid, std::vector<SdpServiceHandleRange>* ranges,
                                            uint8_t security, uint8_t passThrough1, uint8_t passThrough2,
                                            uint32_t passThrough3, uint16_t searchArgument,
                                            uint16_t attributeArgument) {
    return DiscoverService(*this, nullptr, false, uuid, ranges, security, passThrough1, passThrough2, passThrough3,
                           searchArgument, attributeArgument);
}

// A null pointer gives 0, the value DiscoverService takes as no record; otherwise four octets must
// be readable. Each of the upper octets is widened to 32 unsigned bits before its shift, because
// 0x80 or more shifted by 24 would not fit a signed int.
uint32_t GattTestHelper::reverseByteOrder32(const uint8_t* p) {
    Log()->AppSetting_WriteVroLog(kProcedures, kvlog::kEntry, "%s", "reverseByteOrder32");
    uint32_t handle = 0;
    if (p != nullptr)
        handle = static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
                 static_cast<uint32_t>(p[2]) << 8 | p[3];
    Log()->AppSetting_WriteVroLog(kProcedures, kvlog::kDetail, "returnHandle = 0x%.8X", handle);
    Log()->AppSetting_WriteVroLog(kProcedures, kvlog::kExit, "%s", "reverseByteOrder32");
    return handle;
}
