// The simulated controller's command table and traffic records.
#include "platform/devices/sim_controller.h"

#include <algorithm>
#include <string>

#include "platform/devices/hci_defs.h"
#include "platform/os/clock.h"

namespace sim {
namespace {

// Answers HCI commands as a controller would and passes the resulting packets to a sink.
// HostCommand checks and records a command, Answer picks a test's override or a row of the table,
// and the row's handler returns the immediate events and schedules later ones. Those later events
// wait in timed_ until the timer thread delivers them. The state is shared under mutex_, but
// packets go to the sink after it is released. Table answers and timed events are filtered by the
// host's event masks, while overrides and injected packets are not.
void Put16(Packet& p, uint16_t v) {
    p.push_back(static_cast<uint8_t>(v & 0xFF));
    p.push_back(static_cast<uint8_t>(v >> 8));
}

// Copies the address in stored order, the same order in which AddressIn reads it, so the two can
// be compared directly.
void PutAddr(Packet& p, const BdAddr& a) { p.insert(p.end(), a.begin(), a.end()); }

// What a handler sees: the configuration, the state it may change, the
// command, and the events it schedules for later.
struct Call {
    const ControllerConfig& config;
    // Refers to the controller's own state, so a handler may run only while the caller holds the
    // mutex.
    SimController::Running& running;
    uint16_t opcode;
    const Packet& parameters;
    // Handlers append here and not to the controller's queue, because HostCommand must send the
    // immediate replies before these events can become due.
    std::vector<SimController::Timed>& later;
};

using Handler = std::vector<Packet> (*)(Call&);

// Reads eight bytes, lowest first, so FF FF FF FF FF 1F 00 00 gives 0x00001FFFFFFFFFFF. The caller
// must ensure that eight are there; the table's minimum of 8 does so for both mask commands.
uint64_t Get64(const Packet& p) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[static_cast<size_t>(i)];
    return v;
}

// Also serves as the whole handler for commands that are accepted without any effect, such as
// Write Local Name.
std::vector<Packet> Status(Call& c) { return {SimController::CommandComplete(c.opcode, {hci::kSuccess})}; }

std::vector<Packet> Reset(Call& c) {
    // Replaces the whole running state, so the two masks must be set again, to the same defaults
    // as in the constructor. Answer drops the queued timed events afterwards, since a handler
    // cannot reach them.
    c.running = SimController::Running{};
    c.running.eventMask = hci::kDefaultEventMask;
    c.running.leEventMask = hci::kDefaultLeEventMask;
    return {SimController::CommandComplete(c.opcode, {hci::kSuccess})};
}

std::vector<Packet> SetEventMask(Call& c) {
    c.running.eventMask = Get64(c.parameters);
    return Status(c);
}

std::vector<Packet> LeSetEventMask(Call& c) {
    c.running.leEventMask = Get64(c.parameters);
    return Status(c);
}

std::vector<Packet> ReadVersion(Call& call) {
    const ControllerConfig& c = call.config;
    Packet r{hci::kSuccess, c.hciVersion};
    Put16(r, c.hciRevision);
    r.push_back(c.lmpVersion);
    Put16(r, c.manufacturer);
    Put16(r, c.lmpSubversion);
    return {SimController::CommandComplete(call.opcode, r)};
}

std::vector<Packet> ReadCommands(Call& c) {
    Packet r{hci::kSuccess};
    r.resize(1 + 64, 0xFF);
    return {SimController::CommandComplete(c.opcode, r)};
}

std::vector<Packet> ReadFeatures(Call& c) {
    Packet r{hci::kSuccess, 0xFF, 0xFF, 0x8F, 0xFE, 0x9B, 0xFF, 0x5A, 0x87};
    // The bits can only be added here, so the base bytes must have them clear. With LE the octet
    // goes from 0x9B to 0xDB. The 1 in the index skips the status byte.
    if (c.config.le) r[1 + hci::kFeatureOctetLe] |= hci::kFeatureLeSupported;
    if (!c.config.brEdr) r[1 + hci::kFeatureOctetLe] |= hci::kFeatureBrEdrNotSupported;
    if (c.config.extendedInquiry) r[1 + hci::kFeatureOctetEir] |= hci::kFeatureExtendedInquiryResponse;
    return {SimController::CommandComplete(c.opcode, r)};
}

std::vector<Packet> ReadBufferSize(Call& call) {
    const ControllerConfig& c = call.config;
    Packet r{hci::kSuccess};
    Put16(r, c.aclLength);
    r.push_back(c.scoLength);
    Put16(r, c.aclCount);
    Put16(r, c.scoCount);
    return {SimController::CommandComplete(call.opcode, r)};
}

std::vector<Packet> ReadBdAddr(Call& c) {
    Packet r{hci::kSuccess};
    PutAddr(r, c.config.address);
    return {SimController::CommandComplete(c.opcode, r)};
}

std::vector<Packet> LeReadBufferSize(Call& call) {
    const ControllerConfig& c = call.config;
    Packet r{hci::kSuccess};
    Put16(r, c.leAclLength);
    r.push_back(c.leAclCount);
    return {SimController::CommandComplete(call.opcode, r)};
}

std::vector<Packet> LeReadFeatures(Call& c) {
    Packet r{hci::kSuccess, 0x01, 0, 0, 0, 0, 0, 0, 0};
    return {SimController::CommandComplete(c.opcode, r)};
}

// The Extended Inquiry Result data of a device: its complete name.
Packet EirData(const NearbyDevice& d) {
    Packet data;
    if (d.nameInEir && !d.name.empty()) {
        // 238 name bytes plus the length and type bytes fill the 240-byte block exactly. The
        // length byte counts the type too, so a ten-letter name is stored with 11.
        size_t n = std::min<size_t>(d.name.size(), 238);
        data.push_back(static_cast<uint8_t>(n + 1));
        data.push_back(0x09);
        data.insert(data.end(), d.name.begin(), d.name.begin() + static_cast<long>(n));
    }
    data.resize(240, 0x00);
    return data;
}

// Builds one result in the format of the inquiry mode. Modes 0 and 1 both give 15 bytes after the
// header, as mode 0 has an extra zero byte where mode 1 has the signal strength at the end. Mode 2
// adds 240 bytes and reaches 255, the most the length byte can hold.
Packet InquiryResult(uint8_t mode, const NearbyDevice& d) {
    const uint8_t code = mode == 2   ? hci::kEvExtendedInquiryResult
                         : mode == 1 ? hci::kEvInquiryResultWithRssi
                                     : hci::kEvInquiryResult;
    Packet e{code, 0, 1};
    PutAddr(e, d.address);
    e.push_back(0x01);  // page scan repetition mode R1
    e.push_back(0x00);
    if (code == hci::kEvInquiryResult) e.push_back(0x00);
    e.push_back(static_cast<uint8_t>(d.classOfDevice & 0xFF));
    e.push_back(static_cast<uint8_t>((d.classOfDevice >> 8) & 0xFF));
    e.push_back(static_cast<uint8_t>((d.classOfDevice >> 16) & 0xFF));
    Put16(e, 0x0000);  // clock offset
    if (code != hci::kEvInquiryResult) e.push_back(static_cast<uint8_t>(d.rssi));
    if (code == hci::kEvExtendedInquiryResult) {
        Packet data = EirData(d);
        e.insert(e.end(), data.begin(), data.end());
    }
    // Filled in last because the size depends on the format; the two header bytes do not count.
    e[1] = static_cast<uint8_t>(e.size() - 2);
    return e;
}

// Inquiry: Command Status, the devices in range at once, Inquiry Complete
// after the inquiry length.
std::vector<Packet> Inquiry(Call& c) {
    if (!c.config.brEdr) return {SimController::CommandStatus(c.opcode, hci::kUnknownCommand)};
    if (c.running.inquiry) return {SimController::CommandStatus(c.opcode, hci::kCommandDisallowed)};
    const uint8_t length = c.parameters[3];
    // The length is in units of 1280 ms, so the accepted range runs from 1.28 s to 61.44 s (48
    // units).
    if (length < 0x01 || length > 0x30) return {SimController::CommandStatus(c.opcode, hci::kInvalidParameters)};
    c.running.inquiry = true;
    std::vector<Packet> out{SimController::CommandStatus(c.opcode, hci::kSuccess)};
    for (const NearbyDevice& d : c.config.nearby) {
        if (!d.le) out.push_back(InquiryResult(c.running.inquiryMode, d));
    }
    SimController::Timed end;
    end.due = os::clock::Deadline(length * hci::kInquiryUnitMs);
    end.event = {hci::kEvInquiryComplete, 1, hci::kSuccess};
    // Marks the event as the end of the inquiry: RunTimer then clears the running flag, and a
    // cancel can find and remove it.
    end.inquiry = true;
    c.later.push_back(end);
    return out;
}

std::vector<Packet> InquiryCancel(Call& c) {
    if (!c.config.brEdr) return {SimController::CommandComplete(c.opcode, {hci::kUnknownCommand})};
    if (!c.running.inquiry) return {SimController::CommandComplete(c.opcode, {hci::kCommandDisallowed})};
    c.running.inquiry = false;  // the pending Inquiry Complete is dropped by the caller
    return Status(c);
}

std::vector<Packet> WriteInquiryMode(Call& c) {
    if (!c.config.brEdr) return {SimController::CommandComplete(c.opcode, {hci::kUnknownCommand})};
    const uint8_t mode = c.parameters[0];
    // Mode 2 is refused without extended inquiry, so InquiryResult never builds a format that
    // ReadFeatures does not announce.
    if (mode > 2 || (mode == 2 && !c.config.extendedInquiry)) {
        return {SimController::CommandComplete(c.opcode, {hci::kInvalidParameters})};
    }
    c.running.inquiryMode = mode;
    return Status(c);
}

Packet NameComplete(uint8_t status, const BdAddr& address, const std::string& name) {
    // The length is fixed at 255: one status byte, six address bytes and 248 name bytes. A shorter
    // name is padded with zeros, a longer one is cut, and a failure carries an empty name.
    Packet e{hci::kEvRemoteNameRequestComplete, 255, status};
    PutAddr(e, address);
    Packet text(name.begin(), name.begin() + static_cast<long>(std::min<size_t>(name.size(), 248)));
    text.resize(248, 0x00);
    e.insert(e.end(), text.begin(), text.end());
    return e;
}

// Needs at least six bytes; the table minimums of 10 and 6 guarantee them for the two name
// commands.
BdAddr AddressIn(const Packet& p) {
    BdAddr a{};
    std::copy(p.begin(), p.begin() + 6, a.begin());
    return a;
}

// Remote Name Request: Command Status, then the name after the page, or a
// page time-out for an address that is not in range.
std::vector<Packet> RemoteNameRequest(Call& c) {
    if (!c.config.brEdr) return {SimController::CommandStatus(c.opcode, hci::kUnknownCommand)};
    const BdAddr address = AddressIn(c.parameters);
    SimController::Timed answer;
    answer.nameOf = address;
    answer.due = os::clock::Deadline(hci::kPageTimeoutMs);
    // Starts with the failure, which stands unless a device in range matches. LE devices are
    // passed over, and if two entries share an address the last one supplies the name.
    answer.event = NameComplete(hci::kPageTimeout, address, "");
    for (const NearbyDevice& d : c.config.nearby) {
        if (d.le || d.address != address) continue;
        answer.due = os::clock::Deadline(c.config.nameDelayMs);
        answer.event = NameComplete(hci::kSuccess, address, d.name);
    }
    c.later.push_back(answer);
    return {SimController::CommandStatus(c.opcode, hci::kSuccess)};
}

std::vector<Packet> LeSetScanParameters(Call& c) {
    // The scan type cannot change during a scan; the host has to disable scanning first.
    if (c.running.scanning) return {SimController::CommandComplete(c.opcode, {hci::kCommandDisallowed})};
    c.running.activeScan = c.parameters[0] == 0x01;
    return Status(c);
}

Packet AdvertisingReport(uint8_t eventType, const NearbyDevice& d, const Packet& data) {
    // Advertising data is cut to 31 bytes. The event length is 12 plus the data, so 14 bytes of
    // data give 26.
    size_t n = std::min<size_t>(data.size(), 31);
    Packet e{hci::kEvLeMeta, 0, hci::kLeSubAdvertisingReport, 1, eventType, d.addressType};
    PutAddr(e, d.address);
    e.push_back(static_cast<uint8_t>(n));
    e.insert(e.end(), data.begin(), data.begin() + static_cast<long>(n));
    e.push_back(static_cast<uint8_t>(d.rssi));
    e[1] = static_cast<uint8_t>(e.size() - 2);
    return e;
}

std::vector<Packet> LeSetScanEnable(Call& c) {
    std::vector<Packet> out{SimController::CommandComplete(c.opcode, {hci::kSuccess})};
    // Only the value 1 starts scanning; other values stop it. Each start reports the LE devices
    // once, and a repeated start reports them again. With the default event mask HostCommand
    // filters these reports out, so the host must first enable LE events.
    c.running.scanning = c.parameters[0] == 0x01;
    if (!c.running.scanning) return out;
    for (const NearbyDevice& d : c.config.nearby) {
        if (!d.le) continue;
        out.push_back(AdvertisingReport(0x00 /* ADV_IND */, d, d.advertisingData));
        if (c.running.activeScan && !d.scanResponse.empty()) {
            out.push_back(AdvertisingReport(0x04 /* SCAN_RSP */, d, d.scanResponse));
        }
    }
    return out;
}

struct Row {
    // The minimum parameter length in this row is what lets a handler index its parameters
    // unchecked, so it must cover the highest byte the handler reads.
    SimController::CommandRow row;
    Handler handler;
    bool le = false;  // an LE command: unknown to a controller without LE
};

// Built on first use and constant afterwards. The null handler marks Remote Name Request Cancel,
// which Answer carries out itself because it must search the timed events, and a Call gives no
// access to them.
const std::vector<Row>& Table() {
    static const std::vector<Row> table = {
        {{hci::kInquiry, "Inquiry", 5}, Inquiry},
        {{hci::kInquiryCancel, "Inquiry Cancel", 0}, InquiryCancel},
        {{hci::kRemoteNameRequest, "Remote Name Request", 10}, RemoteNameRequest},
        {{hci::kRemoteNameRequestCancel, "Remote Name Request Cancel", 6}, nullptr},
        {{hci::kSetEventMask, "Set Event Mask", 8}, SetEventMask},
        {{hci::kReset, "Reset", 0}, Reset},
        {{hci::kWriteLocalName, "Write Local Name", 248}, Status},
        {{hci::kWriteScanEnable, "Write Scan Enable", 1}, Status},
        {{hci::kWriteInquiryMode, "Write Inquiry Mode", 1}, WriteInquiryMode},
        {{hci::kReadLocalVersion, "Read Local Version Information", 0}, ReadVersion},
        {{hci::kReadLocalCommands, "Read Local Supported Commands", 0}, ReadCommands},
        {{hci::kReadLocalFeatures, "Read Local Supported Features", 0}, ReadFeatures},
        {{hci::kReadBufferSize, "Read Buffer Size", 0}, ReadBufferSize},
        {{hci::kReadBdAddr, "Read BD_ADDR", 0}, ReadBdAddr},
        {{hci::kLeSetEventMask, "LE Set Event Mask", 8}, LeSetEventMask, true},
        {{hci::kLeReadBufferSize, "LE Read Buffer Size", 0}, LeReadBufferSize, true},
        {{hci::kLeReadLocalFeatures, "LE Read Local Supported Features", 0}, LeReadFeatures, true},
        {{hci::kLeSetScanParameters, "LE Set Scan Parameters", 7}, LeSetScanParameters, true},
        {{hci::kLeSetScanEnable, "LE Set Scan Enable", 2}, LeSetScanEnable, true},
    };
    return table;
}

}  // namespace

