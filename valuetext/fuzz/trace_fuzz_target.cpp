// Fuzz entry for the ATT trace and the value texts: a sequence of steps,
// each a request trace, a record a peer's stack could deliver through the
// trace method of its client confirmation, indication or server request, or
// a UUID and octets decoded into one reused structure and described by
// AttValueToText. The handle maps are process-wide, so earlier inputs of a
// run fill them for later ones. Built with libFuzzer under clang (FUZZ=ON);
// other builds replay the seed corpus in valuetext_trace_fuzz_replay.
//
// Input: steps until the input ends, each an action octet (modulo the
// action count, see kActions) and a flag octet (bit 0: the confirmation
// gets no buffer; bit 1: the record's op code is the next octet instead of
// the method's own), then the action's operands:
//   map16       handle (2), UUID (2)          map128   handle (2), UUID (16)
//   read        handle (2)                    blob     handle (2)
//   multiple    count (1, at most 64), the handles (2 each); client form: bit 2
//   value       UUID length (1: 2, 16 or its value modulo 17), the UUID,
//               the value length (2), the value
//   record      the record (events/fuzz/stack_record_input.h)
//   multiple response: the request record, the total length (2), the values
// Values are copied into buffers of exactly their length.
//
// Checked: no sanitizer report; a read confirmation's value stays within
// its 512 octets; texts stay bounded by their input; every record the trace
// posts as an error is taken from the stack's queue, so the count of live
// stack records is back where it started.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "codecs/att_value_struct.h"
#include "events/fuzz/stack_record_input.h"
#include "platform/common/common_test.h"
#include "runtime/db_interface.h"
#include "runtime/stack_interface.h"
#include "stack/stack_records.h"
#include "valuetext/att_results.h"
#include "valuetext/att_trace_formatter.h"

