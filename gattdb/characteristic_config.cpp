// DatabaseHelper: what a CCCD write switches on or off. The CCCD rule of the
// write path stores the value and calls ConfigCharacteristic with the
// DatabaseHelper's lock held; the timer operations called here cancel
// without waiting, so they never wait for a callback that wants that lock.
// The one send made here (a Temperature Measurement indication) runs under
// that lock too; ConfigTemperatureMeasurement says why that is safe. The
// handle words shared with the timers are written with atomic stores.
#include <array>
#include <cstdint>
#include <mutex>
#include <vector>

#include "gattdb/att_result_codes.h"
#include "gattdb/cdb_helper.h"
#include "gattdb/database_helper.h"
#include "gattdb/database_timer_helper.h"
#include "gattdb/db_log.h"
#include "gattdb/db_records.h"
#include "runtime/db_interface.h"
#include "runtime/text_utils.h"

using gattdb::LogDb;
using gattdb::OperationLog;
using gattdb::StoreTimerWord;
using gattdb::TimerBlock;

namespace {

// These are compared with the whole CCCD word, not bit by bit. A write of 0x0003 equals neither,
// and ConfigCharacteristic then takes its switch-off path.
constexpr uint16_t kNotifications = 1;
constexpr uint16_t kIndications = 2;

// Types of characteristic values, matched against the record that FindCharactersiticLine returns
// and not against the CCCD.
constexpr uint16_t kGlucoseMeasurement = 0x2A18;
constexpr uint16_t kTemperatureMeasurement = 0x2A1C;
constexpr uint16_t kIntermediateTemperature = 0x2A1E;
constexpr uint16_t kMeasurementInterval = 0x2A21;
constexpr uint16_t kCurrentTime = 0x2A2B;
constexpr uint16_t kGlucoseMeasurementContext = 0x2A34;
constexpr uint16_t kBloodPressureMeasurement = 0x2A35;
constexpr uint16_t kIntermediateCuffPressure = 0x2A36;
constexpr uint16_t kHeartRateMeasurement = 0x2A37;
constexpr uint16_t kUnreadAlertStatus = 0x2A45;
constexpr uint16_t kNewAlert = 0x2A46;
constexpr uint16_t kSupportedNewAlertCategory = 0x2A47;
constexpr uint16_t kSupportedUnreadAlertCategory = 0x2A48;
constexpr uint16_t kRecordAccessControlPoint = 0x2A52;
constexpr uint16_t kScControlPoint = 0x2A55;
constexpr uint16_t kPlxControlPoint = 0x2A62;
constexpr uint16_t kCyclingPowerControlPoint = 0x2A66;
constexpr uint16_t kLnControlPoint = 0x2A6B;
constexpr uint16_t kCgmMeasurement = 0x2AA7;
constexpr uint16_t kCgmSpecificOpsControlPoint = 0x2AAC;

// Periodic timers: due time and period in ms.
struct Periodic {
    // Wait before the first expiry; period is the gap between later ones, so {500, 1000} falls due
    // at 500, 1500 and 2500 ms.
    uint32_t due;
    uint32_t period;
};
constexpr Periodic kMeasurementNotifications{500, 1000};
constexpr Periodic kControlPointIndications{500, 1000};
constexpr Periodic kLnControlPointIndications{0, 1000};
constexpr Periodic kGlucoseMeasurementTimer{500, 200};
// The same period as the measurement timer with a due time 10 ms later keeps each context behind
// its measurement: 500 and 510 ms, then 700 and 710 ms.
constexpr Periodic kGlucoseContextTimer{510, 200};
constexpr Periodic kGlucoseRacpTimer{1000, 1000};
// Only the first wait is fixed for temperature; the period comes from the database's Measurement
// Interval.
constexpr uint32_t kTemperatureDue = 1000;
constexpr uint32_t kCurrentTimeDelay = 500;
constexpr uint32_t kDefaultOnceDelay = 200;
constexpr uint32_t kMsPerSecond = 1000;

// The first two octets, little-endian; 0 for a value under 2 octets.
uint16_t FirstWord(const DbLine* line) {
    // Missing or short values read as 0, so a null or one-octet CCCD counts as a write that
    // switches off, and a short Measurement Interval counts as an interval of 0.
    if (line == nullptr || line->p_value == nullptr || line->i_size < 2) return 0;
    return static_cast<uint16_t>(line->p_value[0] | line->p_value[1] << 8);
}

// For these suites ConfigCharacteristic hands each characteristic with a 16-bit type to
// ConfigGlucose, apart from Temperature Measurement, which is tested first.
bool IsGlucoseSuite(const std::string& suite) { return suite == "GLP" || suite == "GLS"; }

// The configuration functions return nothing, so a refused CCCD value is reported through this
// event and the log.
void Post(const std::string& suite, const char* text) { CdbInterface::GetInstance(suite)->WriteErrorEvent(text); }

// Current Time: year (16 bits, little-endian), month, day, hours, minutes,
// seconds of the local clock, then day of week, fractions and adjust reason 0.
std::array<uint8_t, 10> CurrentTimeValue() {
    DateTimeRecord now{};
    GetCurrentDateTime(&now);
    // The year goes low octet first: 2024 is 0x07E8 and becomes E8 07.
    return {static_cast<uint8_t>(now.year), static_cast<uint8_t>(now.year >> 8), now.month, now.day, now.hours,
            now.minutes, now.seconds, 0, 0, 0};
}

}  // namespace

