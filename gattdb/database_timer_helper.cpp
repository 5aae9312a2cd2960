// DatabaseTimerHelper: the registry, the timer operations and the flags.
// The callbacks are in database_timer_callbacks.cpp.
#include "gattdb/database_timer_helper.h"

#include <new>

#include "gattdb/db_log.h"
#include "platform/os/handle.h"
#include "runtime/db_interface.h"
#include "runtime/stack_interface.h"

using gattdb::LogDb;
using gattdb::OperationLog;
using gattdb::TimerBlock;

namespace {

// The mutex guards the map alone. A helper's own fields are under its lock_, so a slow timer
// operation does not block lookups of other helpers.
struct Registry {
    std::mutex mutex;
    std::map<std::string, DatabaseTimerHelper*> helpers;
};

// The first caller builds the registry; C++ makes concurrent first callers wait for that one
// initialisation, so GetInstance and FindInstance need no setup call.
Registry& Helpers() {
    static Registry* registry = new Registry;  // never destroyed: timers may run at exit
    return *registry;
}

// Log lines of the periodic timers whose creation failed, and their posts.
constexpr const char* kIndicationFailedLog = "CreateTimerForIndication, CreateTimerQueueTimer failed (%d)\n";
constexpr const char* kIndicationFailedPost = "CreateTimerForIndication, CreateTimerQueueTimer failed.";
constexpr const char* kNotificationFailedLog = "CreateTimerForNotification, CreateTimerQueueTimer failed (%d)\n";
constexpr const char* kNotificationFailedPost = "CreateTimerForNotification, CreateTimerQueueTimer failed.";
constexpr const char* kGlucoseFailedLog = "CreateTimerForGlucoseNotification, CreateTimerQueueTimer failed (%d)\n";
constexpr const char* kGlucoseFailedPost = "CreateTimerForGlucoseNotification, CreateTimerQueueTimer failed.";
constexpr const char* kSecondFailedLog = "CreateTimerForSecondNotification, CreateTimerQueueTimer failed (%d)\n";
constexpr const char* kSecondFailedPost = "CreateTimerForSecondNotification, CreateTimerQueueTimer failed.";

// Milliseconds; EnableNotification passes it as the due time of its one-shot.
constexpr uint32_t kEnableNotificationDelay = 200;

}  // namespace

DatabaseTimerHelper* DatabaseTimerHelper::GetInstance(const std::string& name) {
    Registry& registry = Helpers();
    std::lock_guard<std::mutex> guard(registry.mutex);
    // For a new name operator[] inserts a null pointer, and the reference lets the new helper land
    // in that same slot. Lookup and creation share one lock hold, so two threads asking for one
    // name get the same helper.
    DatabaseTimerHelper*& helper = registry.helpers[name];
    if (helper == nullptr) helper = new DatabaseTimerHelper(name);
    return helper;
}

DatabaseTimerHelper* DatabaseTimerHelper::FindInstance(const std::string& name) {
    Registry& registry = Helpers();
    std::lock_guard<std::mutex> guard(registry.mutex);
    // Uses find rather than operator[], which would leave a null entry behind for each unknown
    // name.
    auto it = registry.helpers.find(name);
    return it == registry.helpers.end() ? nullptr : it->second;
}

// The own queue is made with the first notification timer rather than here,
// so that a helper made only to be cleaned up starts no thread.
DatabaseTimerHelper::DatabaseTimerHelper(const std::string& name) : m_name(name) {}

os::TimerQueue* DatabaseTimerHelper::OwnQueueLocked() {
    // A failed Create leaves the pointer null, so the next periodic timer tries again. Once set it
    // must not be replaced: CancelAllAndWait goes on using the raw pointer after releasing lock_.
    if (!m_timerQueue) m_timerQueue = os::TimerQueue::Create();
    return m_timerQueue.get();
}