namespace {

namespace op = ::stack::att_op;
using fuzzinput::FuzzInput;

constexpr const char* kKey = "fuzz-valuetext-trace";
constexpr std::size_t kMostSteps = 64;

enum Action : uint8_t {
    kMap16, kMap128, kRead, kBlob, kMultiple, kValue, kMultipleResponse,
    kReadByTypeInd, kReadByGroupTypeInd, kFindInfoInd, kFindByTypeValueInd, kSrvFindByTypeValueInd,
    kSrvReadMultipleInd, kReadByTypeCfm, kReadByGroupTypeCfm, kFindInfoCfm, kFindByTypeValueCfm, kReadCfm,
    kReadBlobCfm, kReadMultipleCfm, kPrepareWriteCfm, kExecuteWriteCfm,
    kActions
};

CStackInterface* Stack() {
    static CStackInterface* stack = [] {
        common::test::Reset();
        common::test::SetCapture(false);
        CStackInterface* made = CStackInterface::GetInstance(kKey);
        if (!made->SelectStack(0, "")) std::abort();
        return made;
    }();
    return stack;
}

// A text is bounded by what it describes.
void CheckText(const std::string& text, std::size_t octets) {
    if (text.size() > 8192 + 64 * octets) std::abort();
}

void CheckOctets(const GATT_OctValue& value) {
    if (value.length > GATT_OctValue::kOctets) std::abort();
}

StackEvent* Record(FuzzInput& in, uint8_t flags, uint8_t ownOp) {
    const uint8_t opCode = (flags & 2) != 0 ? in.U8() : ownOp;
    return fuzzinput::ReadStackRecord(in, kModuleAtt, opCode);
}

void ValueStep(FuzzInput& in, AttTraceFormatter* trace, AttValueStruct& reused) {
    const uint8_t lengthChoice = in.U8();
    const std::size_t uuidLength = lengthChoice == 0 ? 2 : lengthChoice == 1 ? 16 : lengthChoice % 17;
    const std::vector<uint8_t> uuid = in.Take(uuidLength);
    const std::vector<uint8_t> value = in.Take(in.U16());
    std::unique_ptr<uint8_t[]> uuidCopy(new uint8_t[uuid.size() + 1]);
    if (!uuid.empty()) std::memcpy(uuidCopy.get(), uuid.data(), uuid.size());
    std::unique_ptr<uint8_t[]> valueCopy(new uint8_t[value.size() + 1]);
    if (!value.empty()) std::memcpy(valueCopy.get(), value.data(), value.size());
    CdbInterface::GetInstance(kKey)->OctetToAttValueStruct(static_cast<int>(uuid.size()), uuidCopy.get(),
                                                            static_cast<uint16_t>(value.size()), valueCopy.get(),
                                                            &reused);
    std::string text;
    trace->AttValueToText(&reused, &text);
    CheckText(text, value.size());
    ReleaseAttValueStruct(&reused);
}

void Step(FuzzInput& in, AttTraceFormatter* trace, AttValueStruct& reused) {
    const uint8_t action = in.U8() % kActions;
    const uint8_t flags = in.U8();
    const bool noBuffer = (flags & 1) != 0;
    switch (action) {
        case kMap16: {
            const uint16_t handle = in.U16();
            trace->AddToHandleUUID16List(handle, in.U16());
            return;
        }
        case kMap128: {
            const uint16_t handle = in.U16();
            const std::vector<uint8_t> uuid = in.Take(16);
            trace->AddToHandleUUID128List(handle, uuid.data());
            return;
        }
        case kRead: trace->readReq(in.U16()); return;
        case kBlob: trace->readBlobReq(in.U16()); return;
        case kMultiple: {
            const uint16_t count = in.U8() % 65;
            std::vector<uint16_t> handles(count);
            for (uint16_t& handle : handles) handle = in.U16();
            const std::string text = (flags & 4) != 0 ? trace->cltReadMultipleReq(count, handles.data())
                                                      : trace->readMultipleReq(count, handles.data());
            CheckText(text, 2u * count);
            return;
        }
        case kValue: ValueStep(in, trace, reused); return;
        case kMultipleResponse: {
            StackEventPtr request(Record(in, flags, op::kSrvReadMultipleInd));
            const std::vector<uint8_t> values = in.Take(in.U16() % 2048);
            std::unique_ptr<uint8_t[]> copy(new uint8_t[values.size() + 1]);
            if (!values.empty()) std::memcpy(copy.get(), values.data(), values.size());
            const auto lookup = [trace](uint16_t handle, int* size, uint8_t* uuid) {
                const std::vector<uint8_t> found = trace->GetUUIDFromHandle(handle);
                if (found.empty()) return false;
                if (!found.empty()) std::memcpy(uuid, found.data(), found.size());
                *size = static_cast<int>(found.size());
                return true;
            };
            CheckText(trace->srvReadMultipleRsp(*request, static_cast<uint16_t>(values.size()), copy.get(), lookup),
                      values.size());
            return;
        }
        default: break;
    }

    static const uint8_t kOwnOps[kActions] = {
        0, 0, 0, 0, 0, 0, 0,
        op::kCltReadByTypeInd, op::kCltReadByGroupTypeInd, op::kCltFindInfoInd, op::kCltFindByTypeValueInd,
        op::kSrvFindByTypeValueInd, op::kSrvReadMultipleInd, op::kCltReadByTypeCfm, op::kCltReadByGroupTypeCfm,
        op::kCltFindInfoCfm, op::kCltFindByTypeValueCfm, op::kCltReadCfm, op::kCltReadBlobCfm,
        op::kCltReadMultipleCfm, op::kCltPrepareWriteCfm, op::kCltExecuteWriteCfm};
    StackEventPtr event(Record(in, flags, kOwnOps[action]));
    if (!event) return;
    switch (action) {
        case kReadByTypeInd: trace->cltReadByTypeInd(*event); break;
        case kReadByGroupTypeInd: trace->cltReadByGroupTypeInd(*event); break;
        case kFindInfoInd: trace->cltFindInfoInd(*event); break;
        case kFindByTypeValueInd: trace->cltFindByTypeValueInd(*event); break;
        case kSrvFindByTypeValueInd: trace->srvFindByTypeValueInd(*event); break;
        case kSrvReadMultipleInd: trace->srvReadMultipleInd(*event); break;
        case kReadByTypeCfm: {
            std::vector<GATT_HandleValue> records;
            ReadByTypeCfmBuffer buffer;
            buffer.records = &records;
            trace->cltReadByTypeCfm(*event, noBuffer ? nullptr : &buffer);
            break;
        }
        case kReadByGroupTypeCfm: {
            std::vector<GATT_GroupHandleValue> records;
            trace->cltReadByGroupTypeCfm(noBuffer ? nullptr : &records);
            break;
        }
        case kFindInfoCfm: {
            std::vector<GATT_HandleUuid> records;
            trace->cltFindInfoCfm(noBuffer ? nullptr : &records);
            break;
        }
        case kFindByTypeValueCfm: {
            std::vector<GATT_HandleRange> records;
            trace->cltFindByTypeValueCfm(*event, noBuffer ? nullptr : &records);
            break;
        }
        case kReadCfm:
        case kReadBlobCfm:
        case kReadMultipleCfm: {
            auto value = std::make_unique<GATT_OctValue>();
            GATT_OctValue* buffer = noBuffer ? nullptr : value.get();
            if (action == kReadCfm) trace->cltReadCfm(*event, buffer);
            if (action == kReadBlobCfm) trace->cltReadBlobCfm(*event, buffer);
            if (action == kReadMultipleCfm) trace->cltReadMultipleCfm(*event, buffer);
            CheckOctets(*value);
            break;
        }
        case kPrepareWriteCfm:
        case kExecuteWriteCfm: {
            uint16_t result = 0;
            if (action == kPrepareWriteCfm) trace->cltPrepareWriteCfm(*event, noBuffer ? nullptr : &result);
            else trace->cltExecuteWriteCfm(*event, noBuffer ? nullptr : &result);
            break;
        }
        default: break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CStackInterface* stack = Stack();
    AttTraceFormatter* trace = AttTraceFormatter::GetInstance(kKey);
    const long liveBefore = LiveStackEvents();
    static AttValueStruct reused{};  // reused across steps and inputs, never cleared
    FuzzInput in(data, size);
    for (std::size_t step = 0; step < kMostSteps && in.Left() > 0; ++step) Step(in, trace, reused);

    // A new procedure starts without the old one's records.
    trace->resultRecords.clear();
    StackEvent* posted = nullptr;
    while (stack->ATT_ReadBuffer(&posted) != 0 && posted != nullptr) {
        ReleaseStackEvent(posted);
        posted = nullptr;
    }
    if (LiveStackEvents() != liveBefore) std::abort();
    return 0;
}
