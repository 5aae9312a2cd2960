// The transport bridge: the stack's callback table, the forwarders into the
// driver and the receive upcalls back to the stack.
#include <cstring>
#include <memory>

#include "stack/stack_exports.h"
#include "transport/setting_string.h"
#include "transport/transport_setting.h"
#include "transport/zt_transport_bridge.h"
#include "transport/zt_transport_bridge_state.h"

namespace transport::bridge {

namespace {

using detail::BridgeState;
using detail::Entry;
using detail::Guarded;
using detail::State;

// Calls a bound entry (its module kept loaded for the call, no lock held),
// or gives the fallback.
template <Entry E, typename R, typename... Args>
R Forward(const char* name, R unbound, Args... args) {
    // The entry pointer is taken and called inside one guarded body, so an unbound entry and a
    // throw from the driver both give the unbound value; a caller cannot tell the two apart.
    return Guarded(name, unbound, [&]() -> R {
        // Declared before the binding is taken, so that it outlives the call below. Its destructor
        // lowers the call count on return and on a throw alike; a count left raised would keep
        // WaitForCallsToEnd waiting forever.
        std::optional<detail::CallInFlight> hold;
        // TakeBinding answers a copy, and its shared lock is already released when the pointer is
        // read from it. From here on only the hold keeps the module that the pointer leads into
        // loaded.
        auto entry = detail::TakeBinding(State(), hold).template Get<E>();
        if (entry == nullptr) return unbound;
        return static_cast<R>(entry(args...));
    });
}

// The same for the entries the driver answers nothing from: 1 when called.
template <Entry E, typename... Args>
uint8_t ForwardVoid(const char* name, Args... args) {
    // A throw from the driver also ends as 0, so 0 does not prove that the entry was never
    // reached.
    return Guarded(name, uint8_t{0}, [&]() -> uint8_t {
        std::optional<detail::CallInFlight> hold;
        auto entry = detail::TakeBinding(State(), hold).template Get<E>();
        if (entry == nullptr) return 0;
        entry(args...);
        return 1;
    });
}

// A new[]-allocated zero-terminated copy for the stack.
char* StackCopy(const std::string& text) {
    auto copy = std::make_unique<char[]>(text.size() + 1);
    // The extra byte takes the text's own terminator along: a text of 4 characters fills 5 bytes.
    std::memcpy(copy.get(), text.c_str(), text.size() + 1);
    return copy.release();
}

// Marks the thread as inside a stack upcall.
struct InsideUpcall {
    // Only declared here, since the thread flag that both bodies set is defined further down.
    InsideUpcall();
    ~InsideUpcall();
};

// A copy buffer of one reader thread.
struct CopyBuffer {
    std::unique_ptr<uint8_t[]> bytes;
    int size = 0;
};

// The stack's buffer size of one direction, asked once; 0 while the stack
// gave none that can be taken.
int CopySize(std::atomic<int>& size, std::atomic<zt::StackBufferSizeFn>& upcall) {
    int known = size.load();
    // A size above 0 has passed the range check below, so it is used without asking the stack
    // again until a registration puts it back to 0.
    if (known > 0) return known;
    zt::StackBufferSizeFn ask = upcall.load();
    if (ask == nullptr) return 0;
    int answer = 0;
    // Nothing is stored on a refusal, so the next packet asks the stack again.
    if (!ask(&answer)) return 0;
    // The answer becomes an allocation size and the bound of a copy, so zero and negative values
    // are turned away too. 1048576 is still taken, 1048577 is not.
    if (answer <= 0 || answer > kMaxCopyBufferSize) {
        detail::Log(kvlog::kError, "BTTL_ZtTransport: the stack's receive buffer size %d is refused", answer);
        return 0;
    }
    size = answer;
    return answer;
}

// Copies a packet into the thread's zero-padded buffer and hands it to the
// stack; drop says whether the packet is consumed without passing it on.
bool Deliver(const char* name, CopyBuffer& buffer, std::atomic<int>& size, std::atomic<zt::StackBufferSizeFn>& sizeFn,
             std::atomic<zt::StackPacketInFn>& upcall, const uint8_t* packet, int length, bool dataChannel) {
    int capacity = CopySize(size, sizeFn);
    if (capacity == 0) return false;
    // Must come before the copy, which relies on length being positive and within the buffer. With
    // a capacity of 1024, a packet of 1024 bytes passes and leaves no padding, while one of 1025
    // is refused whole, not cut.
    if (packet == nullptr || length <= 0 || length > capacity) {
        detail::Log(kvlog::kError, "%s() packet of %d bytes refused (buffer %d)", name, length, capacity);
        return false;
    }
    // Allocates on the thread's first packet and again only when a newly registered stack gave
    // another size. The size is set after the allocation, so if that throws, the old bytes and the
    // old size still belong together.
    if (buffer.size != capacity) {
        buffer.bytes = std::make_unique<uint8_t[]>(capacity);
        buffer.size = capacity;
    }
    // The buffer is reused, so the whole of it is cleared: after a packet of 300 bytes, one of 12
    // would otherwise be followed by 288 bytes of the earlier one.
    std::memset(buffer.bytes.get(), 0, capacity);
    std::memcpy(buffer.bytes.get(), packet, length);
    // Decided before the upcall is looked at, so a dropped packet answers true even when no data
    // upcall is registered.
    if (dataChannel && IsDroppedAclPacket(buffer.bytes.get(), length)) return true;
    // Held for the call, so a stack that takes its upcalls back (before it
    // is unloaded) is never entered afterwards.
    std::shared_lock calling(State().upcallLock);
    // Read only with the lock held; a pointer read earlier could be taken back by a registration
    // that finishes before the call.
    zt::StackPacketInFn in = upcall.load();
    if (in == nullptr) return false;
    // Declared after the lock, so the flag is cleared before the lock is released, also when the
    // stack throws.
    InsideUpcall inside;
    // The stack is told the packet's real length, not the capacity; the zeros lie behind it.
    in(buffer.bytes.get(), length);
    return true;
}

// Events and data have separate buffers because their sizes may differ; a thread delivering both
// would otherwise reallocate at each change of kind.
thread_local CopyBuffer t_eventBuffer;
// Per thread, so a registration can tell its own thread's hold on the upcall lock from the holds
// of other threads.
thread_local bool t_insideUpcall = false;
thread_local CopyBuffer t_dataBuffer;

InsideUpcall::InsideUpcall() { t_insideUpcall = true; }
InsideUpcall::~InsideUpcall() { t_insideUpcall = false; }

}  // namespace

bool IsDroppedAclPacket(const uint8_t* packet, int length) {
    // The length is tested first, which keeps the reads up to index 10 inside the packet. The two
    // little-endian lengths agree with it: 8 bytes follow the 4-byte ACL header, and 4 of them
    // follow the inner 4-byte header. Bytes 0, 6 to 8 and 11 are not compared, so they may hold
    // anything.
    return packet != nullptr && length == 12 && packet[1] == 0x20 && packet[2] == 0x08 && packet[3] == 0x00 &&
           packet[4] == 0x04 && packet[5] == 0x00 && packet[9] == 0xEF && packet[10] == 0x01;
}

void BTTL_ZtTransportRegisterStackCallbacks(zt::StackPacketInFn eventIn, zt::StackPacketInFn dataIn,
                                            zt::StackBufferSizeFn eventBufferSize,
                                            zt::StackBufferSizeFn dataBufferSize) {
    detail::GuardedVoid("BTTL_ZtTransportRegisterStackCallbacks", [&] {
        BridgeState& state = State();
        // Waits for upcalls running on other threads; an upcall of this thread
        // (the stack registering from inside one) cannot be waited for.
        std::unique_lock<std::shared_mutex> exclusive;
        // This thread already holds the lock shared while inside an upcall, so asking for it
        // exclusively would block on itself. The empty lock object then owns nothing; otherwise it
        // holds until all the stores below are done.
        if (!t_insideUpcall) exclusive = std::unique_lock(state.upcallLock);
        state.eventIn = eventIn;
        state.dataIn = dataIn;
        state.eventBufferSize = eventBufferSize;
        state.dataBufferSize = dataBufferSize;
        // A new stack is asked for its own buffer sizes.
        state.eventCopySize = 0;
        state.dataCopySize = 0;
    });
}

bool BTTL_ZtTransportSetCallbacksEntry() { return BTTL_ZtTransportSetCallbacks(); }

void BTTL_ZtTransportCopySettingPrefix(char* buffer, uint16_t bufferSize) {
    detail::GuardedVoid("BTTL_ZtTransportCopySettingPrefix", [&] {
        if (buffer == nullptr || bufferSize == 0) return;
        std::string prefix = SplitSetting(detail::CurrentSetting()).prefix;
        // The terminator needs room as well: "ETPL" fits a buffer of 5, while a buffer of 4 gets
        // the empty text.
        if (prefix.size() + 1 > bufferSize) {
            // A cut prefix would name another transport.
            detail::Log(kvlog::kError, "BTTL_ZtTransportCopySettingPrefix() prefix of %d characters, buffer %d",
                        static_cast<int>(prefix.size()), static_cast<int>(bufferSize));
            buffer[0] = '\0';
            return;
        }
        std::memcpy(buffer, prefix.c_str(), prefix.size() + 1);
    });
}

void BTTL_ZtTransportGetSetting(const std::string& instanceName, const std::string& settingName,
                                const std::string& kind, char** out) {
    if (out == nullptr) return;
    std::string text;
    bool found = Guarded("BTTL_ZtTransportGetSetting", false, [&] {
        text = TransportSetting::GetInstance(instanceName)->GetTransportSetting(settingName, kind);
        return true;
    });
    // A failed look-up still hands out an allocated empty text; null is stored only when making
    // the copy itself fails.
    if (!found) text.clear();
    *out = Guarded("BTTL_ZtTransportGetSetting", static_cast<char*>(nullptr), [&] { return StackCopy(text); });
}

void BTTL_ZtTransportGetActiveSetting(char** out) {
    if (out == nullptr) return;
    *out = Guarded("BTTL_ZtTransportGetActiveSetting", static_cast<char*>(nullptr),
                   [] { return StackCopy(detail::ActiveSetting()); });
}

bool BTTL_ZtTransportSendData(int userId, const uint8_t* packet, int length) {
    // The packet pointer is passed straight through without a copy, so the caller's bytes must
    // stay valid until this returns.
    return Forward<detail::kSendData>("BTTL_ZtTransportSendData", false, userId, packet, length);
}

bool BTTL_ZtTransportSendSco(int userId, const uint8_t* packet, int length) {
    return Forward<detail::kSendSco>("BTTL_ZtTransportSendSco", false, userId, packet, length);
}

bool BTTL_ZtTransportSendCommand(int userId, const uint8_t* packet, int length) {
    return Forward<detail::kSendCommand>("BTTL_ZtTransportSendCommand", false, userId, packet, length);
}

bool BTTL_ZtTransportHasMoreButton() { return Forward<detail::kHasMoreButton>("BTTL_ZtTransportHasMoreButton", false); }

bool BTTL_ZtTransportSetScoBandwidth(int bandwidth, int scoHandle, int mode) {
    return Forward<detail::kSetScoBandwidth>("BTTL_ZtTransportSetScoBandwidth", false, bandwidth, scoHandle, mode);
}

uint8_t BTTL_ZtStartTestCase(const char* name, const char* profile) {
    return ForwardVoid<detail::kStartTestCase>("BTTL_ZtStartTestCase", name, profile);
}

uint8_t BTTL_ZtEndTestCase(const char* name, int verdict) {
    return ForwardVoid<detail::kEndTestCase>("BTTL_ZtEndTestCase", name, verdict);
}

uint8_t BTTL_ZtLogVerdictDescription(const char* text, int verdict) {
    return ForwardVoid<detail::kLogVerdictDescription>("BTTL_ZtLogVerdictDescription", text, verdict);
}

bool BTTL_ZtLock(bool lock) { return Forward<detail::kLock>("BTTL_ZtLock", false, lock); }

// Any non-zero value locks, so 2 acts like 1.
bool BTTL_ZtLockValue(uint8_t lock) { return Forward<detail::kLock>("BTTL_ZtLockValue", false, lock != 0); }

int BTTL_ZtTransportReinitialise(std::vector<char> setting, zt::ReceiveFn, zt::ReceiveFn, zt::ReceiveFn) {
    // The bridge's own upcalls are handed on, not the ones passed in.
    return Forward<detail::kInitialise>("BTTL_ZtTransportReinitialise", -1, std::move(setting),
                                        BTTL_ZtTransportEventReceived, BTTL_ZtTransportDataReceived,
                                        BTTL_ZtTransportScoReceived);
}

int BTTL_ZtTransportShowMoreDialog() {
    return Guarded("BTTL_ZtTransportShowMoreDialog", -1, [] {
        // Held for as long as the dialog is open, so waiting for running calls to end also waits
        // for the dialog.
        std::optional<detail::CallInFlight> hold;
        auto more = detail::TakeBinding(State(), hold).Get<detail::kShowMoreDialog>();
        if (more == nullptr) return -1;
        // A copy, so the settings lock is not held while the dialog runs and other threads can
        // still read the setting.
        std::string current = detail::CurrentSetting();
        std::string answer = more(current);
        // An empty or unchanged answer, or one for which CheckSetting reports something, leaves
        // the current setting as it was.
        if (answer.empty() || answer == current || CheckSetting(answer).has_value()) return 0;
        // Only stores the text; the driver is not initialised with it here.
        detail::SetCurrentSetting(answer);
        return 1;
    });
}

int BTTL_ZtUnloadSnifferApi() {
    return Forward<detail::kUnloadSnifferApi>("BTTL_ZtUnloadSnifferApi", -1);
}

// A plain atomic read that does not enter the driver; -1 until a value is stored.
int BTTL_ZtTransportGetInstance() { return State().tpInstance.load(); }

int BTTL_ZtTransportGetPvStatus() { return State().pvStatus.load(); }

bool BTTL_ZtTransportHandleEvent(const uint8_t* packet, int length) {
    return Forward<detail::kHandleEvent>("BTTL_ZtTransportHandleEvent", false, packet, length);
}

bool BTTL_ZtTransportHandleData(const uint8_t* packet, int length) {
    return Forward<detail::kHandleData>("BTTL_ZtTransportHandleData", false, packet, length);
}

bool BTTL_ZtTransportHandleSco(const uint8_t* packet, int length) {
    return Forward<detail::kHandleSco>("BTTL_ZtTransportHandleSco", false, packet, length);
}

bool BTTL_ZtTransportEventReceived(const uint8_t* event, int length) {
    return Guarded("BTTL_ZtTransportEventReceived", false, [&] {
        BridgeState& state = State();
        // The final false turns the ACL drop check off, since events are not ACL packets.
        return Deliver("BTTL_ZtTransportEventReceived", t_eventBuffer, state.eventCopySize, state.eventBufferSize,
                       state.eventIn, event, length, false);
    });
}

bool BTTL_ZtTransportDataReceived(const uint8_t* packet, int length) {
    return Guarded("BTTL_ZtTransportDataReceived", false, [&] {
        BridgeState& state = State();
        return Deliver("BTTL_ZtTransportDataReceived", t_dataBuffer, state.dataCopySize, state.dataBufferSize,
                       state.dataIn, packet, length, true);
    });
}

// Reports the packet as consumed without reading it: the stack registers upcalls for events and
// data only.
bool BTTL_ZtTransportScoReceived(const uint8_t*, int) { return true; }

void HandCallbacksToStack(os::Module stack, const std::string* key) {
    detail::GuardedVoid("SetZtTransportCallbacks", [&] {
        if (stack == nullptr) return;
        auto entry = os::GetProc<::stack::fn::SetZtTransportCallbacks>(stack, "SetZtTransportCallbacks");
        if (entry == nullptr) return;
        // The order of the arguments is the contract with the stack. Several neighbours share one
        // signature, such as the data, SCO and command senders, so the compiler would accept them
        // swapped.
        entry(key, BTTL_ZtTransportRegisterStackCallbacks, BTTL_ZtTransportStartTransport,
              BTTL_ZtTransportSetCallbacksEntry, BTTL_ZtTransportCopySettingPrefix, BTTL_ZtTransportGetSetting,
              BTTL_ZtTransportGetActiveSetting, BTTL_ZtTransportSendData, BTTL_ZtTransportSendSco,
              BTTL_ZtTransportSendCommand, BTTL_ZtTransportHasMoreButton, BTTL_ZtTransportSetScoBandwidth,
              BTTL_ZtStartTestCase, BTTL_ZtEndTestCase, BTTL_ZtLogVerdictDescription, BTTL_ZtLock,
              BTTL_ZtTransportReinitialise, BTTL_ZtTransportShowMoreDialog, BTTL_ZtExit, BTTL_ZtUnloadSnifferApi,
              BTTL_ZtTransportGetInstance, BTTL_ZtTransportGetPvStatus, BTTL_ZtTransportHandleEvent,
              BTTL_ZtTransportHandleData, BTTL_ZtTransportHandleSco);
    });
}

}  // namespace transport::bridge