os::TimerId DatabaseTimerHelper::AddDefaultLocked(uint32_t dueTime, uint32_t period, Kind kind, TimerBlock block,
                                                  bool oneShot) {
    // The callback has to capture its key before Add returns the queue's id, so the helper numbers
    // its timers itself, from 1 upwards.
    const os::TimerId key = nextKey_++;
    // Added under lock_: a one-shot's callback forgets its key under lock_,
    // so it cannot do so before the key is remembered below.
    const os::TimerId id =
        os::TimerQueue::Default().Add(dueTime, period, [this, kind, block, key, oneShot] {
            // A periodic timer passes 0, which no timer has as its key, because its entry has to
            // outlive the single expiry.
            Expire(kind, block, oneShot ? key : 0);
        });
    // When Add fails nothing is remembered and the key number is simply skipped.
    if (id != 0) defaultTimers_[key] = DefaultTimer{id, oneShot};
    return id;
}

// Both callers release lock_ first, so logging and posting do not hold up other timer operations.
// The error code is read before the event is posted, as later calls may overwrite it. The format
// must take exactly one integer.
void DatabaseTimerHelper::ReportPeriodicFailure(const char* logFormat, const char* postText) {
    LogDb(kvlog::kError, logFormat, static_cast<int>(os::GetLastError()));
    CdbInterface::GetInstance(m_name)->WriteErrorEvent(postText);
}

// ---- periodic timers ---------------------------------------------------------------

void DatabaseTimerHelper::CreateTimerForIndication(uint32_t dueTime, uint32_t period, TimerBlock block) {
    OperationLog scope("CreateTimerForIndication()");
    LogDb(kvlog::kEntry, "CreateTimerForIndication(dueTime=0x%.4X, period=0x%.4X, handle=0x%.4X, condition = %d)",
          dueTime, period, block.Handle(), block.Condition());
    bool failed = false;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Stopping comes before the period test, so period 0 acts as a plain stop. Stop and start
        // share one lock hold; otherwise another thread could fill the slot in between and its
        // timer would run on with no slot naming it.
        KillIndicationTimerLocked();
        if (period != 0) {
            m_indicationTimer = AddDefaultLocked(dueTime, period, Kind::kIndication, block, false);
            failed = m_indicationTimer == 0;
        }
    }
    if (failed) ReportPeriodicFailure(kIndicationFailedLog, kIndicationFailedPost);
}

void DatabaseTimerHelper::StartOwnQueueTimer(os::TimerId& slot, Kind kind, uint32_t dueTime, uint32_t period,
                                             TimerBlock block, const char* failedLog, const char* failedPost) {
    // Unlike CreateTimerForIndication, period 0 leaves a running timer alone; stopping it is the
    // task of KillNotificationTimer.
    if (period == 0) return;
    bool failed = false;
    {
        // slot refers to a member of this helper, so it is read and written inside this block
        // only.
        std::lock_guard<std::mutex> guard(lock_);
        os::TimerQueue* queue = OwnQueueLocked();
        if (queue != nullptr && slot != 0) queue->Cancel(slot, false);  // replaced, not doubled
        // A missing queue and a refused Add both end as 0, the value for an empty slot, so one
        // test below covers both. The last argument of Expire is 0 because a periodic timer has no
        // key to forget.
        slot = queue == nullptr ? 0 : queue->Add(dueTime, period, [this, kind, block] { Expire(kind, block, 0); });
        failed = slot == 0;
    }
    if (failed) ReportPeriodicFailure(failedLog, failedPost);
}

void DatabaseTimerHelper::CreateTimerForNotification(uint32_t dueTime, uint32_t period, TimerBlock block) {
    OperationLog scope("CreateTimerForNotification()");
    LogDb(kvlog::kEntry, "CreateTimerForNotification() period=%d", period);
    StartOwnQueueTimer(m_notificationTimer, Kind::kNotification, dueTime, period, block, kNotificationFailedLog,
                       kNotificationFailedPost);
}

void DatabaseTimerHelper::CreateTimerForGlucoseNotification(uint32_t dueTime, uint32_t period, TimerBlock block) {
    OperationLog scope("CreateTimerForGlucoseNotification()");
    LogDb(kvlog::kEntry, "CreateTimerForGlucoseNotification()");
    // Shares its slot with CreateTimerForNotification, so starting either one replaces the other.
    StartOwnQueueTimer(m_notificationTimer, Kind::kGlucose, dueTime, period, block, kGlucoseFailedLog,
                       kGlucoseFailedPost);
}

