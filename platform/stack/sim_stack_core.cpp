/*
 * Keeps the shared state of the simulated stack: the event queues, the journal of calls, named
 * states, scripted results and reactions, and a timer thread for delayed work. A recorded call
 * goes to the observer first and then into the journal, while scripted reactions are cloned and
 * pushed into the queue of their module, at once or through the timer. One lock guards the script,
 * journal and observer, a second one the delayed entries, and each queue has its own. Queue locks
 * may be taken while the main lock is held, so code holding a queue lock must not ask for the main
 * one. Reset stops the timer before it clears the rest.
 */
#include "platform/stack/sim_stack_core.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "platform/stack/sim_stack_arg_octets.h"
#include "platform/stack/sim_stack_models.h"
#include "stack/stack_exports.h"

namespace sim {

namespace {

// Observer calls of this module's stack running on this thread.
thread_local int t_observerDepth = 0;

// Start value of one state. SetState refuses names that have no row in the table below, so a new
// state has to be added there first.
struct StateDefault {
    const char* name;
    int64_t value;
};

// Every state and its start value; getters read the state named after them.
const StateDefault kStateDefaults[] = {
    {"ATT_GetMTU_SIZE", 23},
    {"ATT_GetAtt_lcid", 0},
    {"ATT_GetDisableErrorChecking", 0},
    {"ATT_GetDisableAttributeNotFound", 0},
    {"ATT_GetRetrieveDataAndResult", 0},
    {"ATT_GetIndicationCounter", 0},
    {"ATT_SetDisconnectExpected", 0},
    {"HCI_GetIsEncrypted", 0},
    {"HCI_SetDisconnectExpected", 0},
    {"HCI_HCIAllowRoleSwitch", 0},
    {"SEC_GetIsAuthorized", 0},
    {"SEC_GetSecurityOngoingSecurity", 0},
    {"SEC_GetAutoStartSecurity", 0},
    {"SEC_GetSecurityStatusForLTK", 0},
    {"SEC_GetSecSignCounter", 0},
    {"SEC_GetEncryptionKeySize", 16},
    {"SEC_LE_IsAuthenticated", 0},
    {"RVK_SEC_Is_Iut_Encrypted", 0},
    {"RVK_SEC_LE_Get_Current_Security_Information", 1},
    {"L2CA_SetLCID", 0},
    {"L2CAP_SetDisableErrorCheck", 0},
    {kStatePeerMtu, 517},
    {kStateHciVersion, 6},
    {kStateBdAddr, 0x00C0FFEE0001},
    {kStatePeerAddress, 0x00C0FFEE0002},
    {kStatePeerAddressType, 0},
    {kStateAdvertisingIntervalMs, 20},
    {kStatePeerConnectsOnAdvertising, 0},
    {kStateEncryptionChangeStatus, 0},
    {kStateAccessResult, 1},
};

// Maps a setter to the state it writes. Where the table has no matching getter, as with
// L2CA_SetLCID, the state bears the setter's own name.
struct SetterState {
    const char* setter;
    const char* state;
};

const SetterState kSetters[] = {
    {"ATT_SetMTU_SIZE", "ATT_GetMTU_SIZE"},
    {"ATT_SetAtt_lcid", "ATT_GetAtt_lcid"},
    {"ATT_SetDisableErrorChecking", "ATT_GetDisableErrorChecking"},
    {"ATT_SetDisableAttributeNotFound", "ATT_GetDisableAttributeNotFound"},
    {"ATT_SetRetrieveDataAndResult", "ATT_GetRetrieveDataAndResult"},
    {"ATT_SetDisconnectExpected", "ATT_SetDisconnectExpected"},
    {"HCI_SetIsEncrypted", "HCI_GetIsEncrypted"},
    {"HCI_SetDisconnectExpected", "HCI_SetDisconnectExpected"},
    {"HCI_HCIAllowRoleSwitch", "HCI_HCIAllowRoleSwitch"},
    {"SEC_SetIsAuthorized", "SEC_GetIsAuthorized"},
    {"SEC_SetSecurityOngoingSecurity", "SEC_GetSecurityOngoingSecurity"},
    {"SEC_SetAutoStartSecurity", "SEC_GetAutoStartSecurity"},
    {"SEC_SetSecurityStatusForLTK", "SEC_GetSecurityStatusForLTK"},
    {"L2CA_SetLCID", "L2CA_SetLCID"},
    {"L2CAP_SetDisableErrorCheck", "L2CAP_SetDisableErrorCheck"},
};

// Must not be zero: the shifts and XORs in NextRandomOctet turn zero into zero again, and the
// sequence would never leave it.
constexpr uint32_t kRandomSeed = 0x2545F491u;

}  // namespace

// ---- SimQueue -------------------------------------------------------------------

SimQueue::SimQueue() : second_(/*manualReset=*/false, /*initialState=*/false) {
    // The array positions are the handle constants, so a wait on the whole array reports its
    // result in those terms.
    handles_[::stack::kHandleSecondEvent] = second_.handle();
    handles_[::stack::kHandleDataReady] = dataReady.handle();
}

std::size_t SimQueue::Size() {
    std::lock_guard<std::mutex> guard(lock);
    return queue.size();
}

void SimQueue::Clear() {
    std::deque<StackEvent*> taken;
    {
        // The entries are swapped out and both events reset in one locked step, so the signals
        // match the empty queue. The records are released afterwards, without the lock.
        std::lock_guard<std::mutex> guard(lock);
        taken.swap(queue);
        dataReady.Reset();
        second_.Reset();
    }
    for (StackEvent* event : taken) ReleaseStackEvent(event);
}

// ---- SimStack -------------------------------------------------------------------

SimStack& SimStack::Get() {
    static SimStack stack;
    return stack;
}

SimStack::SimStack() {
    // ResetLocked expects the lock to be held, even though no other thread can reach the object
    // yet.
    std::lock_guard<std::mutex> guard(lock_);
    ResetLocked();
}

SimStack::~SimStack() {
    // The timer thread writes into the queues, so it has to end before they are emptied.
    StopTimer();
    for (SimQueue& queue : queues_) queue.Clear();
    for (::stack::LeSecurityInfo* info : leList_) delete info;
}

void SimStack::Reset() {
    // The order matters: the peer models and the timer stop first, so that no delayed record or
    // action lands in a state that is already reset. The models are set up again last, on top of
    // the fresh defaults.
    StopPeerModels();
    StopTimer();
    {
        std::lock_guard<std::mutex> guard(timerLock_);
        for (Delayed& delayed : delayed_)
            if (delayed.event != nullptr) ReleaseStackEvent(delayed.event);
        delayed_.clear();
        // StopTimer leaves the flag set, which makes delayed pushes fail. Once it is lowered, the
        // next one starts a new thread.
        timerStop_ = false;
    }
    {
        std::unique_lock<std::mutex> guard(lock_);
        ResetLocked();
        // Waits until observers running on other threads have returned, so their context may be
        // freed after Reset.
        WaitForOtherObserverCallsLocked(guard);
    }
    ResetPeerModels();
}

void SimStack::ResetLocked() {
    journal_.clear();
    sequence_ = 0;
    // The count of running observer calls is deliberately not cleared with the pointer: those
    // calls still lower it when they end, and the waits depend on it.
    observer_ = nullptr;
    observerContext_ = nullptr;
    results_.clear();
    states_.clear();
    // Each state starts with a one-value sequence at position 0, which keeps the value lists
    // non-empty for ReadState.
    for (const StateDefault& state : kStateDefaults) states_[state.name] = State{{state.value}, 0};
    reactions_.clear();
    defaultOff_.clear();
    lastError_.clear();
    random_ = kRandomSeed;
    for (::stack::LeSecurityInfo* info : leList_) delete info;
    leList_.clear();
    for (SimQueue& queue : queues_) queue.Clear();
}

bool SimStack::IsExportName(const std::string& name) {
    for (const char* exportName : ::stack::kExportNames)
        if (name == exportName) return true;
    return false;
}

void SimStack::Record(const char* name, const std::string* key, std::vector<SimArg> args) {
    SimCall call;
    call.name = name;
    call.keyNull = key == nullptr;
    if (key != nullptr) call.key = key->substr(0, kMaxTextCopy);
    // The address is kept as a number for comparison, while the text itself is copied, cut to
    // kMaxTextCopy characters.
    call.keyAddress = reinterpret_cast<uintptr_t>(key);
    call.args = std::move(args);
    ObserverCall observed;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // The number is drawn before the observer runs, so it reflects the order in which calls
        // arrived and not the order in which their observers finished.
        call.sequence = ++sequence_;
        observed = BeginObserverCallLocked();
    }
    // The observer runs with no lock of the stack held: it may block, or
    // call into code that holds locks of its own around calls into the stack.
    if (observed.observer != nullptr) RunObserver(observed, &call);
    std::lock_guard<std::mutex> guard(lock_);
    if (journal_.size() >= kMaxJournal) journal_.pop_front();
    // In sequence order, though calls of several threads may arrive out of it.
    auto at = journal_.end();
    while (at != journal_.begin() && std::prev(at)->sequence > call.sequence) --at;
    // If 4 and 6 are already present and 5 arrives late, the search steps back over 6 and 5 goes
    // between them.
    journal_.insert(at, std::move(call));
}

