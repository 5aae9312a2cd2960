// DatabaseTimerHelper: the tester's own Handle Value Notifications and
// Indications. Periodic timers send measurements the profiles send
// regularly, one-shot timers send a value once shortly after the peer enabled
// its CCCD, and two glucose timers send a measurement and then its context.
// Each expiry reads the attribute's current value through the test-case
// handler of the helper's name (TestCaseHandler::Read, into a buffer of the
// effective ATT MTU) and sends it through the stack binding of that name,
// on every expiry or only when it changed since the last send. A read
// answering 0x0100 or 2 (not readable, still delivered) goes on; any other
// answer sends nothing.
//
// One helper per name (the test-suite key), made by GetInstance on first use
// and kept for the life of the process. The periodic indication timer and
// the one-shots run on the process's default timer queue; the periodic
// notification timer and the two glucose timers on the helper's own queue
// (made with the first of them). A new periodic timer replaces the one in its
// slot; every pending one-shot is remembered until it has run, and a stopped
// periodic one while its callback may still run, so CancelAllAndWait reaches
// all of them and the memory stays bounded however often timers change.
//
// Every operation writes its name on entry and exit (category 68).
//
// THREAD-SAFETY: every member may be called from any thread. Lock order:
// the DatabaseHelper's lock, then this helper's lock, then a queue's lock.
// Callbacks read the value (the DatabaseHelper's lock) holding nothing of
// this helper, compare and store under this helper's lock, and send holding
// no lock. The Kill and Create operations cancel without waiting (they run
// inside writes that hold the DatabaseHelper's lock); CancelAllAndWait and
// CleanAtExit wait, so call them holding neither lock.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "gattdb/timer_block.h"
#include "platform/os/timer_queue.h"

class DatabaseTimerHelper {
public:
    // The helper of that name, made when missing; never null.
    static DatabaseTimerHelper* GetInstance(const std::string& name);
    // The helper of that name, or null while GetInstance never made it.
    static DatabaseTimerHelper* FindInstance(const std::string& name);

    // Stops the periodic indication timer (which clears the indication flag
    // when one existed); with a non-zero period starts a new one.
    void CreateTimerForIndication(uint32_t dueTime, uint32_t period, gattdb::TimerBlock block);
    // With a non-zero period: starts a periodic notification timer in place
    // of the running one (own queue, notification callback).
    void CreateTimerForNotification(uint32_t dueTime, uint32_t period, gattdb::TimerBlock block);
    // The same with the glucose measurement callback, in the notification slot.
    void CreateTimerForGlucoseNotification(uint32_t dueTime, uint32_t period, gattdb::TimerBlock block);
    // The same with the glucose context callback, in the second slot.
    void CreateTimerForSecondNotification(uint32_t dueTime, uint32_t period, gattdb::TimerBlock block);
    // One-shots: an indication, a notification, and a notification that always sends.
    void CreateIndSignalOnceTimer(uint32_t dueTime, gattdb::TimerBlock block);
    void CreateNtfySignalOnceTimer(uint32_t dueTime, gattdb::TimerBlock block);
    void CreateNotificationSignalOnceTimer(uint32_t dueTime, gattdb::TimerBlock block);

    // When a periodic indication timer exists: stops it and clears the
    // indication flag.
    void KillIndicationTimer();
    // Stops every timer of the own queue; clears the notification and second
    // notification flags.
    void KillNotificationTimer();
    // Cancels every timer of this helper and waits until none of its
    // callbacks runs (a callback of this helper calling it does not wait for itself).
    void CancelAllAndWait();
    // CancelAllAndWait, then the initial state: flags 0, 1, 0, 0, no
    // notification handle, no last values, the own block {0, 0}.
    void CleanAtExit();

    void EnableIndication();
    void EnableNotificationTimer();
    void DisableNotificationTimer();
    void EnableSecondNotificationTimer();
    void DisableFirstSent();
    void SetNotificationHandle(uint32_t handle);
    uint32_t GetNotificationHandle();
    // The own block becomes {notification handle, 0}; with a handle set, an
    // always-send notification of it 200 ms later.
    void EnableNotification();

    // Handle Value Indication / Notification through the stack binding of the
    // name; the stack's result is not used.
    void GattIndicate(uint16_t handle, uint16_t length, const uint8_t* value);
    void GattNotify(uint16_t handle, uint16_t length, const uint8_t* value);