// position is the index of the CCCD in the record list; the characteristic it controls is searched
// backwards from there. Temperature Measurement and the glucose suites branch off first. For the
// rest, 1 switches notifications on, 2 switches indications on and any other value switches both
// off. The b_notifyOn and b_indicateOn flags keep the state between writes.
void DatabaseHelper::ConfigCharacteristic(DbLine* cccd, int position) {
    OperationLog scope("ConfigCharacteristic()");
    // The caller already holds this lock, and the functions called from here take it again, so it
    // has to stay recursive.
    std::lock_guard<std::recursive_mutex> guard(lock_);
    CdbHelper* db = LoadedDatabase();
    DbLine* value = db == nullptr ? nullptr : db->FindCharactersiticLine(position);
    if (value == nullptr) {
        LogDb(kvlog::kError, "DatabaseHelper::ConfigCharacteristic(), Error in finding Characteristic line, Please "
                             "check your database file.");
        return;
    }
    const uint16_t type = value->Uuid16();
    if (value->Is16BitType(kTemperatureMeasurement)) return ConfigTemperatureMeasurement(cccd, position);
    // The format test keeps characteristics with 128-bit types on the general path even in a
    // glucose suite.
    if (value->uuid.format == kUuidFormat16 && IsGlucoseSuite(m_suiteName)) return ConfigGlucose(cccd, position);

    DatabaseTimerHelper* timers = DatabaseTimerHelper::GetInstance(m_suiteName);
    uint16_t* words = m_characteristicHandles.data();
    // The block carries the addresses of the words, not their contents, so the words must stay in
    // place as long as a timer uses them. All notification timers created in this function share
    // this one pair, so a later characteristic takes over the handle word of an earlier one.
    const TimerBlock notificationBlock{&words[kNotificationHandle], &words[kNotificationCondition]};
    const TimerBlock indicationBlock{&words[kIndicationHandle], &words[kIndicationCondition]};
    // Handled before the CCCD value is looked at, so even a write of 0 sets the notification
    // handle. No on flag changes and no timer is created.
    if (type == kSupportedNewAlertCategory || type == kSupportedUnreadAlertCategory) {
        timers->SetNotificationHandle(value->i_handle);
        return;
    }

    const uint16_t configuration = FirstWord(cccd);
    if (configuration == kNotifications) {
        // b_notify says whether the characteristic can notify, b_notifyOn whether it is switched
        // on. A refusal returns before any flag, word or timer is touched.
        if (value->b_notify == 0) {
            LogDb(kvlog::kError, "DatabaseHelper::ConfigCharacteristic(), Characteristic trying to config does not "
                                 "support notification.");
            Post(m_suiteName, "ConfigCharacteristic, Characteristic trying to config does not support notification.");
            return;
        }
        // The words are filled before a timer is created on them, so its first expiry cannot meet
        // the handle of an earlier characteristic.
        StoreTimerWord(&words[kNotificationHandle], value->i_handle);
        StoreTimerWord(&words[kNotificationCondition], 0);
        value->b_notifyOn = 1;
        switch (type) {
            case kIntermediateTemperature:
            case kIntermediateCuffPressure:
            case kHeartRateMeasurement:
                LogDb(kvlog::kDetail, "ATT_INTERMEDIATE_TEMPERATURE || ATT_INTERMEDIATE_CUFF_PRESSURE || "
                                      "ATT_HEART_RATE_MEASUREMENT");
                timers->SetNotificationHandle(value->i_handle);
                timers->EnableNotificationTimer();
                timers->CreateTimerForNotification(kMeasurementNotifications.due, kMeasurementNotifications.period,
                                                   notificationBlock);
                break;
            case kCurrentTime: {
                LogDb(kvlog::kDetail, "ATT_CURRENT_TIME");
                const std::array<uint8_t, 10> now = CurrentTimeValue();
                // The clock is written into the record before the one-shot timer is created. The
                // stored time is therefore that of the CCCD write, about 500 ms old when the timer
                // falls due.
                UpdateAttributeValue(value->i_handle, static_cast<uint16_t>(now.size()), now.data());
                timers->CreateNtfySignalOnceTimer(kCurrentTimeDelay, notificationBlock);
                timers->SetNotificationHandle(value->i_handle);
                break;
            }
            // Alerts get their handle recorded but no timer, so switching them on schedules no
            // notification here.
            case kNewAlert:
            case kUnreadAlertStatus:
                LogDb(kvlog::kDetail, "ATT_NEW_ALERT || ATT_UNREAD_ALERT_STATUS");
                timers->SetNotificationHandle(value->i_handle);
                break;
            case kCgmMeasurement:
                LogDb(kvlog::kDetail, "ATT_CGM_MEASUREMENT");
                timers->SetNotificationHandle(value->i_handle);
                // Both words receive the same CGM handle, and the switch-off path below clears
                // both again.
                StoreTimerWord(&words[kMeasurementHandle], value->i_handle);
                StoreTimerWord(&words[kContextHandle], value->i_handle);
                break;
            default:
                LogDb(kvlog::kDetail, "Default");
                // Disabling the timer does not undo the switch-on: b_notifyOn and the two
                // notification words are already set at this point.
                if (m_notificationTimerDisabled != 0) {
                    LogDb(kvlog::kDetail, "Notification timer not set.");
                } else {
                    timers->SetNotificationHandle(value->i_handle);
                    timers->CreateNtfySignalOnceTimer(kDefaultOnceDelay, notificationBlock);
                }
                break;
        }
        return;
    }

    if (configuration == kIndications) {
        if (value->b_indicate == 0) {
            LogDb(kvlog::kError, "DatabaseHelper::ConfigCharacteristic(), Characteristic trying to config does not "
                                 "support Indication.");
            Post(m_suiteName, "ConfigCharacteristic, Characteristic trying to config does not support Indication.");
            return;
        }
        // Only the condition is reset for all types. The handle word is left to the cases, because
        // the CGM control point must not replace it.
        StoreTimerWord(&words[kIndicationCondition], 0);
        value->b_indicateOn = 1;
        switch (type) {
            case kBloodPressureMeasurement:
            case kScControlPoint:
            case kPlxControlPoint:
            case kCyclingPowerControlPoint:
                StoreTimerWord(&words[kIndicationHandle], value->i_handle);
                timers->CreateTimerForIndication(kControlPointIndications.due, kControlPointIndications.period,
                                                 indicationBlock);
                break;
            // Reached outside the glucose suites, where ConfigGlucose handles this type. The
            // handle is also kept in the RACP word, which the switch-off path sets back to 0.
            case kRecordAccessControlPoint:
                StoreTimerWord(&words[kIndicationHandle], value->i_handle);
                StoreTimerWord(&words[kRacpHandle], value->i_handle);
                timers->CreateTimerForIndication(kControlPointIndications.due, kControlPointIndications.period,
                                                 indicationBlock);
                break;
            // Just the on flag and the cleared condition remain from this write; the indication
            // handle word keeps whatever characteristic it named before, and no timer starts.
            case kCgmSpecificOpsControlPoint:
                break;
            // Differs from the other control points in its due time of 0, so the first expiry does
            // not wait 500 ms.
            case kLnControlPoint:
                StoreTimerWord(&words[kIndicationHandle], value->i_handle);
                timers->CreateTimerForIndication(kLnControlPointIndications.due, kLnControlPointIndications.period,
                                                 indicationBlock);
                break;
            default:
                StoreTimerWord(&words[kIndicationHandle], value->i_handle);
                // As with notifications, a disabled timer still leaves the characteristic switched
                // on and its handle recorded.
                if (m_indicationTimerDisabled != 0) {
                    LogDb(kvlog::kDetail, "Indication timer not set.");
                } else {
                    timers->CreateIndSignalOnceTimer(kDefaultOnceDelay, indicationBlock);
                }
                break;
        }
        return;
    }

    // Any other value switches both off.
    if (value->b_notifyOn != 0) timers->KillNotificationTimer();
    // The flags are tested before they are cleared below. The kill calls name no characteristic,
    // so without these tests a write of 0 to a CCCD that was never on would stop a timer started
    // for another one.
    if (value->b_indicateOn != 0) timers->KillIndicationTimer();
    value->b_notifyOn = 0;
    value->b_indicateOn = 0;
    // 0 is no valid handle, so it marks the word as unused; StartGlucoseTimers tests the words in
    // the same way.
    if (type == kRecordAccessControlPoint) StoreTimerWord(&words[kRacpHandle], 0);
    if (type == kCgmMeasurement) {
        StoreTimerWord(&words[kMeasurementHandle], 0);
        StoreTimerWord(&words[kContextHandle], 0);
    }
}

