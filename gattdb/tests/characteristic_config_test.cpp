// CCCD configuration: the CCCD value is stored with the raw-octet update and
// ConfigCharacteristic is called, as the write path does; the sends are
// recorded on the simulated stack's observer with their tick counts.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "gattdb/tests/timer_test_support.h"
#include "platform/common/common_test.h"
#include "runtime/text_utils.h"

namespace {

using timertest::Line;
using timertest::Send;

// The uuid is bare hex digits, as the 0x is added here. Properties 0x3A is read 0x02, write 0x08,
// notify 0x10 and indicate 0x20 together, the same for each characteristic. What a test value
// supports therefore differs only in the flags on its value line.
std::string Declaration(const std::string& handle, const std::string& uuid) {
    return handle + ";2803;a;b;Characteristic;R;N;N;N;{properties=0x3A, UUID=0x" + uuid + "};";
}

// Characteristic value handles, each followed by its CCCD.
constexpr uint16_t kHeartRate = 0x0002, kBodySensor = 0x0005, kBloodPressure = 0x0008, kCurrentTime = 0x000B,
                   kBattery = 0x000E, kRacp = 0x0011, kCgm = 0x0014, kNewAlertCategory = 0x0017;

// Each characteristic takes three handles: declaration, value, CCCD. The values thus fall on
// 0x0002, 0x0005, 0x0008 and so on, and the constants above must be kept in step. The CCCD has to
// follow its value directly because Configure writes to value + 1. The two flags on a value line
// are indicate, then notify: heart rate has "N", "Y", blood pressure "Y", "N".
std::vector<std::string> Profile() {
    return {Declaration("0001", "2A37"), Line("0002", "2A37", "N", "Y"), Line("0003", "2902"),
            Declaration("0004", "2A38"), Line("0005", "2A38"),           Line("0006", "2902"),
            Declaration("0007", "2A35"), Line("0008", "2A35", "Y", "N"), Line("0009", "2902"),
            Declaration("000A", "2A2B"), Line("000B", "2A2B", "N", "Y"), Line("000C", "2902"),
            Declaration("000D", "2A19"), Line("000E", "2A19", "Y", "Y"), Line("000F", "2902"),
            Declaration("0010", "2A52"), Line("0011", "2A52", "Y", "N"), Line("0012", "2902"),
            Declaration("0013", "2AA7"), Line("0014", "2AA7", "N", "Y"), Line("0015", "2902"),
            Declaration("0016", "2A47"), Line("0017", "2A47", "N", "Y"), Line("0018", "2902")};
}

// Handlers and timer helpers are looked up by key, so a key of its own keeps a test's timers and
// posts apart from those of the others.
std::string Key(const char* test) { return std::string("config-") + test; }

// A test loads a database, writes a CCCD and then looks at three places: the flags on the value's
// line, the handle words and timers, and the sends recorded in sends_. The handler and timer
// pointers belong to the key loaded last and are null until LoadLines has run.
class CharacteristicConfig : public timertest::TimerEnvironment {
protected:
    TestCaseHandler* LoadLines(const std::string& key, const std::vector<std::string>& lines) {
        handler_ = Load(key, lines);
        key_ = key;
        timers_ = DatabaseTimerHelper::GetInstance(key);
        return handler_;
    }
    // ASSERT_NE can be used only in a function returning void, which is why the handler is not
    // handed back here. A failure leaves this function but not the test that called it. The heart
    // rate value set at the end gives RunSentinel something to send.
    void LoadProfile(const std::string& key) {
        LoadLines(key, Profile());
        for (uint16_t value : {kHeartRate, kBodySensor, kBloodPressure, kCurrentTime, kBattery, kRacp, kCgm})
            ASSERT_NE(handler_->GetAttributeByHandle(value), nullptr) << value;
        SetValue(handler_, kHeartRate, {0x00, 0x48});
    }
    // The CCCD after the value.
    void Configure(uint16_t value, std::vector<uint8_t> cccd) { WriteCccd(handler_, value + 1, std::move(cccd)); }
    DbLine* Value(uint16_t handle) { return handler_->GetAttributeByHandle(handle); }
    // The index is one of the DatabaseHelper handle constants. A word of 0 means that no handle is
    // recorded there.
    uint16_t Word(int index) { return gattdb::LoadTimerWord(&handler_->GetCharacteristicHandles()[index]); }
    // This form takes the list as an argument so that WaitUntil predicates can filter the list
    // they are given. The order of sending is kept, so element 0 is the earliest send.
    static std::vector<Send> Of(const std::vector<Send>& sends, uint16_t handle, bool indication) {
        std::vector<Send> out;
        for (const Send& send : sends)
            if (send.handle == handle && send.indication == indication) out.push_back(send);
        return out;
    }
    std::vector<Send> Of(uint16_t handle, bool indication) { return Of(sends_.All(), handle, indication); }
    // Waits for an always-send one-shot (default queue) of a readable value.
    void RunSentinel(uint32_t dueMs) {
        // Heart rate notifications may already have been recorded, so the wait is for one more
        // than before. When it arrives, dueMs has passed, and a timer due well before that has had
        // its turn. This lets a test conclude that a missing send is not merely late.
        const std::size_t before = Of(kHeartRate, false).size();
        timers_->CreateNotificationSignalOnceTimer(dueMs, gattdb::TimerBlock{&sentinel_, nullptr});
        ASSERT_TRUE(sends_.WaitUntil([&](const std::vector<Send>& all) { return Of(all, kHeartRate, false).size() > before; }));
    }