std::vector<SimCall> SimStack::Journal() {
    std::lock_guard<std::mutex> guard(lock_);
    return std::vector<SimCall>(journal_.begin(), journal_.end());
}

void SimStack::ClearJournal() {
    std::lock_guard<std::mutex> guard(lock_);
    journal_.clear();
}

void SimStack::SetObserver(SimObserverFn observer, void* context) {
    std::unique_lock<std::mutex> guard(lock_);
    observer_ = observer;
    observerContext_ = context;
    // After this returns, no other thread is still inside the old observer, so its context can be
    // destroyed.
    WaitForOtherObserverCallsLocked(guard);
}

void SimStack::NotifyUnload() {
    ObserverCall observed;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // The observer is taken and removed under one lock, so two unload notices can't both reach
        // it. It is told of the unload by a null call.
        observed = BeginObserverCallLocked();
        observer_ = nullptr;
        observerContext_ = nullptr;
    }
    if (observed.observer != nullptr) RunObserver(observed, nullptr);
}

SimStack::ObserverCall SimStack::BeginObserverCallLocked() {
    if (observer_ == nullptr) return {};
    // Counted under the same lock that reads the pointer. A thread replacing the observer
    // therefore either sees this call in the count or has already swapped the pointer.
    ++observerCalls_;
    return {observer_, observerContext_};
}