// A write of 2 starts a periodic indication when the database has a Measurement Interval, and
// otherwise sends one indication at once. A write of 0 switches off, and other values are refused.
// Every path but the single send returns inside the block, so the code behind the block runs for
// that case alone.
void DatabaseHelper::ConfigTemperatureMeasurement(DbLine* cccd, int position) {
    OperationLog scope("ConfigTemperatureMeasurement()");
    std::vector<uint8_t> indicateNow;
    uint16_t temperatureHandle = 0;
    DatabaseTimerHelper* timers = DatabaseTimerHelper::GetInstance(m_suiteName);
    {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        CdbHelper* db = LoadedDatabase();
        DbLine* temperature = db == nullptr ? nullptr : db->FindCharactersiticLine(position);
        if (temperature == nullptr) return;
        // The handle and later the value are copied out, so the send below needs no pointer into
        // the record list.
        temperatureHandle = temperature->i_handle;
        const uint16_t configuration = FirstWord(cccd);
        if (configuration == kIndications) {
            temperature->b_indicateOn = 1;
            uint16_t start = 1;
            AttResultCode result = QEL_ATT_RESULT_CODE_OK;
            AttUuid intervalType;
            MakeUuid16(&intervalType, kMeasurementInterval);
            // Searches the whole handle range, so an interval in any service of the database
            // counts, not just one in the thermometer's own.
            const DbLine* interval = ReadOneByType(&start, 0xFFFF, intervalType, &result);
            if (interval != nullptr) {
                // Seconds to milliseconds: 5 becomes 5000. The largest interval, 65535 s, gives
                // 65535000, which fits in 32 bits.
                const uint32_t period = static_cast<uint32_t>(FirstWord(interval)) * kMsPerSecond;
                // An interval of 0 leaves b_indicateOn set but creates no timer, and the return
                // below also skips the single send. So no indication is started from here in that
                // case.
                if (period != 0) {
                    uint16_t* words = m_characteristicHandles.data();
                    // Both words are set before the timer exists, as on the general path, and they
                    // are the same pair, so this timer shares its block with other indications.
                    StoreTimerWord(&words[kIndicationHandle], temperatureHandle);
                    StoreTimerWord(&words[kIndicationCondition], 0);
                    timers->CreateTimerForIndication(
                        kTemperatureDue, period, TimerBlock{&words[kIndicationHandle], &words[kIndicationCondition]});
                }
                return;
            }
            // No Measurement Interval: one indication now, of a copy of the value.
            indicateNow.assign(temperature->p_value, temperature->p_value + temperature->i_size);
        } else if (configuration == 0) {
            // Unlike the general path, this cancels the indication timer without first checking
            // whether the flag was on.
            temperature->b_indicateOn = 0;
            timers->KillIndicationTimer();
            return;
        } else {
            // 0x0001 ends here too, because Temperature Measurement is indicated and not notified.
            // The on flag and a running timer stay as they were.
            LogDb(kvlog::kError, "DatabaseHelper::ConfigTemperatureMeasurement(), According to the HTP spec, no value "
                                 "other than 0x0000 or 0x0002 can be written to this handle.");
            Post(m_suiteName, "ConfigTemperatureMeasurement, According to the HTP spec, no value other than 0x0000 or "
                              "0x0002 can be written to this handle.");
            return;
        }
    }
    // This send runs under the DatabaseHelper's lock: the block above only
    // scopes this function's own hold of the recursive lock, and every
    // caller (the CCCD write, ConfigCharacteristic) still holds it. That is
    // safe: GattIndicate takes no lock and only hands the stack a copy of
    // the value; the stack queues what it reports for the test-case thread
    // (the thread holding the lock here) instead of calling into the
    // database; and the timer callbacks, the other users of the lock, send
    // holding no lock, so nothing this send may wait for in the stack is
    // held by a thread that waits for the DatabaseHelper's lock.
    timers->GattIndicate(temperatureHandle, static_cast<uint16_t>(indicateNow.size()), indicateNow.data());
}

