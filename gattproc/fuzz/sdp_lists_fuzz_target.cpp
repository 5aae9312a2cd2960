// Fuzz entry for the SDP attribute lists read from the IUT's SDP server:
// any list through the browse-group confirmation and both forms of the
// protocol-descriptor confirmation (the stack's attribute lookup of the
// simulated stack in between). Built with libFuzzer under clang (FUZZ=ON);
// other builds replay the seed corpus in gattproc_sdp_lists_fuzz_replay.
//
// Input: octet 0 the confirmation (modulo 3: browse group, protocol
// descriptors, protocol descriptors with the operator's prompt; bit 2: no
// buffer; bit 3: the operator closes the prompt, else nobody answers), octets 1-2 the service class UUID, 3-4 the list length the
// buffer says (any value; the buffer holds 512 octets), octet 5 the length
// of the prompt's text, the text, then the list's octets.
//
// Checked: no sanitizer report; the verdict is one of the five (an
// unanswered prompt may end in TIME_OUT); a range is
// appended only by a protocol-descriptor confirmation, at most one, carrying
// the UUID asked for; the prompting form's wait ends (the clock runs sped
// up, so an unanswered prompt's time guard runs out at once).
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "events/basic_pixit_context.h"
#include "events/event_results.h"
#include "events/fuzz/stack_record_input.h"
#include "events/wait_primitive.h"
#include "gattproc/gatt_test_helper.h"
#include "platform/common/common_test.h"
#include "platform/common/error_handler.h"
#include "platform/os/clock.h"
#include "platform/os/library.h"
#include "platform/stack/sim_stack_control.h"
#include "runtime/db_interface.h"
#include "runtime/mmi_interface.h"
#include "runtime/stack_interface.h"
#include "runtime/test_case_handler.h"
#include "runtime/test_case_table.h"
#include "stack/event_records.h"

namespace {

constexpr const char* kKey = "fuzz-sdp-lists";

GattTestHelper* Helper() {
    static GattTestHelper* helper = [] {
        common::test::Reset();
        common::test::SetCapture(false);
        events::test::SetWaitPrimitive(nullptr);
        os::clock::SetSpeed(1000);
        os::Module stack = os::LoadLibrary("sim_stack.so");
        if (stack == nullptr) std::abort();
        sim::SimStackControl(stack).Reset();
        common::test::MapStack(0, "*", "sim_stack.so");
        if (!CStackInterface::GetInstance(kKey)->SelectStack(0, "")) std::abort();
        TestCaseHandler::GetInstance(kKey)->SetHandleArrays(kKey);
        GattTestHelper* made = GattTestHelper::GetInstance(kKey);
        made->GetContext()->SetTimeGuard(100);
        return made;
    }();
    return helper;
}

// What the prompt left in the MMI queue.
void DrainPrompts() {
    CmmiInterface* queue = CmmiInterface::GetInstance(kKey);
    mmi_event* event = nullptr;
    while (queue->Read(&event)) MmiEventPtr release(event);
}

// Every prompt thread of the input ends before the next input, and before
// the process exits: a thread still reporting to the analyser would call a
// stack that the exit has already destroyed.
void AwaitPromptThreads() {
    for (int i = 0; i < 5000 && CmmiInterface::LivePromptThreads() > 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    GattTestHelper* helper = Helper();
    fuzzinput::FuzzInput in(data, size);
    const uint8_t choice = in.U8();
    const uint16_t uuid = in.U16();
    auto buffer = std::make_unique<SdpAttributeResponseBuffer>();
    buffer->length = in.U16();
    const std::vector<uint8_t> promptOctets = in.Take(in.U8());
    const std::string prompt(promptOctets.begin(), promptOctets.end());
    const std::vector<uint8_t> list = in.Take(std::min(in.Left(), kSdpAttributeDataSize));
    if (!list.empty()) std::memcpy(buffer->data, list.data(), list.size());
    SdpAttributeResponseBuffer* given = (choice & 4) != 0 ? nullptr : buffer.get();

    if ((choice & 8) != 0) {
        mmi_event* closed = MakeMmiClosedEvent(kMmiStatusOk);
        if (!CmmiInterface::GetInstance(kKey)->Write(&closed)) ReleaseMmiEvent(closed);
    }
    std::vector<SdpServiceHandleRange> ranges;
    int verdict = NONE;
    switch (choice % 3) {
        case 0: verdict = helper->confirmBrowseGroupList(given); break;
        case 1: verdict = helper->confirmProtocolDescriptorList_noMMI(uuid, given, &ranges); break;
        default: verdict = helper->confirmProtocolDescriptorList(prompt.c_str(), uuid, given, &ranges); break;
    }
    if (verdict != PASS && verdict != FAIL && verdict != INCONC && verdict != NONE && verdict != TIME_OUT) std::abort();
    if (ranges.size() > 1 || (choice % 3 == 0 && !ranges.empty())) std::abort();
    if (!ranges.empty() && ranges.front().serviceClassUUID != uuid) std::abort();
    AwaitPromptThreads();
    DrainPrompts();
    CErrorHandler::GetInstance()->CleanAtExit();
    return 0;
}
