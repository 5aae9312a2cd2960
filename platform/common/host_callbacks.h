// The host program's callbacks: the 25 values the host hands over with
// ExportSetCallback (passed through the plug-in unchanged to
// LogHandlerInterface::RTGI_SetCallBack), and their decoded form.
//
// Layout of the 25 pointer-width values (index: meaning):
//   0        flags: kHostAnswersPrompts (bit 0) = the host answers operator
//            prompts itself (automatic implicit send)
//   1 .. 3   reserved, 0
//   4        context: an opaque pointer handed back as the first argument of
//            every callback
//   5        HostVerdictFn            final verdict of a test case
//   6        HostOutputLineFn         operator-visible output-window line
//   7        HostWriteLogFn           every log line
//   8        HostAutoImplicitSendFn   automatic implicit send (prompt answers)
//   9        HostDeviceFoundFn        one device found by a device search
//   10       HostDeviceSearchDoneFn   end of a device search
//   11 .. 24 reserved, 0
// A value of 0 means "not given": the call is not made. Reserved values are
// kept but not used.
//
// THREAD-SAFETY: plain values. Callbacks are called on whichever thread the
// plug-in reports from (host threads, the test-case thread, prompt threads,
// the stack's threads) and never with a lock of this library held, so a
// callback may call back into the library.
#pragma once

#include <array>
#include <cstdint>

inline constexpr int kHostCallbackCount = 25;
using HostCallbackValues = std::array<uintptr_t, kHostCallbackCount>;

// Index of each value in the host's 25.
enum HostCallbackSlot : int {
    kHostSlotFlags = 0,
    kHostSlotContext = 4,
    kHostSlotFinalVerdict = 5,
    kHostSlotOutputLine = 6,
    kHostSlotWriteLog = 7,
    kHostSlotAutoImplicitSend = 8,
    kHostSlotDeviceFound = 9,
    kHostSlotDeviceSearchDone = 10,
};

// Bits of the flags value.
inline constexpr uintptr_t kHostAnswersPrompts = 0x1;

// The final verdict text: "PASS", "FAIL", "INCONC", "NONE" or "".
using HostVerdictFn = void (*)(void* context, const char* verdict);
// An output-window line; the host returns false when it could not show it.
using HostOutputLineFn = bool (*)(void* context, const char* line);
// One log line, exactly as logged (it may end with a line feed).
using HostWriteLogFn = void (*)(void* context, int category, int level, const char* text);
// A prompt text (implicit-send codes included) and its message-box style. The
// answer text, or null for Cancel / no answer; it needs to stay valid only
// until the call returns (the library copies it).
using HostAutoImplicitSendFn = const char* (*)(void* context, const char* text, uint32_t style);
// A found device: address text, name text (may be empty), device type bits.
using HostDeviceFoundFn = void (*)(void* context, const char* address, const char* name, uint32_t deviceType);
// A device search ended; completed is false when it failed or was stopped.
using HostDeviceSearchDoneFn = void (*)(void* context, bool completed);

// The decoded form of the 25 values.
struct HostCallbacks {
    uintptr_t flags = 0;
    void* context = nullptr;
    HostVerdictFn sendFinalVerdict = nullptr;
    HostOutputLineFn sendOutputLine = nullptr;
    HostWriteLogFn writeLog = nullptr;
    HostAutoImplicitSendFn autoImplicitSend = nullptr;
    HostDeviceFoundFn deviceFound = nullptr;
    HostDeviceSearchDoneFn deviceSearchDone = nullptr;

    // True when the host asked to answer prompts and gave the function to do it.
    bool AnswersPrompts() const { return (flags & kHostAnswersPrompts) != 0 && autoImplicitSend != nullptr; }

    // Decodes the 25 values; null gives an empty set (no callbacks).
    static HostCallbacks FromValues(const uintptr_t* values) {
        HostCallbacks c;
        if (values == nullptr) return c;
        c.flags = values[kHostSlotFlags];
        c.context = reinterpret_cast<void*>(values[kHostSlotContext]);
        c.sendFinalVerdict = reinterpret_cast<HostVerdictFn>(values[kHostSlotFinalVerdict]);
        c.sendOutputLine = reinterpret_cast<HostOutputLineFn>(values[kHostSlotOutputLine]);
        c.writeLog = reinterpret_cast<HostWriteLogFn>(values[kHostSlotWriteLog]);
        c.autoImplicitSend = reinterpret_cast<HostAutoImplicitSendFn>(values[kHostSlotAutoImplicitSend]);
        c.deviceFound = reinterpret_cast<HostDeviceFoundFn>(values[kHostSlotDeviceFound]);
        c.deviceSearchDone = reinterpret_cast<HostDeviceSearchDoneFn>(values[kHostSlotDeviceSearchDone]);
        return c;
    }

    // The 25 values a host passes to ExportSetCallback for this set.
    HostCallbackValues ToValues() const {
        HostCallbackValues v{};
        v[kHostSlotFlags] = flags;
        v[kHostSlotContext] = reinterpret_cast<uintptr_t>(context);
        v[kHostSlotFinalVerdict] = reinterpret_cast<uintptr_t>(sendFinalVerdict);
        v[kHostSlotOutputLine] = reinterpret_cast<uintptr_t>(sendOutputLine);
        v[kHostSlotWriteLog] = reinterpret_cast<uintptr_t>(writeLog);
        v[kHostSlotAutoImplicitSend] = reinterpret_cast<uintptr_t>(autoImplicitSend);
        v[kHostSlotDeviceFound] = reinterpret_cast<uintptr_t>(deviceFound);
        v[kHostSlotDeviceSearchDone] = reinterpret_cast<uintptr_t>(deviceSearchDone);
        return v;
    }
};