// A CCCD write here changes the flag and handle word of one characteristic; the timers depend on
// all three. The three may be switched on in any order: the write that fills the last empty word
// is the one after which StartGlucoseTimers creates the timers.
void DatabaseHelper::ConfigGlucose(DbLine* cccd, int position) {
    OperationLog scope("ConfigGlucose()");
    {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        CdbHelper* db = LoadedDatabase();
        DbLine* value = db == nullptr ? nullptr : db->FindCharactersiticLine(position);
        if (value == nullptr) {
            LogDb(kvlog::kError,
                  "GattHandler::ConfigGlucose(), Error in finding Characteristic line, Please check your database file.");
            return;
        }
        const uint16_t configuration = FirstWord(cccd);
        uint16_t* words = m_characteristicHandles.data();
        // The word each type records, and the configuration that switches it on.
        auto follow = [&](int word, uint8_t DbLine::*flag, uint16_t on) {
            // Each type accepts one value only: a measurement CCCD set to 2 counts as off, as does
            // the RACP set to 1.
            const bool enabled = configuration == on;
            value->*flag = enabled ? 1 : 0;
            // Off is stored as handle 0, which keeps StartGlucoseTimers from creating timers until
            // this characteristic is switched on again. No timer is cancelled at this point.
            StoreTimerWord(&words[word], enabled ? value->i_handle : 0);
        };
        switch (value->Uuid16()) {
            case kGlucoseMeasurement: follow(kMeasurementHandle, &DbLine::b_notifyOn, kNotifications); break;
            case kGlucoseMeasurementContext: follow(kContextHandle, &DbLine::b_notifyOn, kNotifications); break;
            case kRecordAccessControlPoint: follow(kRacpHandle, &DbLine::b_indicateOn, kIndications); break;
            // Other characteristics of the suite change no flag or word, but the call below is
            // still made and acts if all three words are set.
            default: break;
        }
    }
    // Runs after each write that found its value record; it takes the lock itself and decides from
    // the words alone.
    StartGlucoseTimers();
}

