// The advertisers' reports while the tester scans (see sim_peer_advertising.h).
#include "platform/stack/sim_peer_advertising.h"

#include <algorithm>

#include "platform/os/clock.h"
#include "platform/stack/sim_peer_builder.h"
#include "platform/stack/sim_peer_database.h"
#include "platform/stack/sim_stack_core.h"
#include "platform/stack/sim_stack_models.h"

namespace sim {

namespace {

// Reports advertisers to the scanning tester as HCI advertising report events from a background
// thread. StartScan launches the thread and StopScan raises a flag and joins it. In between, Run
// wakes once per interval, copies the current advertisers, counts under the lock which ones are
// due, then builds and pushes their events with the lock released. When no advertisers have been
// set, the peer in the database takes their place.
constexpr std::size_t kReportsAt = 5;
constexpr std::size_t kReportSize = 41;
constexpr uint8_t kScanResponse = 4;
constexpr uint8_t kRandomAddress = 1;
constexpr uint8_t kCompleteLocalName = 0x09;
constexpr const char* kDefaultName = "Kolvane Peer";

// The peer as an advertiser: its address, flags and its device name.
std::optional<SimAdvertiser> PeerAdvertiser() {
    std::optional<std::vector<SimPeerAttribute>> rows = PeerDatabase::Get().Rows();
    if (!rows) return std::nullopt;
    SimStack& sim = SimStack::Get();
    SimAdvertiser peer;
    const uint64_t address = static_cast<uint64_t>(sim.PeekState(kStatePeerAddress));
    // The state holds the address as one number and the report wants the lowest octet first:
    // 0x112233445566 gives address[0] = 0x66 and address[5] = 0x11.
    for (int i = 0; i < 6; ++i) peer.address[i] = static_cast<uint8_t>(address >> (8 * i));
    peer.addressType = static_cast<uint8_t>(sim.PeekState(kStatePeerAddressType));
    std::vector<uint8_t> name = Octets(kDefaultName);
    for (const SimPeerAttribute& row : *rows)
        if (row.type == Uuid16(0x2A00)) name = row.value;
    // Five octets go to the flags and the name's own header, so 31 leaves room for 26 octets of
    // name; a longer name is cut.
    name.resize(std::min<std::size_t>(name.size(), kMaxAdvertisingData - 5));
    // The name's length octet counts the type octet too, so a 12-octet name is announced as 13.
    peer.data = {0x02, 0x01, 0x06, static_cast<uint8_t>(name.size() + 1), kCompleteLocalName};
    peer.data.insert(peer.data.end(), name.begin(), name.end());
    return peer;
}

// A resolvable private address of the IRK, lowest octet first.
std::array<uint8_t, 6> PrivateAddress(const std::array<uint8_t, 16>& irk) {
    SimStack& sim = SimStack::Get();
    std::array<uint8_t, 6> address{};
    uint8_t plaintext[16] = {}, hash[16] = {};
    for (int i = 0; i < 3; ++i) plaintext[i] = sim.NextRandomOctet();
    // Octet 2 is the top octet of the random part; its two highest bits must be 01 to mark the
    // address as resolvable, so 0xFF becomes 0x7F.
    plaintext[2] = static_cast<uint8_t>((plaintext[2] & 0x3F) | 0x40);
    ControllerEncrypt(irk.data(), plaintext, hash);
    for (int i = 0; i < 3; ++i) {
        address[i] = hash[i];
        address[3 + i] = plaintext[i];
    }
    return address;
}

// Writes report number index at 5 + index * 41, so the second one starts at 46. Data must already
// be at most 31 octets, because the copy into the padded buffer does not check; Set and
// PeerAdvertiser both keep to that limit.
void PutReport(StackEvent& event, std::size_t index, uint8_t eventType, uint8_t addressType,
               const std::array<uint8_t, 6>& address, const std::vector<uint8_t>& data, int8_t rssi) {
    const std::size_t at = kReportsAt + index * kReportSize;
    uint8_t padded[kMaxAdvertisingData] = {};
    std::copy(data.begin(), data.end(), padded);
    event.SetU8(at, eventType)
        .SetU8(at + 1, addressType)
        .SetBytes(at + 2, address.data(), address.size())
        .SetU8(at + 8, static_cast<uint8_t>(data.size()))
        .SetBytes(at + 9, padded, sizeof padded)
        .SetU8(at + 40, static_cast<uint8_t>(rssi));
}

StackEvent* Report(const SimAdvertiser& advertiser) {
    StackEvent* event = MakeHciStatusEvent(::stack::hci_op::kLeAdvertisingReport, 0);
    if (event == nullptr) return nullptr;
    std::array<uint8_t, 6> address = advertiser.address;
    uint8_t addressType = advertiser.addressType;
    // The private address is made once per event, so the advertisement and its scan response carry
    // the same one.
    if (advertiser.useIrk) {
        address = PrivateAddress(advertiser.irk);
        addressType = kRandomAddress;
    }
    PutReport(*event, 0, advertiser.eventType, addressType, address, advertiser.data, advertiser.rssi);
    if (advertiser.hasScanResponse)
        PutReport(*event, 1, kScanResponse, addressType, address, advertiser.scanResponse, advertiser.rssi);
    event->SetU8(4, advertiser.hasScanResponse ? 2 : 1);
    return event;
}

}  // namespace

Advertising& Advertising::Get() {
    static Advertising advertising;
    return advertising;
}

Advertising::~Advertising() { StopScan(); }

// Checks each advertiser before taking the lock, so one oversized entry leaves the old set in
// place. A successful call also starts the counts again.
bool Advertising::Set(std::vector<SimAdvertiser> advertisers) {
    for (const SimAdvertiser& advertiser : advertisers) {
        if (advertiser.data.size() > kMaxAdvertisingData || advertiser.scanResponse.size() > kMaxAdvertisingData) {
            SimStack::Get().SetError("SetAdvertisers: advertising data has at most 31 octets");
            return false;
        }
    }
    std::lock_guard<std::mutex> guard(lock_);
    set_ = std::move(advertisers);
    sent_.assign(set_->size(), 0);
    return true;
}

std::vector<SimAdvertiser> Advertising::Current() {
    {
        // An empty list that was set still counts as set and means silence; only an unset one
        // falls through to the peer, which is looked up after the lock is released.
        std::lock_guard<std::mutex> guard(lock_);
        if (set_) return *set_;
    }
    std::optional<SimAdvertiser> peer = PeerAdvertiser();
    return peer ? std::vector<SimAdvertiser>{*peer} : std::vector<SimAdvertiser>{};
}

void Advertising::StartScan() {
    std::lock_guard<std::mutex> guard(lock_);
    // A second start during a scan keeps the running thread and its counts.
    if (thread_.joinable()) return;
    stop_ = false;
    sent_.assign(set_ ? set_->size() : 1, 0);
    thread_ = std::thread([this] { Run(); });
}

void Advertising::StopScan() {
    std::thread running;
    {
        std::lock_guard<std::mutex> guard(lock_);
        stop_ = true;
        // The thread is moved out under the lock but joined after it is released, since Run needs
        // the same lock to see the flag and leave.
        running.swap(thread_);
    }
    wake_.notify_all();
    if (running.joinable()) running.join();
}

void Advertising::Reset() {
    // Must come before the lock is taken, because StopScan takes it as well.
    StopScan();
    std::lock_guard<std::mutex> guard(lock_);
    set_.reset();
    sent_.clear();
}

void Advertising::Run() {
    SimStack& sim = SimStack::Get();
    for (;;) {
        // Read again in each round, so a changed interval applies from the next wait; the clamp
        // turns 0 into 1 ms.
        const int64_t interval = std::clamp<int64_t>(sim.PeekState(kStateAdvertisingIntervalMs), 1, 60000);
        {
            std::unique_lock<std::mutex> guard(lock_);
            if (wake_.wait_until(guard, os::clock::Deadline(static_cast<uint32_t>(interval)), [this] { return stop_; }))
                return;
        }
        const std::vector<SimAdvertiser> advertisers = Current();
        std::vector<std::size_t> due;
        {
            std::lock_guard<std::mutex> guard(lock_);
            // A stop may have arrived while the advertisers were being copied without the lock.
            if (stop_) return;
            sent_.resize(advertisers.size(), 0);
            for (std::size_t i = 0; i < advertisers.size(); ++i) {
                // A count of 0 means no limit; with a count of 3 the advertiser is skipped once
                // sent_ reaches 3.
                if (advertisers[i].count != 0 && sent_[i] >= advertisers[i].count) continue;
                ++sent_[i];
                due.push_back(i);
            }
        }
        for (std::size_t i : due)
            if (StackEvent* report = Report(advertisers[i])) sim.Push(report);
    }
}

void Answer(Tag<E::HCI_leSetScanEnable>, uint8_t enable, uint8_t) {
    if (enable != 0)
        Advertising::Get().StartScan();
    else
        Advertising::Get().StopScan();
}

}  // namespace sim
