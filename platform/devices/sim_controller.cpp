// The simulated controller's command table and traffic records.
#include "platform/devices/sim_controller.h"

#include <algorithm>

#include "platform/devices/hci_defs.h"
#include "platform/os/clock.h"

namespace sim {
namespace {

void Put16(Packet& p, uint16_t v) {
    p.push_back(static_cast<uint8_t>(v & 0xFF));
    p.push_back(static_cast<uint8_t>(v >> 8));
}

void PutAddr(Packet& p, const BdAddr& a) { p.insert(p.end(), a.begin(), a.end()); }

using Handler = std::vector<Packet> (*)(const ControllerConfig&, uint16_t opcode, const Packet& parameters);

std::vector<Packet> Status(const ControllerConfig&, uint16_t opcode, const Packet&) {
    return {SimController::CommandComplete(opcode, {hci::kSuccess})};
}

std::vector<Packet> ReadVersion(const ControllerConfig& c, uint16_t opcode, const Packet&) {
    Packet r{hci::kSuccess, c.hciVersion};
    Put16(r, c.hciRevision);
    r.push_back(c.lmpVersion);
    Put16(r, c.manufacturer);
    Put16(r, c.lmpSubversion);
    return {SimController::CommandComplete(opcode, r)};
}

std::vector<Packet> ReadCommands(const ControllerConfig&, uint16_t opcode, const Packet&) {
    Packet r{hci::kSuccess};
    r.resize(1 + 64, 0xFF);
    return {SimController::CommandComplete(opcode, r)};
}

std::vector<Packet> ReadFeatures(const ControllerConfig&, uint16_t opcode, const Packet&) {
    Packet r{hci::kSuccess, 0xFF, 0xFF, 0x8F, 0xFE, 0xDB, 0xFF, 0x5B, 0x87};
    return {SimController::CommandComplete(opcode, r)};
}

std::vector<Packet> ReadBufferSize(const ControllerConfig& c, uint16_t opcode, const Packet&) {
    Packet r{hci::kSuccess};
    Put16(r, c.aclLength);
    r.push_back(c.scoLength);
    Put16(r, c.aclCount);
    Put16(r, c.scoCount);
    return {SimController::CommandComplete(opcode, r)};
}

std::vector<Packet> ReadBdAddr(const ControllerConfig& c, uint16_t opcode, const Packet&) {
    Packet r{hci::kSuccess};
    PutAddr(r, c.address);
    return {SimController::CommandComplete(opcode, r)};
}

std::vector<Packet> LeReadBufferSize(const ControllerConfig& c, uint16_t opcode, const Packet&) {
    Packet r{hci::kSuccess};
    Put16(r, c.leAclLength);
    r.push_back(c.leAclCount);
    return {SimController::CommandComplete(opcode, r)};
}

std::vector<Packet> LeReadFeatures(const ControllerConfig&, uint16_t opcode, const Packet&) {
    Packet r{hci::kSuccess, 0x01, 0, 0, 0, 0, 0, 0, 0};
    return {SimController::CommandComplete(opcode, r)};
}

std::vector<Packet> Inquiry(const ControllerConfig& c, uint16_t opcode, const Packet&) {
    std::vector<Packet> out{SimController::CommandStatus(opcode, hci::kSuccess)};
    for (const NearbyDevice& d : c.nearby) {
        if (d.le) continue;
        Packet e{hci::kEvInquiryResult, 15, 1};
        PutAddr(e, d.address);
        e.push_back(0x01);  // page scan repetition mode R1
        e.push_back(0x00);
        e.push_back(0x00);
        e.push_back(static_cast<uint8_t>(d.classOfDevice & 0xFF));
        e.push_back(static_cast<uint8_t>((d.classOfDevice >> 8) & 0xFF));
        e.push_back(static_cast<uint8_t>((d.classOfDevice >> 16) & 0xFF));
        Put16(e, 0x0000);  // clock offset
        out.push_back(e);
    }
    out.push_back({hci::kEvInquiryComplete, 1, hci::kSuccess});
    return out;
}

std::vector<Packet> LeSetScanEnable(const ControllerConfig& c, uint16_t opcode, const Packet& p) {
    std::vector<Packet> out{SimController::CommandComplete(opcode, {hci::kSuccess})};
    if (p[0] != 0x01) return out;
    for (const NearbyDevice& d : c.nearby) {
        if (!d.le) continue;
        size_t n = std::min<size_t>(d.advertisingData.size(), 31);
        Packet e{hci::kEvLeMeta, 0, hci::kLeSubAdvertisingReport, 1, 0x00 /* ADV_IND */, d.addressType};
        PutAddr(e, d.address);
        e.push_back(static_cast<uint8_t>(n));
        e.insert(e.end(), d.advertisingData.begin(), d.advertisingData.begin() + static_cast<long>(n));
        e.push_back(static_cast<uint8_t>(d.rssi));
        e[1] = static_cast<uint8_t>(e.size() - 2);
        out.push_back(e);
    }
    return out;
}

struct Row {
    SimController::CommandRow row;
    Handler handler;
};

const std::vector<Row>& Table() {
    static const std::vector<Row> table = {
        {{hci::kInquiry, "Inquiry", 5}, Inquiry},
        {{hci::kInquiryCancel, "Inquiry Cancel", 0}, Status},
        {{hci::kSetEventMask, "Set Event Mask", 8}, Status},
        {{hci::kReset, "Reset", 0}, Status},
        {{hci::kWriteLocalName, "Write Local Name", 248}, Status},
        {{hci::kWriteScanEnable, "Write Scan Enable", 1}, Status},
        {{hci::kReadLocalVersion, "Read Local Version Information", 0}, ReadVersion},
        {{hci::kReadLocalCommands, "Read Local Supported Commands", 0}, ReadCommands},
        {{hci::kReadLocalFeatures, "Read Local Supported Features", 0}, ReadFeatures},
        {{hci::kReadBufferSize, "Read Buffer Size", 0}, ReadBufferSize},
        {{hci::kReadBdAddr, "Read BD_ADDR", 0}, ReadBdAddr},
        {{hci::kLeSetEventMask, "LE Set Event Mask", 8}, Status},
        {{hci::kLeReadBufferSize, "LE Read Buffer Size", 0}, LeReadBufferSize},
        {{hci::kLeReadLocalFeatures, "LE Read Local Supported Features", 0}, LeReadFeatures},
        {{hci::kLeSetScanParameters, "LE Set Scan Parameters", 7}, Status},
        {{hci::kLeSetScanEnable, "LE Set Scan Enable", 2}, LeSetScanEnable},
    };
    return table;
}

}  // namespace

SimController::SimController(ControllerConfig config) : config_(std::move(config)) {}

void SimController::SetSink(Sink sink) {
    std::lock_guard lock(mutex_);
    sink_ = sink ? std::make_shared<const Sink>(std::move(sink)) : nullptr;
}

std::shared_ptr<const SimController::Sink> SimController::CurrentSink() const {
    std::lock_guard lock(mutex_);
    return sink_;
}

Packet SimController::CommandComplete(uint16_t opcode, const Packet& returnParameters) {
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
std::vector<Packet> SimController::Answer(uint16_t opcode, const Packet& parameters) {
    auto o = overrides_.find(opcode);
    if (o != overrides_.end()) return o->second(parameters);
    for (const Row& r : Table()) {
        if (r.row.opcode != opcode) continue;
        if (parameters.size() < r.row.minParameters) return {CommandComplete(opcode, {hci::kInvalidParameters})};
        return r.handler(config_, opcode, parameters);
    }
    return {CommandComplete(opcode, {hci::kUnknownCommand})};
}

void SimController::Deliver(Direction direction, const std::vector<Packet>& packets) {
    auto sink = CurrentSink();
    if (!sink) return;
    for (const Packet& p : packets) (*sink)(direction, p.data(), p.size());
}

void SimController::HostCommand(const uint8_t* packet, size_t length) {
    std::vector<Packet> replies;
    {
        std::lock_guard lock(mutex_);
        Packet command(packet, packet + length);
        if (length < hci::kCommandHeader || packet[2] + static_cast<size_t>(hci::kCommandHeader) != length) {
            ++malformed_;
            changed_.notify_all();
            return;
        }
        commands_.push_back(command);
        uint16_t opcode = static_cast<uint16_t>(packet[0] | (packet[1] << 8));
        replies = Answer(opcode, Packet(packet + hci::kCommandHeader, packet + length));
        changed_.notify_all();
    }
    Deliver(Direction::kEvent, replies);
}

void SimController::HostAcl(const uint8_t* packet, size_t length) {
    std::shared_ptr<const Sink> sink;
    {
        std::lock_guard lock(mutex_);
        ++aclCount_;
        if (recordAcl_) aclIn_.emplace_back(packet, packet + length);
        if (config_.aclLoopback) sink = sink_;
        changed_.notify_all();
    }
    if (sink) (*sink)(Direction::kAcl, packet, length);
}

void SimController::InjectEvent(const Packet& event) { Deliver(Direction::kEvent, {event}); }
void SimController::InjectAcl(const Packet& acl) { Deliver(Direction::kAcl, {acl}); }

void SimController::OnCommand(uint16_t opcode, Responder responder) {
    std::lock_guard lock(mutex_);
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
    config_.nearby.push_back(device);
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
    return changed_.wait_until(lock, os::clock::Deadline(milliseconds), [&] { return aclCount_ >= count; });
}

void SimController::SetRecordAcl(bool on) {
    std::lock_guard lock(mutex_);
    recordAcl_ = on;
}

}  // namespace sim