void SimStack::RunObserver(const ObserverCall& observed, const SimCall* call) {
    // The destructor does the bookkeeping, so the count also falls if the observer throws;
    // otherwise later waits would never end.
    struct Ending {
        SimStack* self;
        ~Ending() {
            --t_observerDepth;
            {
                std::lock_guard<std::mutex> guard(self->lock_);
                --self->observerCalls_;
            }
            self->observerCallsEnded_.notify_all();
        }
    };
    ++t_observerDepth;
    const Ending ending{this};
    observed.observer(observed.context, call);
}

void SimStack::WaitForOtherObserverCallsLocked(std::unique_lock<std::mutex>& guard) {
    // An observer that replaces the observer itself does not wait for its own call.
    observerCallsEnded_.wait(guard, [this] { return observerCalls_ <= t_observerDepth; });
}

bool SimStack::SetResult(const std::string& name, int64_t value) {
    if (!IsExportName(name)) {
        // SetError takes the lock itself and std::mutex is not recursive, so it must be called
        // before the guard below.
        SetError("SetResult: no export named \"" + name + "\"");
        return false;
    }
    std::lock_guard<std::mutex> guard(lock_);
    results_[name] = value;
    return true;
}

void SimStack::ClearResult(const std::string& name) {
    std::lock_guard<std::mutex> guard(lock_);
    results_.erase(name);
}