SimController::SimController(ControllerConfig config) : config_(std::move(config)) {
    running_.eventMask = hci::kDefaultEventMask;
    running_.leEventMask = hci::kDefaultLeEventMask;
}

SimController::~SimController() {
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex so the timer thread cannot miss it between testing the flag and
        // starting to wait. Events still queued are dropped.
        ending_ = true;
    }
    timerChanged_.notify_all();
    if (timer_.joinable()) timer_.join();
}

void SimController::SetSink(Sink sink) {
    bool onTimer = false;
    {
        std::lock_guard lock(mutex_);
        sink_ = sink ? std::make_shared<const Sink>(std::move(sink)) : nullptr;
        // A sink may call SetSink from within a timer delivery. That thread already holds
        // timerDelivery_, so waiting for it here would block forever.
        onTimer = timer_.joinable() && timer_.get_id() == std::this_thread::get_id();
    }
    // A delivery of the timer thread that took the old sink ends first.
    if (!onTimer) {
        std::lock_guard delivery(timerDelivery_);
    }
}

// The shared pointer keeps the sink alive through a delivery made outside the mutex, even if
// SetSink replaces it meanwhile.
std::shared_ptr<const SimController::Sink> SimController::CurrentSink() const {
    std::lock_guard lock(mutex_);
    return sink_;
}