    std::string key_;
    TestCaseHandler* handler_ = nullptr;
    DatabaseTimerHelper* timers_ = nullptr;
    // This is a member and not a local of RunSentinel because the timer is given its address and
    // may still be pending if the wait there times out.
    uint16_t sentinel_ = kHeartRate;
};

TEST_F(CharacteristicConfig, HeartRateMeasurementEverySecondAfterHalfASecondUntilZero) {
    LoadProfile(Key("hrm"));
    // The tick is taken before the CCCD write, so a measured delay includes the write and cannot
    // come out shorter than the timer's own.
    const uint32_t start = os::clock::TickCount();
    Configure(kHeartRate, {0x01, 0x00});
    EXPECT_EQ(Value(kHeartRate)->b_notifyOn, 1);
    EXPECT_EQ(timers_->GetNotificationHandle(), kHeartRate);
    EXPECT_EQ(Word(DatabaseHelper::kNotificationHandle), kHeartRate);
    EXPECT_TRUE(dbtest::HasDbLine(kvlog::kDetail,
                                  "ATT_INTERMEDIATE_TEMPERATURE || ATT_INTERMEDIATE_CUFF_PRESSURE || "
                                  "ATT_HEART_RATE_MEASUREMENT"));
    // Condition 0: a changed value each time, so every expiry sends.
    for (uint8_t beat = 0x49; beat < 0x4C; ++beat) {
        // The beats 0x49, 0x4A and 0x4B wait for one, two and three sends. Each new value is thus
        // stored after the send before it and is ready for the next expiry.
        ASSERT_TRUE(sends_.WaitFor(beat - 0x48u));
        SetValue(handler_, kHeartRate, {0x00, beat});
    }
    const std::vector<Send> sent = Of(kHeartRate, false);
    ASSERT_GE(sent.size(), 3u);
    // The lower bounds are 500, 1500 and 2500. The 1 added allows for ticks being whole numbers,
    // where a delay can read one short. There is no upper bound, since a busy machine may run a
    // timer late.
    for (std::size_t k = 0; k < 3; ++k) EXPECT_GE(sent[k].tick - start + 1, 500 + 1000 * k) << k;
    EXPECT_EQ(sent[0].octets, (std::vector<uint8_t>{0x00, 0x48}));

    Configure(kHeartRate, {0x00, 0x00});
    EXPECT_EQ(Value(kHeartRate)->b_notifyOn, 0);
    EXPECT_EQ(timers_->ActiveTimerCount(), 0u);
}

// A characteristic without special treatment gets a single send after 200 ms. The switches for the
// notification and the indication one-shot suppress that send, but the on flag and the handle word
// are still set.
TEST_F(CharacteristicConfig, OrdinaryCharacteristicsSendOnceAfter200UnlessSwitchedOff) {
    struct Case {
        uint16_t configuration;
        bool disabled;
    };
    for (const Case c : {Case{1, false}, Case{1, true}, Case{2, false}, Case{2, true}}) {
        SCOPED_TRACE(testing::Message() << c.configuration << (c.disabled ? " disabled" : ""));
        LoadProfile(Key("default") + std::to_string(c.configuration) + (c.disabled ? "off" : "on"));
        SetValue(handler_, kBattery, {0x5A});
        const bool indication = c.configuration == 2;
        if (indication) {
            handler_->SetIndicationTimerDisabled(c.disabled ? 1 : 0);
            // Indications are held back until this is called. Enabling them in the disabled round
            // as well means that a missing send there comes from the switch and not from the gate.
            timers_->EnableIndication();
        } else {
            handler_->SetNotificationTimerDisabled(c.disabled ? 1 : 0);
        }
        const uint32_t start = os::clock::TickCount();
        Configure(kBattery, {static_cast<uint8_t>(c.configuration), 0x00});
        EXPECT_EQ(indication ? Value(kBattery)->b_indicateOn : Value(kBattery)->b_notifyOn, 1);
        EXPECT_EQ(Word(indication ? DatabaseHelper::kIndicationHandle : DatabaseHelper::kNotificationHandle), kBattery);
        if (c.disabled) {
            EXPECT_EQ(timers_->ActiveTimerCount(), 0u);
        }
        // The one-shot is due at 200 and the sentinel at 600, so by now the battery value has been
        // sent or will not be. A count of exactly one also shows that the timer did not repeat by
        // then.
        RunSentinel(600);
        const std::vector<Send> sent = Of(kBattery, indication);
        if (c.disabled) {
            EXPECT_TRUE(sent.empty());
            EXPECT_TRUE(dbtest::HasDbLine(kvlog::kDetail,
                                          indication ? "Indication timer not set." : "Notification timer not set."));
        } else {
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_GE(sent[0].tick - start + 1, 200u);
            EXPECT_EQ(sent[0].octets, std::vector<uint8_t>{0x5A});
        }
        // The helper's notification handle is recorded only when the one-shot is set, unlike the
        // word in the handler, which was checked above for both rounds.
        if (!indication) {
            EXPECT_EQ(timers_->GetNotificationHandle(), c.disabled ? 0u : kBattery);
        }
        // Each round uses the same handle numbers, so a timer or a recorded send left over from
        // this one would be counted in the next.
        timers_->CleanAtExit();
        sends_.Clear();
    }
}

// 0x0003 has both the notify and the indicate bit set, yet it is handled as neither.
TEST_F(CharacteristicConfig, ValueThreeSwitchesBothOff) {
    LoadProfile(Key("three"));
    handler_->SetNotificationTimerDisabled(1);  // no one-shots: only the periodic timer counts
    handler_->SetIndicationTimerDisabled(1);
    Configure(kBattery, {0x01, 0x00});
    // The two flags are independent: 0x0002 switches indications on and leaves the notifications
    // that 0x0001 switched on as they were.
    Configure(kBattery, {0x02, 0x00});
    EXPECT_EQ(Value(kBattery)->b_notifyOn, 1);
    EXPECT_EQ(Value(kBattery)->b_indicateOn, 1);
    Configure(kHeartRate, {0x01, 0x00});
    // The battery started no timer because both one-shots are off, so the one counted is the
    // periodic heart rate timer. It is also the one that the battery's 0x0003 below stops.
    EXPECT_EQ(timers_->ActiveTimerCount(), 1u);
    Configure(kBattery, {0x03, 0x00});
    EXPECT_EQ(Value(kBattery)->b_notifyOn, 0);
    EXPECT_EQ(Value(kBattery)->b_indicateOn, 0);
    // Switching notifications off stops the notification timers of the helper.
    EXPECT_EQ(timers_->ActiveTimerCount(), 0u);
}

// A CCCD value is two octets long. A lone 0x01 is not read as notifications on but as 0x0000, so
// it stops the timer that 0x0001 started. An empty value is treated alike and leaves the battery
// off.
TEST_F(CharacteristicConfig, ShortCccdValueCountsAsZero) {
    LoadProfile(Key("short"));
    Configure(kHeartRate, {0x01, 0x00});
    Configure(kHeartRate, {0x01});
    EXPECT_EQ(Value(kHeartRate)->b_notifyOn, 0);
    EXPECT_EQ(timers_->ActiveTimerCount(), 0u);
    Configure(kBattery, {});
    EXPECT_EQ(Value(kBattery)->b_notifyOn, 0);
}

TEST_F(CharacteristicConfig, UnsupportedConfigurationsPost) {
    // Each refusal is reported twice, with slightly different wording: line is the text in the log
    // and post is the message queued under the handler's key.
    struct Case {
        uint8_t configuration;
        const char* line;
        const char* post;
    };
    const Case cases[] = {
        {1, "DatabaseHelper::ConfigCharacteristic(), Characteristic trying to config does not support notification.",
         "ConfigCharacteristic, Characteristic trying to config does not support notification."},
        {2, "DatabaseHelper::ConfigCharacteristic(), Characteristic trying to config does not support Indication.",
         "ConfigCharacteristic, Characteristic trying to config does not support Indication."},
    };
    LoadProfile(Key("unsupported"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.configuration);
        // The Body Sensor value line carries neither flag, so both configurations are refused
        // although its declaration lists both properties.
        Configure(kBodySensor, {c.configuration, 0x00});
        EXPECT_TRUE(dbtest::HasDbLine(kvlog::kError, c.line));
        // The whole list is compared, so a round must produce exactly one post, and the first
        // round's post must be gone before the second.
        EXPECT_EQ(dbtest::TakePosts(key_), std::vector<std::string>{c.post});
        EXPECT_EQ(Value(kBodySensor)->b_notifyOn + Value(kBodySensor)->b_indicateOn, 0);
        EXPECT_EQ(timers_->ActiveTimerCount(), 0u);
    }
}

TEST_F(CharacteristicConfig, CccdWithoutCharacteristicValueOnlyLogs) {
    LoadProfile(Key("nocharacteristic"));
    DbLine* cccd = handler_->GetAttributeByHandle(kHeartRate + 1);
    const uint8_t on[] = {0x01, 0x00};
    cccd->SetValue(on, sizeof on);
    // The call is made directly because Configure would go through the write path with an existing
    // value. 9999 lies past the profile's last handle, 0x0018, so the value's line is not found.
    // The CCCD holds 0x0001 beforehand, so it is not an "off" value that keeps the timer from
    // starting.
    handler_->GetDatabaseHelper()->ConfigCharacteristic(cccd, 9999);
    EXPECT_TRUE(dbtest::HasDbLine(kvlog::kError, "DatabaseHelper::ConfigCharacteristic(), Error in finding "
                                                 "Characteristic line, Please check your database file."));
    EXPECT_TRUE(dbtest::TakePosts(key_).empty());
    EXPECT_EQ(timers_->ActiveTimerCount(), 0u);
}

// The periodic timer starts with the CCCD write, but its expiries send nothing until indications
// are enabled.
TEST_F(CharacteristicConfig, ControlPointIndicationsAreGatedAndPeriodic) {
    LoadProfile(Key("controlpoint"));
    SetValue(handler_, kBloodPressure, {0x01, 0x02});
    Configure(kBloodPressure, {0x02, 0x00});
    EXPECT_EQ(Value(kBloodPressure)->b_indicateOn, 1);
    EXPECT_EQ(Word(DatabaseHelper::kIndicationHandle), kBloodPressure);
    EXPECT_EQ(timers_->ActiveTimerCount(), 1u);
    RunSentinel(1600);  // one expiry at 500 and one at 1500 have run, gated
    EXPECT_TRUE(Of(kBloodPressure, true).empty());
    // Enabling acts on the timer that is already running. A later expiry sends the value without
    // another CCCD write.
    timers_->EnableIndication();
    ASSERT_TRUE(sends_.WaitUntil([&](const std::vector<Send>& all) { return !Of(all, kBloodPressure, true).empty(); }));
    EXPECT_EQ(Of(kBloodPressure, true)[0].octets, (std::vector<uint8_t>{0x01, 0x02}));

    // The Record Access Control Point also records word 2, and a new timer replaces the earlier.
    Configure(kRacp, {0x02, 0x00});
    EXPECT_EQ(Word(DatabaseHelper::kRacpHandle), kRacp);
    // The indication word moves from blood pressure to the RACP while the count stays at 1, so
    // there is one periodic indication timer and the last CCCD switched on owns it. Switching the
    // RACP off does not bring the blood pressure timer back.
    EXPECT_EQ(Word(DatabaseHelper::kIndicationHandle), kRacp);
    EXPECT_EQ(timers_->ActiveTimerCount(), 1u);
    Configure(kRacp, {0x00, 0x00});
    EXPECT_EQ(Word(DatabaseHelper::kRacpHandle), 0);
    EXPECT_EQ(timers_->ActiveTimerCount(), 0u);
}

// Stopped timers must not pile up in the helper's records when a client keeps writing the same
// CCCD.
TEST_F(CharacteristicConfig, RepeatedIndicationCccdWritesKeepTheTimerRecordsFlat) {
    LoadProfile(Key("repeated"));
    SetValue(handler_, kBloodPressure, {0x01, 0x02});
    common::test::SetCapture(false);  // 100,000 writes' lines are not what this test looks at
    std::size_t most = 0;
    for (int i = 0; i < 100000; ++i) {
        // Each write stops the periodic indication timer and starts a new one.
        Configure(kBloodPressure, {0x02, 0x00});
        // The highest count is kept because records that grew during the loop and were dropped
        // before its end would not show in a final count.
        most = std::max(most, timers_->RememberedTimerCount());
    }
    // Capture is switched back on before the checks, since other tests look for log lines. Nothing
    // in the loop returns early, so this line is reached.
    common::test::SetCapture(true);
    // The running timer and at most one stopped one whose callback may still run.
    EXPECT_LE(most, 2u);
    EXPECT_EQ(timers_->ActiveTimerCount(), 1u);
    Configure(kBloodPressure, {0x00, 0x00});
    EXPECT_EQ(timers_->ActiveTimerCount(), 0u);
    // The last timer is stopped, but its record may remain while its callback can still run, so
    // one is allowed here.
    EXPECT_LE(timers_->RememberedTimerCount(), 1u);
}

// For these characteristics a CCCD write records handles and starts no timer.
TEST_F(CharacteristicConfig, HandleOnlyCharacteristics) {
    LoadProfile(Key("handles"));
    Configure(kCgm, {0x01, 0x00});
    // One CCCD write fills both the measurement and the context word with the same handle, and
    // 0x0000 clears both.
    EXPECT_EQ(Word(DatabaseHelper::kMeasurementHandle), kCgm);
    EXPECT_EQ(Word(DatabaseHelper::kContextHandle), kCgm);
    EXPECT_EQ(timers_->GetNotificationHandle(), kCgm);
    EXPECT_EQ(timers_->ActiveTimerCount(), 0u);
    Configure(kCgm, {0x00, 0x00});
    EXPECT_EQ(Word(DatabaseHelper::kMeasurementHandle), 0);
    EXPECT_EQ(Word(DatabaseHelper::kContextHandle), 0);

    // Supported New Alert Category: whatever the value, only the notification handle.
    Configure(kNewAlertCategory, {0x00, 0x00});
    EXPECT_EQ(timers_->GetNotificationHandle(), kNewAlertCategory);
    EXPECT_EQ(Value(kNewAlertCategory)->b_notifyOn, 0);
}

// Switching Current Time on writes the present time into the value first and then sets a one-shot
// for 500 ms.
TEST_F(CharacteristicConfig, CurrentTimeIsWrittenBeforeItsOneShot) {
    LoadProfile(Key("time"));
    DateTimeRecord before{};
    GetCurrentDateTime(&before);
    const uint32_t start = os::clock::TickCount();
    Configure(kCurrentTime, {0x01, 0x00});
    const DbLine* value = Value(kCurrentTime);
    // The value is copied by its size and then indexed up to 9, so a wrong size has to end the
    // test here.
    ASSERT_EQ(value->i_size, 10);
    const std::vector<uint8_t> written(value->p_value, value->p_value + value->i_size);
    // The year is stored low octet first: 2024 is 0x07E8, stored as E8 07, and 0xE8 | 0x07 << 8
    // gives 2024 again. The shift binds tighter than the or. The time of day is not compared, as
    // it can move on between the two clock readings.
    EXPECT_EQ(written[0] | written[1] << 8, before.year);
    EXPECT_GE(written[2], 1);
    EXPECT_LE(written[2], 12);
    EXPECT_EQ(std::vector<uint8_t>(written.begin() + 7, written.end()), (std::vector<uint8_t>{0, 0, 0}));
    EXPECT_EQ(timers_->GetNotificationHandle(), kCurrentTime);
    ASSERT_TRUE(sends_.WaitFor(1));
    const std::vector<Send> sent = Of(kCurrentTime, false);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_GE(sent[0].tick - start + 1, 500u);
    // The octets sent are those stored by the CCCD write, so the time is not refreshed when the
    // timer expires.
    EXPECT_EQ(sent[0].octets, written);
}

// Temperature Measurement: indications every Measurement Interval after 1 s,
// one indication at once without an interval, none for an interval under 2 octets.
TEST_F(CharacteristicConfig, TemperatureMeasurement) {
    // The flag present tells a database without a Measurement Interval from one whose interval is
    // too short. Both lack a usable interval but behave differently: the first sends at once, the
    // second sends nothing and starts no timer.
    struct Case {
        const char* name;
        std::vector<uint8_t> interval;  // empty: no Measurement Interval
        bool present;
    };
    const Case cases[] = {{"interval2", {0x02, 0x00}, true}, {"nointerval", {}, false}, {"short", {0x02}, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> lines = {Declaration("0001", "2A37"), Line("0002", "2A37", "N", "Y"),
                                          Declaration("0010", "2A1C"), Line("0011", "2A1C", "Y", "N"),
                                          Line("0012", "2902")};
        if (c.present) {
            lines.push_back(Declaration("0013", "2A21"));
            lines.push_back(Line("0014", "2A21"));
        }
        LoadLines(Key("temperature-") + c.name, lines);
        SetValue(handler_, 0x0011, {0x06, 0x01, 0x02, 0x03, 0x04});
        SetValue(handler_, kHeartRate, {0x00, 0x48});
        if (c.present) SetValue(handler_, 0x0014, c.interval);
        timers_->EnableIndication();
        // Earlier rounds used the same handle 0x0011, and the round without an interval expects
        // exactly one recorded send.
        sends_.Clear();
        const uint32_t start = os::clock::TickCount();
        WriteCccd(handler_, 0x0012, {0x02, 0x00});
        EXPECT_EQ(Value(0x0011)->b_indicateOn, 1);
        if (!c.present) {
            // Sent during the call.
            ASSERT_EQ(Of(0x0011, true).size(), 1u);
            EXPECT_EQ(Of(0x0011, true)[0].octets, (std::vector<uint8_t>{0x06, 0x01, 0x02, 0x03, 0x04}));
            EXPECT_EQ(timers_->ActiveTimerCount(), 0u);
        } else if (c.interval.size() < 2) {
            EXPECT_EQ(timers_->ActiveTimerCount(), 0u);
        } else {
            EXPECT_EQ(Word(DatabaseHelper::kIndicationHandle), 0x0011);
            for (int beat = 1; beat <= 2; ++beat) {
                ASSERT_TRUE(sends_.WaitUntil(
                    [&](const std::vector<Send>& all) { return Of(all, 0x0011, true).size() >= static_cast<std::size_t>(beat); }));
                SetValue(handler_, 0x0011, {0x06, static_cast<uint8_t>(0x10 + beat), 0x02, 0x03, 0x04});  // a new value each beat
            }
            const std::vector<Send> sent = Of(0x0011, true);
            // The first indication comes after 1000 ms. The interval 02 00 is low octet first, 2
            // seconds, so the second is due at 1000 + 2000 = 3000.
            EXPECT_GE(sent[0].tick - start + 1, 1000u);
            EXPECT_GE(sent[1].tick - start + 1, 3000u);
        }
        WriteCccd(handler_, 0x0012, {0x00, 0x00});
        EXPECT_EQ(Value(0x0011)->b_indicateOn, 0);
        EXPECT_EQ(timers_->ActiveTimerCount(), 0u);
        timers_->CleanAtExit();
    }
}

TEST_F(CharacteristicConfig, TemperatureMeasurementRefusesOtherValues) {
    LoadLines(Key("temperature-other"), {Declaration("0010", "2A1C"), Line("0011", "2A1C", "Y", "N"),
                                         Line("0012", "2902")});
    // 0x0001 would ask for notifications, which this characteristic refuses with a log line and a
    // post. The value is stored before the configuration is checked, and the refusal does not undo
    // that.
    WriteCccd(handler_, 0x0012, {0x01, 0x00});
    EXPECT_TRUE(dbtest::HasDbLine(kvlog::kError, "DatabaseHelper::ConfigTemperatureMeasurement(), According to the "
                                                 "HTP spec, no value other than 0x0000 or 0x0002 can be written to "
                                                 "this handle."));
    EXPECT_EQ(dbtest::TakePosts(key_),
              std::vector<std::string>{"ConfigTemperatureMeasurement, According to the HTP spec, no value other than "
                                       "0x0000 or 0x0002 can be written to this handle."});
    const DbLine* cccd = handler_->GetAttributeByHandle(0x0012);
    EXPECT_EQ(cccd->p_value[0], 0x01);  // the written value stays
}

// Glucose suites: the timers start once measurement and context notifications
// and RACP indications are all on, in any order; a context follows each
// measurement once.
TEST_F(CharacteristicConfig, GlucoseTimersStartWhenAllThreeAreOn) {
    // The three orders end with the control point once and with the measurement twice, so the last
    // CCCD to be switched on may be of either kind.
    constexpr uint16_t kMeasurement = 0x0021, kContext = 0x0024, kControlPoint = 0x0027;
    const std::vector<uint16_t> orders[] = {
        {kMeasurement, kContext, kControlPoint}, {kControlPoint, kContext, kMeasurement},
        {kContext, kControlPoint, kMeasurement}};
    for (const std::vector<uint16_t>& order : orders) {
        SCOPED_TRACE(testing::Message() << order[0] << "," << order[1] << "," << order[2]);
        LoadLines("GLS", {Declaration("0020", "2A18"), Line("0021", "2A18", "N", "Y"), Line("0022", "2902"),
                          Declaration("0023", "2A34"), Line("0024", "2A34", "N", "Y"), Line("0025", "2902"),
                          Declaration("0026", "2A52"), Line("0027", "2A52", "Y", "N"), Line("0028", "2902")});
        SetValue(handler_, kMeasurement, {0x01});
        SetValue(handler_, kContext, {0x0C});
        SetValue(handler_, kControlPoint, {0x06});
        sends_.Clear();
        for (std::size_t i = 0; i < order.size(); ++i) {
            // This is checked before each write, so it covers none, one and two of the three being
            // on.
            EXPECT_EQ(timers_->ActiveTimerCount(), 0u) << i;
            // The control point indicates and so needs 0x0002; the measurement and the context
            // notify and need 0x0001.
            const uint8_t on = order[i] == kControlPoint ? 0x02 : 0x01;
            Configure(order[i], {on, 0x00});
        }
        EXPECT_EQ(Word(DatabaseHelper::kMeasurementHandle), kMeasurement);
        EXPECT_EQ(Word(DatabaseHelper::kContextHandle), kContext);
        EXPECT_EQ(Word(DatabaseHelper::kRacpHandle), kControlPoint);
        EXPECT_EQ(timers_->ActiveTimerCount(), 3u);
        // A condition in word 4 is not the RACP timer's condition.
        gattdb::StoreTimerWord(&handler_->GetCharacteristicHandles()[DatabaseHelper::kNotificationHandle], 0x0005);
        timers_->EnableSecondNotificationTimer();
        // The indication gate opens after 0x0005 has been put into word 4, so the RACP indication
        // goes out with that value already in place.
        timers_->EnableIndication();

        // This lists the handles of the notifications in the order they were sent. Indications are
        // left out because the RACP timer runs beside the other two and may fall anywhere between
        // them.
        auto notified = [](const std::vector<Send>& all) {
            std::vector<uint16_t> handles;
            for (const Send& send : all)
                if (!send.indication) handles.push_back(send.handle);
            return handles;
        };
        ASSERT_TRUE(sends_.WaitUntil([&](const std::vector<Send>& all) { return notified(all).size() >= 2; }));
        // A second measurement, then its context.
        SetValue(handler_, kContext, {0x0D});
        // The new context was stored first, so it is ready when this new measurement makes the
        // context follow.
        SetValue(handler_, kMeasurement, {0x02});
        ASSERT_TRUE(sends_.WaitUntil([&](const std::vector<Send>& all) { return notified(all).size() >= 4; }));
        ASSERT_TRUE(sends_.WaitUntil([&](const std::vector<Send>& all) { return !Of(all, kControlPoint, true).empty(); }));
        // The timers are stopped before the list is read. The exact comparison then shows that
        // each measurement was followed by one context and that neither was sent again.
        timers_->CleanAtExit();
        const std::vector<uint16_t> handles = notified(sends_.All());
        EXPECT_EQ(handles, (std::vector<uint16_t>{kMeasurement, kContext, kMeasurement, kContext}));
        // The RACP timer logged condition 0 although word 4 holds 5, so it does not take its
        // condition from that word.
        EXPECT_TRUE(dbtest::HasDbLine(kvlog::kDetail, "Indication Handle = 0x0027 Trigger Condition = 0"));
        EXPECT_FALSE(dbtest::HasDbLine(kvlog::kDetail, "Trigger condition value is not correct."));
        // Each round loads under the same key, "GLS", so the database of this round is released
        // before the next one is loaded.
        handler_->FreeDatabase();
    }
}

}  // namespace