std::optional<int64_t> SimStack::Result(const std::string& name) {
    std::lock_guard<std::mutex> guard(lock_);
    auto found = results_.find(name);
    // An empty optional means that no result is scripted, which differs from a scripted 0.
    if (found == results_.end()) return std::nullopt;
    return found->second;
}

bool SimStack::SetState(const std::string& name, std::vector<int64_t> values) {
    std::lock_guard<std::mutex> guard(lock_);
    auto found = states_.find(name);
    // An empty list is refused because ReadState and PeekState index the list without checking.
    // The error text is written directly, as the lock is already held.
    if (found == states_.end() || values.empty()) {
        lastError_ = "SetState: no state named \"" + name + "\" or no value";
        return false;
    }
    found->second = State{std::move(values), 0};
    return true;
}

bool SimStack::HasState(const std::string& name) {
    std::lock_guard<std::mutex> guard(lock_);
    return states_.count(name) != 0;
}

int64_t SimStack::ReadState(const std::string& name) {
    std::lock_guard<std::mutex> guard(lock_);
    auto found = states_.find(name);
    if (found == states_.end()) return 0;
    State& state = found->second;
    const int64_t value = state.values[state.next];
    // Steps forward but stays on the last value: after SetState with {1, 0}, the reads give 1, 0,
    // 0 and so on. PeekState reads without stepping.
    if (state.next + 1 < state.values.size()) ++state.next;
    return value;
}

int64_t SimStack::PeekState(const std::string& name) {
    std::lock_guard<std::mutex> guard(lock_);
    auto found = states_.find(name);
    return found == states_.end() ? 0 : found->second.values[found->second.next];
}

const char* SimStack::StateOfSetter(const std::string& setter) {
    for (const SetterState& row : kSetters)
        if (setter == row.setter) return row.state;
    return "";
}

bool SimStack::PushNow(StackEvent* event) {
    // Expects a module that has a queue, which Push checked before calling or scheduling. Takes
    // over the record and releases it if the queue refuses it.
    const int queue = ::stack::QueueOfModule(event->module());
    if (!queues_[queue].Write(&event)) {
        ReleaseStackEvent(event);
        SetError("Push: the queue refused the record");
        return false;
    }
    // Taking the lock after the write prevents a lost wake-up: a waiter in WaitQueued either
    // counts the new record or is already waiting when the notice comes.
    std::lock_guard<std::mutex> guard(lock_);
    queuedChanged_.notify_all();
    return true;
}

// Takes over the record in all cases, so the caller must not release it after a false result. With
// a delay, true means only that the record was scheduled; a later refusal by the queue shows up in
// LastError.
bool SimStack::Push(StackEvent* event, uint32_t delayMs) {
    if (event == nullptr) {
        SetError("Push: null record");
        return false;
    }
    const uint8_t module = event->module();
    if (!::stack::IsValidModuleId(module) || ::stack::QueueOfModule(module) < 0) {
        SetError("Push: module id " + std::to_string(module) +
                 (::stack::IsValidModuleId(module) ? " has no stack queue" : " lies outside 0-8"));
        ReleaseStackEvent(event);
        return false;
    }
    if (delayMs == 0) return PushNow(event);
    std::lock_guard<std::mutex> guard(timerLock_);
    if (timerStop_) {
        ReleaseStackEvent(event);
        return false;
    }
    // The running number keeps records with the same due time in the order they were pushed. The
    // thread is started by the first delayed entry.
    delayed_.push_back(Delayed{os::clock::Deadline(delayMs), ++delayedOrder_, event, nullptr});
    if (!timer_.joinable()) timer_ = std::thread([this] { TimerLoop(); });
    timerWake_.notify_all();
    return true;
}