Packet SimController::CommandComplete(uint16_t opcode, const Packet& returnParameters) {
    // The length counts the packet allowance, the two op code bytes and the return parameters, so
    // a Reset gives 0E 04 01 03 0C 00. More than 252 return parameters would overflow the length
    // byte.
    Packet e{hci::kEvCommandComplete, static_cast<uint8_t>(3 + returnParameters.size()), 1};
    Put16(e, opcode);
    e.insert(e.end(), returnParameters.begin(), returnParameters.end());
    return e;
}

Packet SimController::CommandStatus(uint16_t opcode, uint8_t status) {
    Packet e{hci::kEvCommandStatus, 4, status, 1};
    Put16(e, opcode);
    return e;
}

std::vector<SimController::CommandRow> SimController::KnownCommands() {
    std::vector<CommandRow> rows;
    for (const Row& r : Table()) rows.push_back(r.row);
    return rows;
}

// Caller holds the mutex.
std::vector<Packet> SimController::Answer(uint16_t opcode, const Packet& parameters, std::vector<Timed>& later) {
    auto o = overrides_.find(opcode);
    // An override replaces the table handler entirely and leaves the running state alone: a
    // scripted Reset does not restore the masks. It also works for op codes the table lacks, and
    // it runs with the mutex held.
    if (o != overrides_.end()) return o->second(parameters);
    for (const Row& r : Table()) {
        if (r.row.opcode != opcode) continue;
        // Leaving the loop here answers with Unknown Command, as for an op code that has no row.
        if ((r.le && !config_.le) || (!r.le && !config_.brEdr && r.handler == nullptr)) break;
        if (parameters.size() < r.row.minParameters) return {CommandComplete(opcode, {hci::kInvalidParameters})};
        if (opcode == hci::kRemoteNameRequestCancel) {
            // The pending answer is replaced by a cancelled one, given at once.
            const BdAddr address = AddressIn(parameters);
            Packet reply{hci::kUnknownConnection};
            PutAddr(reply, address);
            std::vector<Packet> out;
            for (auto t = timed_.begin(); t != timed_.end(); ++t) {
                // Skips the end of an inquiry and names asked of other addresses. One cancel
                // removes one pending request, and the loop must stop after the erase because the
                // iterator is no longer valid.
                if (t->inquiry || t->nameOf != address || t->event.empty()) continue;
                timed_.erase(t);
                reply[0] = hci::kSuccess;
                out.push_back(NameComplete(hci::kUnknownConnection, address, ""));
                break;
            }
            // Put in front at the end, because its status is known only after the search, yet the
            // host must see it before the cancelled name event.
            out.insert(out.begin(), CommandComplete(opcode, reply));
            return out;
        }
        Call call{config_, running_, opcode, parameters, later};
        const bool inquiryBefore = running_.inquiry;
        std::vector<Packet> out = r.handler(call);
        // Catches both Inquiry Cancel and Reset. If the old Inquiry Complete stayed queued, it
        // would report a cancelled inquiry and could clear the flag of a newer one.
        if (inquiryBefore && !running_.inquiry) {
            timed_.erase(std::remove_if(timed_.begin(), timed_.end(), [](const Timed& t) { return t.inquiry; }),
                         timed_.end());
        }
        if (opcode == hci::kReset) timed_.clear();
        return out;
    }
    return {CommandComplete(opcode, {hci::kUnknownCommand})};
}