void DatabaseTimerHelper::CreateTimerForSecondNotification(uint32_t dueTime, uint32_t period, TimerBlock block) {
    OperationLog scope("CreateTimerForSecondNotification()");
    LogDb(kvlog::kEntry, "CreateTimerForSecondNotification()");
    // The separate slot lets this timer run beside the one in the notification slot.
    StartOwnQueueTimer(m_secondNotificationTimer, Kind::kSecond, dueTime, period, block, kSecondFailedLog,
                       kSecondFailedPost);
}

// ---- one-shot timers ------------------------------------------------------------------

void DatabaseTimerHelper::CreateIndSignalOnceTimer(uint32_t dueTime, TimerBlock block) {
    OperationLog scope("CreateIndSignalOnceTimer()");
    LogDb(kvlog::kEntry, "CreateIndSignalOnceTimer(dueTime=0x%.4X, handle=0x%.4X)", dueTime, block.Handle());
    std::lock_guard<std::mutex> guard(lock_);
    // An earlier one-shot still pending is not cancelled. Two quick calls leave two entries in
    // defaultTimers_ and both run; m_indicationOnceTimer names the later one.
    const os::TimerId id = AddDefaultLocked(dueTime, 0, Kind::kIndication, block, true);
    // A failure leaves the earlier id in place and is logged without an error event, unlike that
    // of a periodic timer.
    if (id == 0) {
        LogDb(kvlog::kError, "DatabaseHelper::CreateIndSignalOnceTimer(), CreateTimerQueueTimer failed (%d)\n",
              static_cast<int>(os::GetLastError()));
        return;
    }
    m_indicationOnceTimer = id;
}

void DatabaseTimerHelper::CreateNtfySignalOnceTimer(uint32_t dueTime, TimerBlock block) {
    OperationLog scope("CreateNtfySignalOnceTimer()");
    LogDb(kvlog::kEntry, "CreateNtfySignalOnceTimer()");
    std::lock_guard<std::mutex> guard(lock_);
    // This timer is on the default queue, so KillNotificationTimer, which empties the own queue,
    // does not stop it; CancelAllAndWait does.
    const os::TimerId id = AddDefaultLocked(dueTime, 0, Kind::kNotification, block, true);
    if (id == 0) {
        LogDb(kvlog::kError, "DatabaseHelper::CreateNotSignalOnceTimer(), CreateTimerQueueTimer failed (%d)\n",
              static_cast<int>(os::GetLastError()));
        return;
    }
    m_notificationOnceTimer = id;
}

void DatabaseTimerHelper::CreateNotificationSignalOnceTimer(uint32_t dueTime, TimerBlock block) {
    OperationLog scope("CreateNotificationSignalOnceTimer()");
    LogDb(kvlog::kEntry, "CreateNotificationSignalOnceTimer()");
    std::lock_guard<std::mutex> guard(lock_);
    // The id goes into the same field as that of CreateNtfySignalOnceTimer. Overwriting it loses
    // nothing, since cancelling works from defaultTimers_.
    const os::TimerId id = AddDefaultLocked(dueTime, 0, Kind::kAlwaysNotify, block, true);
    if (id == 0) {
        LogDb(kvlog::kError,
              "DatabaseHelper::CreateNotificationSignalOnceTimer(), CreateTimerQueueTimer failed (%d)\n",
              static_cast<int>(os::GetLastError()));
        return;
    }
    m_notificationOnceTimer = id;
}

// ---- stopping ------------------------------------------------------------------------------

void DatabaseTimerHelper::KillIndicationTimerLocked() {
    // With no timer in the slot the indication flag keeps its value, even if EnableIndication has
    // set it.
    if (m_indicationTimer == 0) return;
    // Must not wait: lock_ is held here, and a running callback may need it to finish.
    os::TimerQueue::Default().Cancel(m_indicationTimer, false);
    // Cleared before the call below, which takes a periodic entry for stopped when its id differs
    // from this field. In the other order the timer just cancelled would count as current and stay
    // remembered.
    m_indicationTimer = 0;
    m_IndicationTimerEnabled = 0;
    ForgetStoppedPeriodicLocked();
}

