// SimController: a behavioural HCI controller for tests and for running the
// product without hardware. It takes whole HCI commands and ACL packets from
// the host (no packet-type byte) and produces whole events and ACL packets
// for the host, which it hands to a sink: the vendor device personality that
// turns them into the device's request semantics (CsrDevice, BtwDevice).
//
// Answers: one table row per known op code (name, minimum parameter length,
// handler); an unknown op code gets a Command Complete with status 0x01, a
// known one with short parameters status 0x12. Inquiry and LE scanning report
// the configured nearby devices. Tests may override any op code, inject
// events and ACL packets, loop ACL back to the host, and wait for what the
// host sent.
//
// Replies are produced after the command was taken and handed to the sink
// without the controller's lock held, so a sink may call back in.
//
// THREAD-SAFETY: every member may be called from any thread.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace sim {

using Packet = std::vector<uint8_t>;
using BdAddr = std::array<uint8_t, 6>;  // octet 0 is the lowest-order octet

struct NearbyDevice {
    BdAddr address{};
    bool le = false;                  // found by LE scanning (else by inquiry)
    uint8_t addressType = 0;          // LE: 0 public, 1 random
    uint32_t classOfDevice = 0x000000;
    Packet advertisingData;           // LE: at most 31 octets are reported
    int8_t rssi = -60;
};

struct ControllerConfig {
    BdAddr address{0x01, 0x00, 0x00, 0x5B, 0x02, 0x00};
    uint8_t hciVersion = 0x09;
    uint16_t hciRevision = 0x0001;
    uint8_t lmpVersion = 0x09;
    uint16_t manufacturer = 0x000A;
    uint16_t lmpSubversion = 0x0001;
    uint16_t aclLength = 1021;
    uint8_t scoLength = 64;
    uint16_t aclCount = 8;
    uint16_t scoCount = 8;
    uint16_t leAclLength = 251;
    uint8_t leAclCount = 8;
    std::vector<NearbyDevice> nearby;
    bool aclLoopback = false;  // ACL from the host comes back as ACL to the host
};

class SimController {
public:
    enum class Direction { kEvent, kAcl };
    using Sink = std::function<void(Direction, const uint8_t* packet, size_t length)>;
    // An override: the events answering a command (parameters without header).
    using Responder = std::function<std::vector<Packet>(const Packet& parameters)>;

    explicit SimController(ControllerConfig config = {});

    // The receiver of packets for the host; set by the personality.
    void SetSink(Sink sink);

    // From the host.
    void HostCommand(const uint8_t* packet, size_t length);
    void HostAcl(const uint8_t* packet, size_t length);

    // To the host.
    void InjectEvent(const Packet& event);
    void InjectAcl(const Packet& acl);

    void OnCommand(uint16_t opcode, Responder responder);
    void SetAclLoopback(bool on);
    void AddNearby(const NearbyDevice& device);
    ControllerConfig config() const;

    // Records of what the host sent.
    std::vector<Packet> Commands() const;
    size_t CommandCount(uint16_t opcode) const;
    size_t MalformedCommands() const;
    std::vector<Packet> AclFromHost() const;
    size_t AclCount() const;
    // Blocks until a command of that op code (or count ACL packets) arrived; false on time-out.
    bool WaitForCommand(uint16_t opcode, uint32_t milliseconds) const;
    bool WaitForAcl(size_t count, uint32_t milliseconds) const;
    // Stops recording ACL packets (for long throughput runs); counting goes on.
    void SetRecordAcl(bool on);

    // Event builders.
    static Packet CommandComplete(uint16_t opcode, const Packet& returnParameters);
    static Packet CommandStatus(uint16_t opcode, uint8_t status);

    // The table of known op codes, for tests of the table itself.
    struct CommandRow {
        uint16_t opcode;
        const char* name;
        uint8_t minParameters;
    };
    static std::vector<CommandRow> KnownCommands();

private:
    std::vector<Packet> Answer(uint16_t opcode, const Packet& parameters);
    void Deliver(Direction direction, const std::vector<Packet>& packets);
    std::shared_ptr<const Sink> CurrentSink() const;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    ControllerConfig config_;
    std::shared_ptr<const Sink> sink_;
    std::map<uint16_t, Responder> overrides_;
    std::vector<Packet> commands_;
    size_t malformed_ = 0;
    std::vector<Packet> aclIn_;
    size_t aclCount_ = 0;
    bool recordAcl_ = true;
};

}  // namespace sim