// Caller holds the mutex. Command Complete and Command Status always pass.
bool SimController::AllowedLocked(const Packet& event) const {
    if (event.empty()) return true;
    switch (event[0]) {
        case hci::kEvInquiryComplete: return (running_.eventMask & hci::kMaskInquiryComplete) != 0;
        case hci::kEvInquiryResult: return (running_.eventMask & hci::kMaskInquiryResult) != 0;
        case hci::kEvInquiryResultWithRssi: return (running_.eventMask & hci::kMaskInquiryResultWithRssi) != 0;
        case hci::kEvExtendedInquiryResult: return (running_.eventMask & hci::kMaskExtendedInquiryResult) != 0;
        case hci::kEvRemoteNameRequestComplete:
            return (running_.eventMask & hci::kMaskRemoteNameRequestComplete) != 0;
        case hci::kEvLeMeta:
            if ((running_.eventMask & hci::kMaskLeMeta) == 0) return false;
            // Subevent n is governed by bit n - 1, so an advertising report (2) uses bit 1. Values
            // 0 and above 64 have no bit and would make the shift invalid, so they pass, as does
            // an event too short to have a subevent.
            return event.size() < 3 || event[2] == 0 || event[2] > 64 ||
                   (running_.leEventMask & (1ull << (event[2] - 1))) != 0;
        default: return true;
    }
}