void DatabaseTimerHelper::ForgetStoppedPeriodicLocked() {
    // A stopped periodic timer stays remembered only while its callback may
    // still be running (CancelAllAndWait waits for that one); the default
    // queue runs one callback at a time, so at most one such timer is kept.
    for (auto entry = defaultTimers_.begin(); entry != defaultTimers_.end();) {
        // One-shots are passed over because their callbacks remove their own entries. After a stop
        // the field is 0, so each periodic entry counts as stopped.
        const bool stopped = !entry->second.oneShot && entry->second.id != m_indicationTimer;
        if (stopped && !os::TimerQueue::Default().IsActive(entry->second.id)) {
            // erase returns the following entry, so the iterator is advanced in the other branch
            // only.
            entry = defaultTimers_.erase(entry);
        } else {
            ++entry;
        }
    }
}

std::size_t DatabaseTimerHelper::RememberedTimerCount() {
    std::lock_guard<std::mutex> guard(lock_);
    return defaultTimers_.size();
}

void DatabaseTimerHelper::KillIndicationTimer() {
    OperationLog scope("KillIndicationTimer()");
    std::lock_guard<std::mutex> guard(lock_);
    KillIndicationTimerLocked();
}

void DatabaseTimerHelper::KillNotificationTimer() {
    OperationLog scope("KillNotificationTimer()");
    std::lock_guard<std::mutex> guard(lock_);
    // The queue is missing until the first periodic notification timer; the slots and flags below
    // are reset all the same.
    if (m_timerQueue) m_timerQueue->CancelAll(false);
    m_notificationTimer = 0;
    m_secondNotificationTimer = 0;
    m_NotificationTimerEnabled = 0;
    m_SecondNotificationTimerEnabled = 0;
}

void DatabaseTimerHelper::CancelAllAndWait() {
    OperationLog scope("CancelAllAndWait()");
    std::map<os::TimerId, DefaultTimer> defaults;
    os::TimerQueue* own = nullptr;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // The swap takes the entries out so that the waits below run without lock_, which a
        // callback may need to finish. A default-queue timer added after this goes into the
        // emptied map and is not covered by this call.
        defaults.swap(defaultTimers_);
        m_indicationTimer = 0;
        m_indicationOnceTimer = 0;
        m_notificationOnceTimer = 0;
        m_notificationTimer = 0;
        m_secondNotificationTimer = 0;
        // The queue object stays (it is only ever replaced while null), so it may be used unlocked.
        own = m_timerQueue.get();
        if (own != nullptr) own->CancelAll(false);
    }
    // First stop everything, then wait, so no timer starts while another is waited for.
    for (const auto& entry : defaults) os::TimerQueue::Default().Cancel(entry.second.id, false);
    // Cancels the same ids again, this time waiting for callbacks that were already running at the
    // first pass.
    for (const auto& entry : defaults) os::TimerQueue::Default().Cancel(entry.second.id, true);
    if (own != nullptr) own->CancelAll(true);
}

void DatabaseTimerHelper::CleanAtExit() {
    OperationLog scope("CleanAtExit()");
    // These calls lock lock_ themselves. It is not recursive, so they must come before the guard
    // below.
    KillIndicationTimer();
    KillNotificationTimer();
    CancelAllAndWait();
    std::lock_guard<std::mutex> guard(lock_);
    m_IndicationTimerEnabled = 0;
    // The starting value is 1, as in the member's initialiser; KillNotificationTimer has just set
    // it to 0.
    m_NotificationTimerEnabled = 1;
    m_SecondNotificationTimerEnabled = 0;
    m_FirstSent = 0;
    m_notificationHandle = 0;
    // An empty record means nothing was sent yet, so the next value read counts as new.
    for (std::vector<uint8_t>& record : m_lastValues) record.clear();
    // One-shots read these words through pointers, so they are cleared after the timers have been
    // stopped and waited for.
    gattdb::StoreTimerWord(&m_onceBlock[0], 0);
    gattdb::StoreTimerWord(&m_onceBlock[1], 0);
}