void SimStack::TimerLoop() {
    std::unique_lock<std::mutex> guard(timerLock_);
    while (!timerStop_) {
        if (delayed_.empty()) {
            timerWake_.wait(guard);
            continue;
        }
        auto next = std::min_element(delayed_.begin(), delayed_.end(), [](const Delayed& a, const Delayed& b) {
            return a.due != b.due ? a.due < b.due : a.order < b.order;
        });
        if (std::chrono::steady_clock::now() < next->due) {
            // A copy: the wait reads the point again after waking, when a
            // push meanwhile may have moved the entries.
            const os::clock::SteadyPoint due = next->due;
            timerWake_.wait_until(guard, due);
            continue;
        }
        StackEvent* event = next->event;
        // The action is moved out before its entry is erased, since erasing invalidates next.
        std::function<void()> action = std::move(next->action);
        delayed_.erase(next);
        // Pushing and running the action happen unlocked, because an action may itself schedule
        // more work, which takes this lock.
        guard.unlock();
        if (event != nullptr) PushNow(event);
        if (action) action();
        // Destroys whatever the action captured while the lock is still free.
        action = nullptr;
        guard.lock();
    }
}

void SimStack::StopTimer() {
    {
        std::lock_guard<std::mutex> guard(timerLock_);
        timerStop_ = true;
        timerWake_.notify_all();
    }
    // Joined without the lock, which the loop needs in order to see the flag and end. A call from
    // the timer thread itself skips the join, since a thread can't join itself.
    if (timer_.joinable() && timer_.get_id() != std::this_thread::get_id()) timer_.join();
    std::lock_guard<std::mutex> guard(timerLock_);
    for (Delayed& delayed : delayed_)
        if (delayed.event != nullptr) ReleaseStackEvent(delayed.event);
    delayed_.clear();
}

void SimStack::After(uint32_t delayMs, std::function<void()> action) {
    if (!action) return;
    // Without a delay the action runs on the caller's thread before this returns; otherwise it
    // runs on the timer thread.
    if (delayMs == 0) {
        action();
        return;
    }
    std::lock_guard<std::mutex> guard(timerLock_);
    if (timerStop_) return;
    delayed_.push_back(Delayed{os::clock::Deadline(delayMs), ++delayedOrder_, nullptr, std::move(action)});
    if (!timer_.joinable()) timer_ = std::thread([this] { TimerLoop(); });
    timerWake_.notify_all();
}

bool SimStack::WaitQueued(int queue, std::size_t count, uint32_t timeoutMs) {
    if (queue < 0 || queue >= ::stack::kStackQueueCount) return false;
    std::unique_lock<std::mutex> guard(lock_);
    // Counts the records in the queue at this moment, not those pushed so far, so records already
    // taken out don't count. A count of 0 succeeds at once.
    auto enough = [&] { return queues_[queue].Size() >= count; };
    if (timeoutMs == os::kInfinite) {
        queuedChanged_.wait(guard, enough);
        return true;
    }
    return queuedChanged_.wait_until(guard, os::clock::Deadline(timeoutMs), enough);
}

bool SimStack::React(const std::string& name, std::vector<StackEventPtr> events, uint32_t delayMs,
                     bool replaceDefault) {
    if (!IsExportName(name)) {
        SetError("React: no export named \"" + name + "\"");
        return false;
    }
    // All records are checked before anything is stored, so a refused script leaves no part
    // behind. A null record counts as module -1 and fails.
    for (const StackEventPtr& event : events) {
        const int module = event ? event->module() : -1;
        if (!::stack::IsValidModuleId(module) || ::stack::QueueOfModule(module) < 0) {
            SetError("React: a record without a stack queue (module id " + std::to_string(module) + ")");
            return false;
        }
    }
    std::lock_guard<std::mutex> guard(lock_);
    reactions_[name].push_back(Reaction{std::move(events), delayMs, std::nullopt, replaceDefault});
    // Turns the default answer off for all calls of this export. ReactWhen instead leaves the
    // decision to DefaultAnswerOn, which looks at the arguments.
    if (replaceDefault) defaultOff_.insert(name);
    return true;
}

