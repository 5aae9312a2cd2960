// What the simulated IUT does in the tests of the waits for it: the prompt
// those tests show, and the peer actions a prompt script runs (a request to
// the tester's server, a write, a notification or an indication).
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "gattproc/tests/support/prompt_script.h"
#include "platform/stack/sim_peer_types.h"
#include "stack/stack_defs.h"

namespace gptest {

using Answer = PromptScript::Answer;
using sim::SimPeerAction;
using sim::SimPeerActionKind;

inline constexpr const char* kPrompt = "{1001,%s,GATT}Please act.";

inline SimPeerAction Action(SimPeerActionKind kind) {
    SimPeerAction action;
    action.kind = kind;
    return action;
}

// A request of op code to the tester's server, for handle (0: none), with
// the value octets at the offset.
inline SimPeerAction Request(uint8_t opCode, uint16_t handle = 0, std::vector<uint8_t> value = {},
                             uint16_t offset = 0) {
    SimPeerAction action = Action(SimPeerActionKind::kServerRequest);
    action.opCode = opCode;
    action.handle = handle;
    action.value = std::move(value);
    action.offset = offset;
    return action;
}

// A request that carries an attribute type (Read By Type, Read By Group Type,
// Find By Type Value).
inline SimPeerAction TypedRequest(uint8_t opCode, std::vector<uint8_t> type) {
    SimPeerAction action = Request(opCode);
    action.type = std::move(type);
    return action;
}

inline SimPeerAction Write(uint16_t handle, std::vector<uint8_t> value) {
    return Request(stack::att_op::kSrvWriteInd, handle, std::move(value));
}

// A notification (or, with that kind, an indication) of the value at handle.
inline SimPeerAction Notify(uint16_t handle, std::vector<uint8_t> value,
                            SimPeerActionKind kind = SimPeerActionKind::kNotify) {
    SimPeerAction action = Action(kind);
    action.handle = handle;
    action.value = std::move(value);
    return action;
}

}  // namespace gptest
