// DatabaseTimerHelper: the five timer callbacks. Each reads its block afresh
// (atomic loads), reads the value through the test-case handler holding no
// lock of this helper, compares and stores under lock_, and sends after
// releasing it.
#include <cstdint>
#include <vector>

#include "gattdb/att_result_codes.h"
#include "gattdb/database_timer_helper.h"
#include "gattdb/db_log.h"
#include "runtime/stack_interface.h"
#include "runtime/test_case_handler.h"

using gattdb::LogDb;
using gattdb::TimerBlock;

namespace {

// The two known trigger conditions. With any other value DecideLocked sends only while no value is
// stored.
constexpr uint8_t kSendWhenChanged = 0;
constexpr uint8_t kSendAlways = 1;

const char* Upper(bool flag) { return flag ? "TRUE" : "FALSE"; }
const char* Lower(bool flag) { return flag ? "true" : "false"; }

// Octet i of a stored value, 0 past its end (for the log line only).
unsigned OctetOr0(const std::vector<uint8_t>& value, std::size_t i) { return i < value.size() ? value[i] : 0; }

// "Not permitted" counts as readable because DatabaseHelper::Read copies the value in that case
// too, and such values are meant to be sent.
bool Readable(int result) {
    return result == QEL_ATT_RESULT_CODE_OK || result == QEL_ATT_RESULT_CODE_READ_NOT_PERMITTED;
}

}  // namespace

// Runs the callback that belongs to the kind. A nonzero oneShotKey names an entry of
// defaultTimers_, which is removed once the callback has finished.
void DatabaseTimerHelper::Expire(Kind kind, TimerBlock block, os::TimerId oneShotKey) {
    switch (kind) {
        case Kind::kIndication: ProcessIndication(block); break;
        case Kind::kNotification: ProcessNotification(block); break;
        case Kind::kGlucose: ProcessGlucoseMeasurement(block); break;
        case Kind::kSecond: ProcessGlucoseContext(block); break;
        case Kind::kAlwaysNotify: ProcessAlwaysNotify(block); break;
    }
    if (oneShotKey != 0) {
        // Taken only after the callback: the callbacks lock the same mutex, which is not
        // recursive, so holding it across the switch would deadlock.
        std::lock_guard<std::mutex> guard(lock_);
        defaultTimers_.erase(oneShotKey);
    }
}

// Reads into a buffer of one MTU and then trims it to the length reported. After a failed read the
// value is empty, and the caller must look at the result to tell this from a value that really is
// empty.
int DatabaseTimerHelper::ReadValue(uint16_t handle, std::vector<uint8_t>* value) {
    const uint16_t mtu = CStackInterface::GetInstance(m_name)->EffectiveAttMtu();
    value->assign(mtu, 0);
    uint16_t length = 0;
    const int result = TestCaseHandler::GetInstance(m_name)->Read(handle, &length, value->data(), value->size());
    value->resize(Readable(result) && length <= mtu ? length : 0);
    return result;
}

// The caller must hold lock_. The new value is stored together with the decision to send, so two
// expiries cannot both send the same change. An empty value leaves the record empty, so the next
// expiry counts as the first again.
bool DatabaseTimerHelper::DecideLocked(Record record, uint8_t condition, const std::vector<uint8_t>& value,
                                       bool logUnknownCondition) {
    std::vector<uint8_t>& stored = m_lastValues[record];
    if (stored.empty()) {  // nothing sent yet: the first expiry always sends
        stored = value;
        return true;
    }
    if (condition == kSendWhenChanged) {
        LogDb(kvlog::kDetail, "length = %d, value = 0x%.2X%.2X%.2X", static_cast<int>(value.size()),
              OctetOr0(stored, 0), OctetOr0(stored, 1), OctetOr0(stored, 2));
        // With 01 02 stored, reading 01 02 again sends nothing, while 01 03 or a value of another
        // length is stored and sent.
        if (value == stored) return false;
        stored = value;
        return true;
    }
    if (condition == kSendAlways) {
        stored = value;
        return true;
    }
    if (logUnknownCondition) LogDb(kvlog::kDetail, "Trigger condition value is not correct.");
    return false;
}

// Sends the value as an indication if indications are enabled and DecideLocked agrees.
void DatabaseTimerHelper::ProcessIndication(TimerBlock block) {
    bool enabled = false;
    {
        // Held just long enough to copy the flag, since ReadValue must run without the lock.
        std::lock_guard<std::mutex> guard(lock_);
        enabled = m_IndicationTimerEnabled != 0;
    }
    LogDb(kvlog::kEntry, "ProcessIndTimerCallback(handle=0x%.4X) - m_IndicationTimerEnabled=%s", block.Handle(),
          Upper(enabled));
    if (!enabled || block.Missing()) return;
    const uint16_t handle = block.Handle();
    const uint8_t condition = block.Condition();
    LogDb(kvlog::kDetail, "Indication Handle = 0x%.4X Trigger Condition = %d", handle, condition);
    std::vector<uint8_t> value;
    if (!Readable(ReadValue(handle, &value))) return;
    bool send = false;
    {
        std::lock_guard<std::mutex> guard(lock_);
        send = DecideLocked(kIndicationRecord, condition, value, true);
    }
    if (send) GattIndicate(handle, static_cast<uint16_t>(value.size()), value.data());
}