void SimController::RunTimer() {
    std::unique_lock lock(mutex_);
    while (!ending_) {
        if (timed_.empty()) {
            timerChanged_.wait(lock);
            continue;
        }
        // Searched again after each wait, since the wait releases the mutex and the queue may have
        // changed. This also lets a newly added earlier event overtake the one being waited for.
        auto next = std::min_element(timed_.begin(), timed_.end(),
                                     [](const Timed& a, const Timed& b) { return a.due < b.due; });
        if (std::chrono::steady_clock::now() < next->due) {
            timerChanged_.wait_until(lock, next->due);
            continue;
        }
        Timed due = std::move(*next);
        timed_.erase(next);
        // Done before the mask test, so an inquiry ends even when the host has masked Inquiry
        // Complete.
        if (due.inquiry) running_.inquiry = false;
        if (!AllowedLocked(due.event)) continue;
        std::shared_ptr<const Sink> sink = sink_;
        // Held across the delivery so SetSink can wait for its end.
        std::unique_lock delivery(timerDelivery_);
        lock.unlock();
        if (sink) (*sink)(Direction::kEvent, due.event.data(), due.event.size());
        delivery.unlock();
        lock.lock();
    }
}

// Takes the sink once, so a batch goes in order to a single receiver. Without a sink the packets
// are dropped.
void SimController::Deliver(Direction direction, const std::vector<Packet>& packets) {
    auto sink = CurrentSink();
    if (!sink) return;
    for (const Packet& p : packets) (*sink)(direction, p.data(), p.size());
}