bool SimStack::ReactWhen(const std::string& name, std::size_t argIndex, uint64_t value,
                         std::vector<StackEventPtr> events, uint32_t delayMs, bool replaceDefault) {
    // The position found is also the index into kExportShapes, so both tables must keep the same
    // order. Arguments count from zero: an export with two accepts 0 and 1.
    std::size_t position = 0;
    for (; position < static_cast<std::size_t>(::stack::kExportCount); ++position)
        if (name == ::stack::kExportNames[position]) break;
    if (position == static_cast<std::size_t>(::stack::kExportCount)) {
        SetError("ReactWhen: no export named \"" + name + "\"");
        return false;
    }
    if (argIndex >= kExportShapes[position].count) {
        SetError("ReactWhen: " + name + " has no argument " + std::to_string(argIndex));
        return false;
    }
    for (const StackEventPtr& event : events) {
        const int module = event ? event->module() : -1;
        if (!::stack::IsValidModuleId(module) || ::stack::QueueOfModule(module) < 0) {
            SetError("ReactWhen: a record without a stack queue (module id " + std::to_string(module) + ")");
            return false;
        }
    }
    std::lock_guard<std::mutex> guard(lock_);
    reactions_[name].push_back(
        Reaction{std::move(events), delayMs, std::make_pair(argIndex, value), replaceDefault});
    return true;
}

bool SimStack::Holds(const Reaction& reaction, const std::vector<SimArg>& args) {
    if (!reaction.when) return true;
    const auto& [index, value] = *reaction.when;
    // An index beyond the recorded arguments counts as no match.
    return index < args.size() && args[index].value == value;
}

bool SimStack::SetDefaultAnswer(const std::string& name, bool on) {
    if (!IsExportName(name)) {
        SetError("SetDefaultAnswer: no export named \"" + name + "\"");
        return false;
    }
    std::lock_guard<std::mutex> guard(lock_);
    // Switching on also cancels the effect of an earlier React with replaceDefault, as both use
    // the same set.
    if (on)
        defaultOff_.erase(name);
    else
        defaultOff_.insert(name);
    return true;
}

bool SimStack::DefaultAnswerOn(const std::string& name, const std::vector<SimArg>& args) {
    std::lock_guard<std::mutex> guard(lock_);
    if (defaultOff_.count(name) != 0) return false;
    auto found = reactions_.find(name);
    if (found == reactions_.end()) return true;
    // With a replacing reaction for argument 0 equal to 5, a call with 5 loses the default answer
    // and a call with 6 keeps it.
    for (const Reaction& reaction : found->second)
        if (reaction.when && reaction.replaceDefault && Holds(reaction, args)) return false;
    return true;
}

void SimStack::RunReactions(const std::string& name, const std::vector<SimArg>& args) {
    std::vector<std::pair<StackEvent*, uint32_t>> copies;
    {
        std::lock_guard<std::mutex> guard(lock_);
        auto found = reactions_.find(name);
        if (found == reactions_.end()) return;
        for (const Reaction& reaction : found->second) {
            if (!Holds(reaction, args)) continue;
            for (const StackEventPtr& event : reaction.events)
                copies.emplace_back(CloneStackEvent(*event), reaction.delayMs);
        }
    }
    // Pushed after the lock is released, because Push takes it again.
    for (auto& [copy, delay] : copies) Push(copy, delay);
}

void SimStack::SetError(std::string text) {
    std::lock_guard<std::mutex> guard(lock_);
    lastError_ = std::move(text);
}

std::string SimStack::LastError() {
    std::lock_guard<std::mutex> guard(lock_);
    return lastError_;
}

void SimStack::AddLeSecurityInfo(const ::stack::LeSecurityInfo& info) {
    std::lock_guard<std::mutex> guard(lock_);
    // Stores a copy owned by the list; it is deleted on Reset or destruction.
    leList_.push_back(new ::stack::LeSecurityInfo(info));
}

uint8_t SimStack::NextRandomOctet() {
    std::lock_guard<std::mutex> guard(lock_);
    // A xorshift step on 32 bits; the top octet is returned.
    random_ ^= random_ << 13;
    random_ ^= random_ >> 17;
    random_ ^= random_ << 5;
    return static_cast<uint8_t>(random_ >> 24);
}

}  // namespace sim