// Unlike the indication callback, this one checks no enable flag; only a missing block stops it
// before the read.
void DatabaseTimerHelper::ProcessNotification(TimerBlock block) {
    LogDb(kvlog::kEntry, "ProcessNtfyTimerCallback(lpParam=0x%lX)",
          static_cast<unsigned long>(reinterpret_cast<uintptr_t>(block.handle)));
    if (block.Missing()) return;
    const uint16_t handle = block.Handle();
    const uint8_t condition = block.Condition();
    LogDb(kvlog::kDetail, "Notification Handle = 0x%.4X, triger condition = %d", handle, condition);
    std::vector<uint8_t> value;
    const int result = ReadValue(handle, &value);
    bool send = false;
    {
        std::lock_guard<std::mutex> guard(lock_);
        LogDb(kvlog::kDetail, "read length = %d, prevValue length = %d", static_cast<int>(value.size()),
              static_cast<int>(m_lastValues[kNotificationRecord].size()));
        // A failed read comes this far so that its length is logged too. The test of the result
        // comes first, which keeps the empty value of a failed read from being stored or sent.
        send = Readable(result) && DecideLocked(kNotificationRecord, condition, value, false);
    }
    if (send) GattNotify(handle, static_cast<uint16_t>(value.size()), value.data());
}

// First half of a pair: a measurement that is sent sets m_FirstSent to 1, which lets
// ProcessGlucoseContext send one context.
void DatabaseTimerHelper::ProcessGlucoseMeasurement(TimerBlock block) {
    bool enabled = false;
    {
        std::lock_guard<std::mutex> guard(lock_);
        enabled = m_NotificationTimerEnabled != 0;
    }
    LogDb(kvlog::kEntry, "ProcessGlucoseNtfyTimerCallback()");
    LogDb(kvlog::kDetail, "m_NotificationTimerEnabled = %s Handle =0x%.4X", Lower(enabled), block.Handle());
    if (block.Missing() || !enabled) return;
    NotifyGlucoseValue(block.Handle(), kNotificationRecord, false, 1);
}

void DatabaseTimerHelper::ProcessGlucoseContext(TimerBlock block) {
    bool enabled = false, firstSent = false;
    {
        std::lock_guard<std::mutex> guard(lock_);
        enabled = m_SecondNotificationTimerEnabled != 0;
        firstSent = m_FirstSent != 0;
    }
    LogDb(kvlog::kEntry, "ProcessSecondNtfyTimerCallback()");
    LogDb(kvlog::kDetail, "m_SecondNotificationTimerEnabled = %s, m_FirstSent = %s", Lower(enabled), Lower(firstSent));
    // Saves a needless read when no measurement has gone out. It does not decide finally, because
    // m_FirstSent can change before NotifyGlucoseValue takes the lock.
    if (block.Missing() || !enabled || !firstSent) return;
    NotifyGlucoseValue(block.Handle(), kContextRecord, true, 0);
}

// Sends a value only if it differs from the stored one or none is stored, then sets m_FirstSent to
// the given value: 1 after a measurement, 0 after a context. An unchanged context is not sent and
// leaves the flag at 1, so a later change can still follow the same measurement.
void DatabaseTimerHelper::NotifyGlucoseValue(uint16_t handle, Record record, bool afterMeasurement,
                                             uint8_t firstSent) {
    LogDb(kvlog::kDetail, "Notification Handle = 0x%.4X", handle);
    std::vector<uint8_t> value;
    if (!Readable(ReadValue(handle, &value))) return;
    bool send = false;
    {
        std::lock_guard<std::mutex> guard(lock_);
        std::vector<uint8_t>& stored = m_lastValues[record];
        // m_FirstSent again for the context: at most one context per measurement.
        if ((!afterMeasurement || m_FirstSent != 0) && (stored.empty() || stored != value)) {
            stored = value;
            m_FirstSent = firstSent;
            send = true;
        }
    }
    if (send) GattNotify(handle, static_cast<uint16_t>(value.size()), value.data());
}

// Sends at each expiry with a readable value, without comparing or looking at a trigger condition.
void DatabaseTimerHelper::ProcessAlwaysNotify(TimerBlock block) {
    if (block.Missing()) {
        LogDb(kvlog::kError, "ProcessNotificationTimerCallback() - ERROR lpParam=NULL!!!");
        return;
    }
    const uint16_t handle = block.Handle();
    LogDb(kvlog::kEntry, "ProcessNotificationTimerCallback(handle=0x%.4X)", handle);
    std::vector<uint8_t> value;
    if (!Readable(ReadValue(handle, &value))) return;
    {
        // The value is stored although nothing is compared here: ProcessNotification and the
        // glucose measurement use the same record, so their next comparison is against what was
        // sent last.
        std::lock_guard<std::mutex> guard(lock_);
        m_lastValues[kNotificationRecord] = value;
    }
    GattNotify(handle, static_cast<uint16_t>(value.size()), value.data());
}
