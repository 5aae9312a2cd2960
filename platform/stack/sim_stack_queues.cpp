// The five event queues behind the *_ReadBuffer, *_WriteBuffer and
// *_HandleArray exports.
#include "platform/stack/sim_stack_core.h"
#include "platform/stack/sim_stack_models.h"

namespace sim {

namespace {

using ::stack::StackQueue;

// Three helpers serve every export here: Read takes a record out of a queue, Write checks one and
// hands it in, and Handles exposes the queue's handle array. Each finds its queue in SimStack by
// the StackQueue value, and the Compute overloads only bind one export to one queue. Reads and
// writes report 1 for success and 0 otherwise. A null argument or invalid module id also sets an
// error text, whereas a refusal by the queue itself adds none here.
uint8_t Read(StackQueue queue, StackEvent** out) {
    if (out == nullptr) {
        SimStack::Get().SetError("ReadBuffer: null event-pointer variable");
        return 0;
    }
    return SimStack::Get().Queue(static_cast<int>(queue)).Read(out) ? 1 : 0;
}

// The queue takes the record over only when it accepts it.
uint8_t Write(StackQueue queue, StackEvent* const* in) {
    SimStack& sim = SimStack::Get();
    // Both levels are tested because the module id is read through the record next.
    if (in == nullptr || *in == nullptr) {
        sim.SetError("WriteBuffer: null record");
        return 0;
    }
    const uint8_t module = (*in)->module();
    // The id only has to be a valid one; it is not compared with the queue chosen. On refusal the
    // record stays with the caller.
    if (!::stack::IsValidModuleId(module)) {
        sim.SetError("WriteBuffer: module id " + std::to_string(module) + " lies outside 0-8");
        return 0;
    }
    return sim.Queue(static_cast<int>(queue)).Write(in) ? 1 : 0;
}

// The queue's own pointer is passed on without a copy or an element count.
const os::Handle* Handles(StackQueue queue) { return SimStack::Get().Queue(static_cast<int>(queue)).Handles(); }

}  // namespace

// The pointer is forwarded unchecked, since Read handles null.
void Compute(Tag<E::HCI_ReadBuffer>, uint8_t& result, StackEvent** out) { result = Read(StackQueue::kHci, out); }
void Compute(Tag<E::ATT_ReadBuffer>, uint8_t& result, StackEvent** out) { result = Read(StackQueue::kAtt, out); }
void Compute(Tag<E::SEC_ReadBuffer>, uint8_t& result, StackEvent** out) { result = Read(StackQueue::kSec, out); }
void Compute(Tag<E::SDAP_ReadBuffer>, uint8_t& result, StackEvent** out) { result = Read(StackQueue::kSdap, out); }
void Compute(Tag<E::L2CAP_ReadBuffer>, uint8_t& result, StackEvent** out) {
    result = Read(StackQueue::kL2cap, out);
}
void Compute(Tag<E::HCI_WriteBuffer>, uint8_t& result, StackEvent* const* in) {
    result = Write(StackQueue::kHci, in);
}
void Compute(Tag<E::ATT_WriteBuffer>, uint8_t& result, StackEvent* const* in) {
    result = Write(StackQueue::kAtt, in);
}
void Compute(Tag<E::SEC_WriteBuffer>, uint8_t& result, StackEvent* const* in) {
    result = Write(StackQueue::kSec, in);
}
void Compute(Tag<E::SDAP_WriteBuffer>, uint8_t& result, StackEvent* const* in) {
    result = Write(StackQueue::kSdap, in);
}
void Compute(Tag<E::L2CAP_WriteBuffer>, uint8_t& result, StackEvent* const* in) {
    result = Write(StackQueue::kL2cap, in);
}
void Compute(Tag<E::HCI_HandleArray>, const os::Handle*& result) { result = Handles(StackQueue::kHci); }
void Compute(Tag<E::ATT_HandleArray>, const os::Handle*& result) { result = Handles(StackQueue::kAtt); }
void Compute(Tag<E::SEC_HandleArray>, const os::Handle*& result) { result = Handles(StackQueue::kSec); }
void Compute(Tag<E::SDAP_HandleArray>, const os::Handle*& result) { result = Handles(StackQueue::kSdap); }
void Compute(Tag<E::L2CAP_HandleArray>, const os::Handle*& result) { result = Handles(StackQueue::kL2cap); }

}  // namespace sim