    const std::string& Name() const { return m_name; }

    // Tests: timers of this helper not yet cancelled or run (periodic and
    // one-shot, both queues).
    std::size_t ActiveTimerCount();
    // Tests: the default-queue timers this helper remembers (those that may
    // still run, and the stopped one whose callback may be running).
    std::size_t RememberedTimerCount();

private:
    explicit DatabaseTimerHelper(const std::string& name);
    ~DatabaseTimerHelper() = delete;  // helpers live for the process

    enum class Kind { kIndication, kNotification, kGlucose, kSecond, kAlwaysNotify };
    enum Record { kIndicationRecord = 0, kNotificationRecord = 1, kContextRecord = 2, kRecordCount = 3 };

    // Under lock_: the own queue, made when missing; null when it cannot be.
    os::TimerQueue* OwnQueueLocked();
    // Under lock_: a timer on the default queue for the callback of kind,
    // remembered in defaultTimers_; 0 when it cannot be made.
    os::TimerId AddDefaultLocked(uint32_t dueTime, uint32_t period, Kind kind, gattdb::TimerBlock block,
                                 bool oneShot);
    void KillIndicationTimerLocked();
    // Under lock_: forgets the stopped periodic timers whose callback is not running.
    void ForgetStoppedPeriodicLocked();
    void ReportPeriodicFailure(const char* logFormat, const char* postText);
    // A periodic timer of kind on the own queue in slot, replacing the one
    // there; none for period 0. A timer that cannot be made is reported.
    void StartOwnQueueTimer(os::TimerId& slot, Kind kind, uint32_t dueTime, uint32_t period,
                            gattdb::TimerBlock block, const char* failedLog, const char* failedPost);
    // One flag set under lock_, the operation's lines around it.
    void SetFlag(const char* operation, uint8_t& field, uint8_t value);

    // The callbacks.
    void Expire(Kind kind, gattdb::TimerBlock block, os::TimerId oneShotKey);
    void ProcessIndication(gattdb::TimerBlock block);
    void ProcessNotification(gattdb::TimerBlock block);
    void ProcessGlucoseMeasurement(gattdb::TimerBlock block);
    void ProcessGlucoseContext(gattdb::TimerBlock block);
    void ProcessAlwaysNotify(gattdb::TimerBlock block);
    // The glucose pair's send: the handle's value, notified when it differs
    // from the record's last one (or none was sent) and, afterMeasurement,
    // only while a measurement went out since the last context; m_FirstSent
    // then becomes firstSent.
    void NotifyGlucoseValue(uint16_t handle, Record record, bool afterMeasurement, uint8_t firstSent);
    // Reads the value of the handle into *value (empty unless the read
    // answers 0x0100 or 2); returns the read's answer.
    int ReadValue(uint16_t handle, std::vector<uint8_t>* value);
    // Under lock_: whether the value is sent under the condition, storing it
    // in the record when it is.
    bool DecideLocked(Record record, uint8_t condition, const std::vector<uint8_t>& value, bool logUnknownCondition);

    std::mutex lock_;  // guards every field below
    os::TimerId m_indicationTimer = 0;          // default queue
    os::TimerId m_notificationTimer = 0;        // own queue
    os::TimerId m_secondNotificationTimer = 0;  // own queue
    os::TimerId m_indicationOnceTimer = 0;      // default queue (the latest one)
    os::TimerId m_notificationOnceTimer = 0;    // default queue (the latest one)
    std::unique_ptr<os::TimerQueue> m_timerQueue;
    uint8_t m_IndicationTimerEnabled = 0;
    uint8_t m_NotificationTimerEnabled = 1;
    uint8_t m_SecondNotificationTimerEnabled = 0;
    uint8_t m_FirstSent = 0;
    // The last value sent, whole (empty: nothing sent yet).
    std::vector<uint8_t> m_lastValues[kRecordCount];
    uint16_t m_onceBlock[2] = {0, 0};  // handle, condition; read atomically by the timers
    uint32_t m_notificationHandle = 0;
    std::string m_name;
    // Every default-queue timer of this helper that may still run: the
    // periodic indication timer, a stopped one whose callback may still be
    // running, and the one-shots that have not run yet, by their key.
    struct DefaultTimer {
        os::TimerId id = 0;
        bool oneShot = false;
    };
    std::map<os::TimerId, DefaultTimer> defaultTimers_;  // by key
    os::TimerId nextKey_ = 1;
};