void SimController::HostCommand(const uint8_t* packet, size_t length) {
    std::vector<Packet> replies;
    std::vector<Timed> later;
    {
        std::lock_guard lock(mutex_);
        Packet command(packet, packet + length);
        // The length test comes first so that packet[2] is read only when it exists. The length
        // byte must match exactly: a value of 1 requires a packet of 4 bytes. A mismatch is
        // counted but neither recorded nor answered.
        if (length < hci::kCommandHeader || packet[2] + static_cast<size_t>(hci::kCommandHeader) != length) {
            ++malformed_;
            changed_.notify_all();
            return;
        }
        commands_.push_back(command);
        uint16_t opcode = static_cast<uint16_t>(packet[0] | (packet[1] << 8));
        const bool scripted = overrides_.count(opcode) != 0;
        replies = Answer(opcode, Packet(packet + hci::kCommandHeader, packet + length), later);
        // A test's own answers pass unmasked; the table's are masked as the host set.
        if (!scripted) {
            replies.erase(std::remove_if(replies.begin(), replies.end(),
                                         [&](const Packet& e) { return !AllowedLocked(e); }),
                          replies.end());
        }
        changed_.notify_all();
    }
    Deliver(Direction::kEvent, replies);
    // The command's later events are scheduled once its own events are out,
    // so a short delay never puts one of them before its Command Status.
    if (later.empty()) return;
    std::lock_guard lock(mutex_);
    // No timer thread may start once the destructor has begun. Otherwise the first delayed event
    // starts it, and it serves later ones too.
    if (ending_) return;
    timed_.insert(timed_.end(), later.begin(), later.end());
    if (!timer_.joinable()) timer_ = std::thread([this] { RunTimer(); });
    timerChanged_.notify_all();
}

