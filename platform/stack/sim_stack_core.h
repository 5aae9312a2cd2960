// The state of the simulated protocol stack: its five queues with their
// handle pairs, the call journal, fixed results, state values, reactions,
// the delayed-event timer and the LE key list. One object per loaded module.
//
// THREAD-SAFETY: every member may be called from any thread; one lock guards
// the journal, results, states and reactions; each queue has its own lock.
// The observer is called with no lock held; once SetObserver or Reset has
// returned, the observer it replaced runs on no other thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/clock.h"
#include "platform/os/handle.h"
#include "platform/stack/sim_stack_control.h"
#include "stack/buffer_template.h"
#include "stack/stack_defs.h"
#include "stack/stack_records.h"

namespace sim {

// A stack queue: the records, the data-ready event (odd slot) and a second,
// automatic-reset event (even slot) that only a test signals.
class SimQueue : public CBufferTemplate<StackEvent*> {
public:
    SimQueue();
    const os::Handle* Handles() const { return handles_; }
    bool SignalSecond() { return second_.Set(); }
    std::size_t Size();
    // Releases every queued record and clears both events.
    void Clear();

private:
    os::Event second_;
    os::Handle handles_[2];
};

class SimStack {
public:
    static constexpr std::size_t kMaxJournal = 20000;  // oldest entries go first
    static constexpr std::size_t kMaxTextCopy = 4096;  // characters of a text argument kept

    static SimStack& Get();
    ~SimStack();

    void Reset();

    // ---- journal ----
    void Record(const char* name, const std::string* key, std::vector<SimArg> args);
    std::vector<SimCall> Journal();
    void ClearJournal();
    void SetObserver(SimObserverFn observer, void* context);
    void NotifyUnload();

    // ---- results and states ----
    bool SetResult(const std::string& name, int64_t value);
    void ClearResult(const std::string& name);
    std::optional<int64_t> Result(const std::string& name);
    bool SetState(const std::string& name, std::vector<int64_t> values);
    bool HasState(const std::string& name);
    // Reads a state (a sequence moves on; its last value stays); 0 when unknown.
    int64_t ReadState(const std::string& name);
    // Reads a state without moving a sequence on; 0 when unknown.
    int64_t PeekState(const std::string& name);
    // The state a setter export writes ("" when the export is no setter).
    static const char* StateOfSetter(const std::string& setter);

    // ---- events ----
    SimQueue& Queue(int index) { return queues_[index]; }
    // Queues a record by its module id now or after delayMs; false (record
    // released, LastError set) when it has no stack queue.
    bool Push(StackEvent* event, uint32_t delayMs = 0);
    bool WaitQueued(int queue, std::size_t count, uint32_t timeoutMs);
    bool React(const std::string& name, std::vector<StackEventPtr> events, uint32_t delayMs, bool replaceDefault);
    // React only to calls whose argument argIndex (0 = the first after the
    // key) has the value; a replaced default answer is switched off for
    // those calls only. False (LastError) for an argument the export lacks.
    bool ReactWhen(const std::string& name, std::size_t argIndex, uint64_t value, std::vector<StackEventPtr> events,
                   uint32_t delayMs, bool replaceDefault);
    bool SetDefaultAnswer(const std::string& name, bool on);
    // Whether the default answer runs for this call.
    bool DefaultAnswerOn(const std::string& name, const std::vector<SimArg>& args = {});
    // Queues the reactions of an accepted call.
    void RunReactions(const std::string& name, const std::vector<SimArg>& args = {});
    // Runs an action on the timer thread after delayMs of system time (now,
    // on the calling thread, for 0). Reset drops actions not yet run.
    void After(uint32_t delayMs, std::function<void()> action);

    // ---- misc ----
    void SetError(std::string text);
    std::string LastError();
    ::stack::LeSecurityList& LeList() { return leList_; }
    void AddLeSecurityInfo(const ::stack::LeSecurityInfo& info);
    // A deterministic pseudo-random octet (restarted by Reset).
    uint8_t NextRandomOctet();
    static bool IsExportName(const std::string& name);

private:
    SimStack();
    void TimerLoop();
    void StopTimer();
    bool PushNow(StackEvent* event);
    void ResetLocked();

    // An observer call begun under lock_ and run after it is left.
    struct ObserverCall {
        SimObserverFn observer = nullptr;
        void* context = nullptr;
    };
    ObserverCall BeginObserverCallLocked();
    void RunObserver(const ObserverCall& observed, const SimCall* call);
    // Waits until no observer call runs but those of the calling thread, so
    // a replaced observer's context may go.
    void WaitForOtherObserverCallsLocked(std::unique_lock<std::mutex>& guard);

    struct Reaction {
        std::vector<StackEventPtr> events;
        uint32_t delayMs = 0;
        std::optional<std::pair<std::size_t, uint64_t>> when;  // argument index and value
        bool replaceDefault = false;
    };
    struct Delayed {
        os::clock::SteadyPoint due;
        uint64_t order;
        StackEvent* event;             // a record to queue, or null
        std::function<void()> action;  // or an action to run
    };
    static bool Holds(const Reaction& reaction, const std::vector<SimArg>& args);

    std::mutex lock_;
    std::deque<SimCall> journal_;
    uint64_t sequence_ = 0;
    SimObserverFn observer_ = nullptr;
    void* observerContext_ = nullptr;
    int observerCalls_ = 0;  // observer calls running
    std::condition_variable observerCallsEnded_;
    std::map<std::string, int64_t> results_;
    struct State {
        std::vector<int64_t> values;
        std::size_t next = 0;
    };
    std::map<std::string, State> states_;
    std::map<std::string, std::vector<Reaction>> reactions_;
    std::set<std::string> defaultOff_;
    std::string lastError_;
    uint32_t random_ = 0;
    ::stack::LeSecurityList leList_;

    SimQueue queues_[::stack::kStackQueueCount];
    std::condition_variable queuedChanged_;

    std::mutex timerLock_;
    std::condition_variable timerWake_;
    std::vector<Delayed> delayed_;
    uint64_t delayedOrder_ = 0;
    bool timerStop_ = false;
    std::thread timer_;
};

}  // namespace sim