std::size_t DatabaseTimerHelper::ActiveTimerCount() {
    std::lock_guard<std::mutex> guard(lock_);
    // The periodic timer is counted by its slot, since the map may also hold a stopped one. With a
    // running timer, a stopped one in its callback and two one-shots, this gives 3 and
    // RememberedTimerCount 4.
    std::size_t count = m_indicationTimer != 0 ? 1 : 0;
    for (const auto& entry : defaultTimers_) count += entry.second.oneShot ? 1 : 0;
    if (m_timerQueue) count += m_timerQueue->PendingCount();
    return count;
}

// ---- flags and the notification handle ------------------------------------------------

void DatabaseTimerHelper::SetFlag(const char* operation, uint8_t& field, uint8_t value) {
    OperationLog scope(operation);
    std::lock_guard<std::mutex> guard(lock_);
    field = value;
}

void DatabaseTimerHelper::EnableIndication() { SetFlag("EnableIndication()", m_IndicationTimerEnabled, 1); }
void DatabaseTimerHelper::EnableNotificationTimer() {
    SetFlag("EnableNotificationTimer()", m_NotificationTimerEnabled, 1);
}
// Changes the flag alone; timers in the own queue stay there until KillNotificationTimer.
void DatabaseTimerHelper::DisableNotificationTimer() {
    SetFlag("DisableNotificationTimer()", m_NotificationTimerEnabled, 0);
}
void DatabaseTimerHelper::EnableSecondNotificationTimer() {
    SetFlag("EnableSecondNotificationTimer()", m_SecondNotificationTimerEnabled, 1);
}
void DatabaseTimerHelper::DisableFirstSent() { SetFlag("DisableFirstSent()", m_FirstSent, 0); }

void DatabaseTimerHelper::SetNotificationHandle(uint32_t handle) {
    OperationLog scope("SetNotificationHandle()");
    std::lock_guard<std::mutex> guard(lock_);
    m_notificationHandle = handle;
}

uint32_t DatabaseTimerHelper::GetNotificationHandle() {
    OperationLog scope("GetNotificationHandle()");
    std::lock_guard<std::mutex> guard(lock_);
    return m_notificationHandle;
}

void DatabaseTimerHelper::EnableNotification() {
    OperationLog scope("EnableNotification()");
    uint32_t handle = 0;
    {
        // The handle is copied out because CreateNotificationSignalOnceTimer takes lock_ again,
        // which would deadlock inside this block.
        std::lock_guard<std::mutex> guard(lock_);
        handle = m_notificationHandle;
        gattdb::StoreTimerWord(&m_onceBlock[0], static_cast<uint16_t>(handle));
        gattdb::StoreTimerWord(&m_onceBlock[1], 0);
    }
    if (handle == 0) {
        LogDb(kvlog::kDetail, "Notification handle is invalid.");
        return;
    }
    // The block points into this helper, which is never destroyed, so the pointers stay valid
    // until the timer expires. A later call rewrites the words, and a pending timer then reads the
    // new ones.
    CreateNotificationSignalOnceTimer(kEnableNotificationDelay, TimerBlock{&m_onceBlock[0], &m_onceBlock[1]});
}

// ---- sending --------------------------------------------------------------------------------

void DatabaseTimerHelper::GattIndicate(uint16_t handle, uint16_t length, const uint8_t* value) {
    OperationLog scope("GattIndicate()");
    // Called without lock_, so the stack may call back into this helper.
    CStackInterface::GetInstance(m_name)->ATT_srvHandleValueReq(handle, length, value);
}

void DatabaseTimerHelper::GattNotify(uint16_t handle, uint16_t length, const uint8_t* value) {
    OperationLog scope("GattNotify()");
    CStackInterface::GetInstance(m_name)->ATT_srvHandleValueNotificationReq(handle, length, value);
}