// Creates all three timers or none. A single zero word, meaning a characteristic not yet on or
// switched off again, makes it return without touching a timer.
void DatabaseHelper::StartGlucoseTimers() {
    OperationLog scope("StartGlucoseTimers()");
    std::lock_guard<std::recursive_mutex> guard(lock_);
    uint16_t* words = m_characteristicHandles.data();
    // Read with atomic loads because the timers share these words.
    if (gattdb::LoadTimerWord(&words[kMeasurementHandle]) == 0 || gattdb::LoadTimerWord(&words[kContextHandle]) == 0 ||
        gattdb::LoadTimerWord(&words[kRacpHandle]) == 0)
        return;
    DatabaseTimerHelper* timers = DatabaseTimerHelper::GetInstance(m_suiteName);
    // Each glucose timer has a handle word of its own, so the three do not overwrite one another
    // as users of the shared notification or indication word do. The null means that there is no
    // condition word.
    timers->CreateTimerForGlucoseNotification(kGlucoseMeasurementTimer.due, kGlucoseMeasurementTimer.period,
                                              TimerBlock{&words[kMeasurementHandle], nullptr});
    timers->CreateTimerForSecondNotification(kGlucoseContextTimer.due, kGlucoseContextTimer.period,
                                             TimerBlock{&words[kContextHandle], nullptr});
    // The RACP indications get a block of their own: word 2, condition 0.
    timers->CreateTimerForIndication(kGlucoseRacpTimer.due, kGlucoseRacpTimer.period,
                                     TimerBlock{&words[kRacpHandle], nullptr});
}