void SimController::HostAcl(const uint8_t* packet, size_t length) {
    std::shared_ptr<const Sink> sink;
    {
        std::lock_guard lock(mutex_);
        ++aclCount_;
        if (recordAcl_) aclIn_.emplace_back(packet, packet + length);
        // Only picked here and called after the mutex is released, so the receiver may call back
        // into the controller.
        if (config_.aclLoopback) sink = sink_;
        changed_.notify_all();
    }
    if (sink) (*sink)(Direction::kAcl, packet, length);
}

// Delivered in the caller's thread, whatever the event masks say.
void SimController::InjectEvent(const Packet& event) { Deliver(Direction::kEvent, {event}); }
void SimController::InjectAcl(const Packet& acl) { Deliver(Direction::kAcl, {acl}); }

void SimController::OnCommand(uint16_t opcode, Responder responder) {
    std::lock_guard lock(mutex_);
    // An empty responder removes the override, and the table answers again.
    if (responder) {
        overrides_[opcode] = std::move(responder);
    } else {
        overrides_.erase(opcode);
    }
}

void SimController::SetAclLoopback(bool on) {
    std::lock_guard lock(mutex_);
    config_.aclLoopback = on;
}

void SimController::AddNearby(const NearbyDevice& device) {
    std::lock_guard lock(mutex_);
    // Takes effect at the next inquiry, scan start or name request; an inquiry already running has
    // given its results and does not report the device.
    config_.nearby.push_back(device);
}

uint64_t SimController::EventMask() const {
    std::lock_guard lock(mutex_);
    return running_.eventMask;
}

uint64_t SimController::LeEventMask() const {
    std::lock_guard lock(mutex_);
    return running_.leEventMask;
}

bool SimController::InquiryRunning() const {
    std::lock_guard lock(mutex_);
    return running_.inquiry;
}

bool SimController::Scanning() const {
    std::lock_guard lock(mutex_);
    return running_.scanning;
}

ControllerConfig SimController::config() const {
    std::lock_guard lock(mutex_);
    return config_;
}

std::vector<Packet> SimController::Commands() const {
    std::lock_guard lock(mutex_);
    return commands_;
}

size_t SimController::CommandCount(uint16_t opcode) const {
    std::lock_guard lock(mutex_);
    return static_cast<size_t>(std::count_if(commands_.begin(), commands_.end(), [&](const Packet& c) {
        // The two bytes exist in each recorded command, since HostCommand keeps only packets with
        // a full header.
        return static_cast<uint16_t>(c[0] | (c[1] << 8)) == opcode;
    }));
}

size_t SimController::MalformedCommands() const {
    std::lock_guard lock(mutex_);
    return malformed_;
}

std::vector<Packet> SimController::AclFromHost() const {
    std::lock_guard lock(mutex_);
    return aclIn_;
}

size_t SimController::AclCount() const {
    std::lock_guard lock(mutex_);
    return aclCount_;
}

// Commands recorded before the call count too, so it may return at once. A wake-up means the
// command was recorded and answered internally; its replies may not have reached the sink yet.
// False means the time ran out.
bool SimController::WaitForCommand(uint16_t opcode, uint32_t milliseconds) const {
    std::unique_lock lock(mutex_);
    auto seen = [&] {
        return std::any_of(commands_.begin(), commands_.end(),
                           [&](const Packet& c) { return static_cast<uint16_t>(c[0] | (c[1] << 8)) == opcode; });
    };
    return changed_.wait_until(lock, os::clock::Deadline(milliseconds), seen);
}

bool SimController::WaitForAcl(size_t count, uint32_t milliseconds) const {
    std::unique_lock lock(mutex_);
    // The count is the total so far, not the number of new packets, and it grows even while
    // recording is off.
    return changed_.wait_until(lock, os::clock::Deadline(milliseconds), [&] { return aclCount_ >= count; });
}

void SimController::SetRecordAcl(bool on) {
    std::lock_guard lock(mutex_);
    // Affects later packets only; those already recorded are kept.
    recordAcl_ = on;
}

}  // namespace sim
