// A user's implicit-send library for the host tests: it answers every
// prompt itself, at once, so a run shows whether the prompts reached it
// (and not the host): buttons with their first (answering) button, edit
// boxes with a fixed text.
#include <cstdint>
#include <string>

#include "platform/os/message_box.h"

#define KV_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr const char* kTyped = "typed by the user library";

const char* FirstButton(uint32_t style) {
    switch (style & os::kMbTypeMask) {
        case os::kMbYesNoCancel:
        case os::kMbYesNo: return "Yes";
        case os::kMbAbortRetryIgnore:
        case os::kMbRetryCancel: return "Retry";
        default: return "OK";
    }
}

}  // namespace

KV_EXPORT bool InitImplicitSend() { return true; }
KV_EXPORT bool ImplicitStartTestCase(const std::string&) { return true; }
KV_EXPORT bool ImplicitTestCaseFinished() { return true; }
KV_EXPORT const char* ImplicitSendStyle(const std::string&, uint32_t style) {
    return (style & os::kMbTaskModal) != 0 ? kTyped : FirstButton(style);
}
KV_EXPORT const char* ImplicitSendPinCode() { return "0000"; }
