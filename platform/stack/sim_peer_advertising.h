// Advertisers the tester sees while it scans. While HCI_leSetScanEnable(1, .)
// holds, every AdvertisingIntervalMs (state, 20) of system time the stack
// queues one HCI 0x51 per advertiser: the count of reports at 4, then 41
// octets a report from 5 (event type, address type, address, data length,
// 31 data octets, RSSI); an advertiser with a scan response adds a second
// report of event type 4. An advertiser with a count stops after that many
// events. HCI_leSetScanEnable(0) or Reset stops the reports; a new scan
// starts the counts again.
//
// The advertisers are those of SimStack_SetAdvertisers; until a test sets
// some, the peer advertises while one is set (its address and type, flags
// 02 01 06 and its device name as the complete local name), and nothing
// advertises while none is set. An advertiser with an IRK reports a fresh
// resolvable private address in each event: prand (3 random octets, the top
// two bits 01) at octets 3-5 and ah(IRK, prand) from the controller's AES at
// octets 0-2, address type 1.
//
// THREAD-SAFETY: the reports are queued from a thread of their own; one lock
// guards the advertisers and the thread's state.
#pragma once

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/stack/sim_peer_types.h"

namespace sim {

class Advertising {
public:
    static Advertising& Get();
    ~Advertising();

    // False (LastError, nothing changed) for data or a scan response beyond 31 octets.
    bool Set(std::vector<SimAdvertiser> advertisers);
    void StartScan();
    void StopScan();
    // Stops the reports and forgets the advertisers.
    void Reset();

private:
    Advertising() = default;
    void Run();
    std::vector<SimAdvertiser> Current();

    std::mutex lock_;
    std::condition_variable wake_;
    std::optional<std::vector<SimAdvertiser>> set_;
    std::vector<uint32_t> sent_;
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace sim
