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
// It behaves as a real controller where a host can get it wrong: the event
// mask and the LE event mask apply to what the table produces (after Reset
// the LE Meta event is masked, as on a real controller); an inquiry runs for
// its length (x 1.28 s on the clock seam) and ends with Inquiry Complete or
// on Inquiry Cancel, and an Inquiry while one runs is answered with Command
// Status 0x0C; the inquiry mode chooses Inquiry Result, with RSSI or
// Extended Inquiry Result (the name in its data); a Remote Name Request is
// answered after a short page, or with a page time-out for an address not in
// range; a controller without BR/EDR or without LE answers that side's
// commands with status 0x01 and says so in its supported features.
//
// Replies are produced after the command was taken and handed to the sink
// without the controller's lock held, so a sink may call back in. Events due
// later (inquiry end, remote names) come from the controller's own timer
// thread; SetSink returns only after a delivery of that thread has ended.
//
// THREAD-SAFETY: every member may be called from any thread.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace sim {

using Packet = std::vector<uint8_t>;
using BdAddr = std::array<uint8_t, 6>;  // octet 0 is the lowest-order octet

// A device in range. A dual-mode device is two entries of one address, one
// found by inquiry and one by LE scanning.
struct NearbyDevice {
    BdAddr address{};
    bool le = false;                  // found by LE scanning (else by inquiry)
    uint8_t addressType = 0;          // LE: 0 public, 1 random
    uint32_t classOfDevice = 0x000000;
    Packet advertisingData;           // LE: at most 31 octets are reported
    Packet scanResponse;              // LE: reported to active scanning when not empty
    int8_t rssi = -60;
    std::string name;                 // BR/EDR: the answer to a Remote Name Request
    bool nameInEir = true;            // BR/EDR: the name is in the Extended Inquiry Result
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
    bool brEdr = true;         // the controller supports BR/EDR (inquiry, remote names)
    bool le = true;            // the controller supports LE (scanning)
    bool extendedInquiry = true;  // the controller supports Extended Inquiry Result
    uint32_t nameDelayMs = 40;    // the page of a Remote Name Request
};

class SimController {
public:
    enum class Direction { kEvent, kAcl };
    using Sink = std::function<void(Direction, const uint8_t* packet, size_t length)>;
    // An override: the events answering a command (parameters without header).
    using Responder = std::function<std::vector<Packet>(const Packet& parameters)>;

    explicit SimController(ControllerConfig config = {});
    ~SimController();
    SimController(const SimController&) = delete;
    SimController& operator=(const SimController&) = delete;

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

    // What the host set and what runs (for tests).
    uint64_t EventMask() const;
    uint64_t LeEventMask() const;
    bool InquiryRunning() const;
    bool Scanning() const;

    // The controller's state the command handlers change (guarded by mutex_).
    struct Running {
        uint64_t eventMask = 0;
        uint64_t leEventMask = 0;
        uint8_t inquiryMode = 0;
        bool inquiry = false;
        bool scanning = false;
        bool activeScan = false;
    };
    // An event due later: the end of an inquiry or a remote name.
    struct Timed {
        std::chrono::steady_clock::time_point due;
        Packet event;
        bool inquiry = false;  // ends the running inquiry when delivered
        BdAddr nameOf{};       // a Remote Name Request Complete for this address
    };

private:
    std::vector<Packet> Answer(uint16_t opcode, const Packet& parameters, std::vector<Timed>& later);
    bool AllowedLocked(const Packet& event) const;
    void Deliver(Direction direction, const std::vector<Packet>& packets);
    std::shared_ptr<const Sink> CurrentSink() const;
    void RunTimer();

    mutable std::mutex mutex_;
    std::mutex timerDelivery_;  // held by the timer thread while it delivers
    std::condition_variable timerChanged_;
    std::vector<Timed> timed_;  // guarded by mutex_
    std::thread timer_;         // started with the first event due later
    bool ending_ = false;       // guarded by mutex_
    Running running_;           // guarded by mutex_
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
