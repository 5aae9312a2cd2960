// Writes through TestCaseHandler::Write: CCCD and Measurement Interval writes
// start and stop the timers (sends recorded on the simulated stack), privacy
// flag and reconnection address writes patch the current directory's GAP
// copy; the save and reload round trip; the forwarders without a database.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "codecs/att_value_struct.h"
#include "gattdb/tests/timer_test_support.h"
#include "platform/common/common_test.h"

namespace {

using timertest::Line;
using timertest::Send;

// Builds the database line of a characteristic declaration. The default properties 0x3A are read
// 0x02, write 0x08, notify 0x10 and indicate 0x20 added together. The UUID is passed without 0x,
// which is put in front here.
std::string Declaration(const std::string& handle, const std::string& uuid, const std::string& props = "0x3A") {
    return handle + ";2803;a;b;Characteristic;R;N;N;N;{properties=" + props + ", UUID=0x" + uuid + "};";
}

// Handlers and timer helpers are looked up by key, so each test takes a key of its own to stay
// clear of the databases and timers of the others.
std::string Key(const char* test) { return std::string("write-") + test; }

// Fixture for writes that go through a handler. LoadLines has to come before Write and Value,
// since both use handler_ without a check. The tests that build their own helper or handler leave
// the two pointers null.
class WriteEndToEnd : public timertest::TimerEnvironment {
protected:
    TestCaseHandler* LoadLines(const std::string& key, const std::vector<std::string>& lines) {
        handler_ = Load(key, lines);
        // Looked up under the key just loaded, so the timer counts the tests read belong to the
        // same database that handler_ writes to.
        timers_ = DatabaseTimerHelper::GetInstance(key);
        return handler_;
    }
    int Write(uint16_t handle, std::vector<uint8_t> value) {
        const uint8_t none = 0;
        // data() of an empty vector may be null, so an empty value is sent as the address of a
        // local octet with length 0.
        return handler_->Write(handle, value.empty() ? &none : value.data(), static_cast<uint16_t>(value.size()), 0);
    }
    // Returns a copy, so a later write does not change what a test has already read. An unknown
    // handle gives an empty vector, the same as a record of size 0; a test that must tell them
    // apart looks at the record itself.
    std::vector<uint8_t> Value(uint16_t handle) {
        const DbLine* line = handler_->GetAttributeByHandle(handle);
        return line == nullptr ? std::vector<uint8_t>{} : std::vector<uint8_t>(line->p_value, line->p_value + line->i_size);
    }
    // Copies the matching sends in the order they were recorded, so index 0 is the earliest. Tests
    // index the result after a wait has shown that enough sends exist.
    std::vector<Send> Of(uint16_t handle, bool indication) {
        std::vector<Send> out;
        for (const Send& send : sends_.All())
            if (send.handle == handle && send.indication == indication) out.push_back(send);
        return out;
    }
    // Counts in the list it is given, which lets a WaitUntil condition judge the list passed to it
    // without fetching another one.
    std::size_t CountOf(const std::vector<Send>& all, uint16_t handle, bool indication) {
        return static_cast<std::size_t>(std::count_if(all.begin(), all.end(), [&](const Send& s) {
            return s.handle == handle && s.indication == indication;
        }));
    }

    TestCaseHandler* handler_ = nullptr;
    DatabaseTimerHelper* timers_ = nullptr;
};

// The client configuration is little-endian: 01 00 turns notifications on and 00 00 turns them
// off. Return value 0x0100 is what these tests expect of an accepted write.
TEST_F(WriteEndToEnd, CccdWriteStartsAndStopsHeartRateNotifications) {
    LoadLines(Key("hrm"), {Declaration("0001", "2A37"), Line("0002", "2A37", "N", "Y"), Line("0003", "2902")});
    // Set before notifications are turned on, so that even the first notification carries these
    // octets: flags 0 and a heart rate of 0x48, which is 72.
    SetValue(handler_, 2, {0x00, 0x48});
    EXPECT_EQ(Write(3, {0x01, 0x00}), 0x0100);
    // A write updates the text form beside the octets. Octets 01 00 become "0x0001", high octet
    // first as in the database file.
    EXPECT_EQ(handler_->GetCdbHelper()->GetAttributeByHandle(3)->p_text->valueText, "0x0001");
    // The send comes from a timer, so the test waits for it. ASSERT is needed because the next
    // line reads element 0.
    ASSERT_TRUE(sends_.WaitUntil([&](const std::vector<Send>& all) { return CountOf(all, 2, false) >= 1; }));
    EXPECT_EQ(Of(2, false)[0].octets, (std::vector<uint8_t>{0x00, 0x48}));
    EXPECT_EQ(Write(3, {0x00, 0x00}), 0x0100);
    EXPECT_EQ(handler_->GetAttributeByHandle(2)->b_notifyOn, 0);
    EXPECT_EQ(timers_->ActiveTimerCount(), 0u);
}

// Writing 1 to the control point clears the Energy Expended field of the measurement, but only
// while notifications are on. Flag 0x08 says the field is present; after an 8-bit heart rate it
// occupies octets 2 and 3.
TEST_F(WriteEndToEnd, HeartRateControlPointResetsEnergyExpendedWhileNotifying) {
    LoadLines(Key("hrcp"), {Declaration("0001", "2A37"), Line("0002", "2A37", "N", "Y"), Line("0003", "2902"),
                            Declaration("0004", "2A39"), Line("0005", "2A39")});
    SetValue(handler_, 2, {0x08, 0x48, 0x34, 0x12});  // 8-bit heart rate, Energy Expended 0x1234
    EXPECT_EQ(Write(5, {0x01}), 0x0100);
    EXPECT_EQ(Value(2), (std::vector<uint8_t>{0x08, 0x48, 0x34, 0x12}));  // notifications off: unchanged
    EXPECT_EQ(Write(3, {0x01, 0x00}), 0x0100);
    // Forgets the notifications caused by the configuration write, so that the wait below needs a
    // new one.
    sends_.Clear();
    EXPECT_EQ(Write(5, {0x01}), 0x0100);
    EXPECT_EQ(Value(2), (std::vector<uint8_t>{0x08, 0x48, 0x00, 0x00}));
    EXPECT_EQ(timers_->GetNotificationHandle(), 2u);
    ASSERT_TRUE(sends_.WaitUntil([&](const std::vector<Send>& all) { return CountOf(all, 2, false) >= 1; }));
    // Too short for the reset: skipped with a line.
    SetValue(handler_, 2, {0x09, 0x48, 0x00});
    // Flags 0x09 announce a 16-bit heart rate and Energy Expended. The rate takes octets 1 and 2
    // and the energy octets 3 and 4, so five octets are needed and this value has three. The write
    // itself is still accepted.
    EXPECT_EQ(Write(5, {0x01}), 0x0100);
    EXPECT_EQ(Value(2), (std::vector<uint8_t>{0x09, 0x48, 0x00}));
    EXPECT_TRUE(dbtest::HasDbLine(kvlog::kError, "DatabaseHelper:TriggerHRMeasurementNotification() The Heart Rate "
                                                 "Measurement of 3 octets holds no Energy Expended; nothing is reset."));
    EXPECT_EQ(Write(3, {0x00, 0x00}), 0x0100);
}

// Handle 0x11 is the indicated temperature with its configuration at 0x12, and 0x14 is the
// interval in seconds with its valid range at 0x15. The test shows that a new interval replaces
// the running period and that a refused one changes nothing.
TEST_F(WriteEndToEnd, MeasurementIntervalRestartsTemperatureIndications) {
    LoadLines(Key("interval"), {Declaration("0010", "2A1C"), Line("0011", "2A1C", "Y", "N"), Line("0012", "2902"),
                                Declaration("0013", "2A21"), Line("0014", "2A21"), Line("0015", "2906")});
    SetValue(handler_, 0x11, {0x06, 0x01, 0x02, 0x03, 0x04});
    SetValue(handler_, 0x14, {0x02, 0x00});
    SetValue(handler_, 0x15, {0x01, 0x00, 0x0A, 0x00});  // 1 to 10 seconds
    EXPECT_EQ(Write(0x12, {0x02, 0x00}), 0x0100);

    // Outside the range: the old value stays.
    EXPECT_EQ(Write(0x14, {0x0B, 0x00}), 0xFF);
    // 0x000B is 11, above the upper bound of 10. The write answers 0xFF, the ATT code for a value
    // out of range.
    EXPECT_EQ(Value(0x14), (std::vector<uint8_t>{0x02, 0x00}));

    sends_.Clear();
    // Taken before the write, so the measured times include the write and cannot come out shorter
    // than the timer's real delay.
    const uint32_t start = os::clock::TickCount();
    EXPECT_EQ(Write(0x14, {0x05, 0x00}), 0x0100);
    EXPECT_EQ(handler_->GetCdbHelper()->GetAttributeByHandle(0x14)->p_text->valueText, "0x0005");
    timers_->EnableIndication();
    for (int beat = 1; beat <= 2; ++beat) {
        ASSERT_TRUE(sends_.WaitUntil(
            [&](const std::vector<Send>& all) { return CountOf(all, 0x11, true) >= static_cast<std::size_t>(beat); }));
        // The cast is needed because beat is an int, and a braced list does not accept a narrowing
        // conversion.
        SetValue(handler_, 0x11, {0x06, static_cast<uint8_t>(0x20 + beat), 0x02, 0x03, 0x04});
    }
    const std::vector<Send> sent = Of(0x11, true);
    // The first indication comes one second after the write and the second a full period later:
    // 1000 + 5000 = 6000 ticks. The + 1 forgives one tick of rounding, so a difference of 999
    // still passes.
    EXPECT_GE(sent[0].tick - start + 1, 1000u);
    EXPECT_GE(sent[1].tick - start + 1, 6000u);  // the old period of 2 s would send at 3000

    // 0 stops them, range or not.
    EXPECT_EQ(Write(0x14, {0x00, 0x00}), 0x0100);
    EXPECT_EQ(timers_->ActiveTimerCount(), 0u);
}

// The reconnection address can be written while the privacy flag is 1 and is refused while it is
// 0. Accepted writes also change the value field in the GAP file of the current directory.
TEST_F(WriteEndToEnd, PrivacyFlagAndReconnectionAddressPatchTheGapCopy) {
    const std::string gap = std::string(gattdb::kTitle) +
                            "0001;2800;GAP;Service;Primary Service;R;N;N;N;{0x1800};\r\n"
                            "0006;2803;Privacy;Declaration;Characteristic;R;N;N;N;{properties=0x0A, UUID=0x2A02};\r\n"
                            "0007;2A02;Privacy;Value;Periperal Privacy Flag;R;R;N;N;0;\r\n"
                            "0008;2803;Reconnection;Declaration;Characteristic;R;N;N;N;{properties=0x08, UUID=0x2A03};\r\n"
                            "0009;2A03;Reconnection;Value;Reconnection Address;N;R;N;N;0x000000000000;\r\n";
    // Has to be in place before LoadLines. The loaded lines hold 0x0020 and 0x0021, so finding
    // handle 7 afterwards proves that this file was taken in as well.
    dbtest::WriteFile(Cwd() / "LE-Database-GAP.qel", gap);
    LoadLines(Key("gap"), {Declaration("0020", "2A19"), Line("0021", "2A19")});
    ASSERT_NE(handler_->GetAttributeByHandle(7), nullptr);

    common::test::ClearCaptured();
    // The flag is still 0, so the answer is 0x03, the ATT code for write not permitted, together
    // with a line of output that tells the user why.
    EXPECT_EQ(Write(9, {1, 2, 3, 4, 5, 6}), 0x03);
    const std::vector<std::string> output = common::test::OutputLines();
    EXPECT_NE(std::find(output.begin(), output.end(),
                        "Reconnection Address chacteristic is writable after privacy flag is turned on."),
              output.end());

    EXPECT_EQ(Write(7, {1}), 0x0100);
    EXPECT_NE(dbtest::ReadFile(Cwd() / "LE-Database-GAP.qel").find("Periperal Privacy Flag;R;R;N;N;1;"),
              std::string::npos);
    EXPECT_EQ(Write(9, {1, 2, 3, 4, 5, 6}), 0x0100);
    EXPECT_EQ(Value(9), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
    // The file shows the address high octet first, so the octets 01 to 06 appear as
    // 0x060504030201.
    EXPECT_NE(dbtest::ReadFile(Cwd() / "LE-Database-GAP.qel").find("Reconnection Address;N;R;N;N;0x060504030201;"),
              std::string::npos);

    // A flag of two digits is kept in memory only.
    EXPECT_EQ(Write(7, {10}), 0x0100);
    EXPECT_EQ(handler_->GetCdbHelper()->GetAttributeByHandle(7)->p_text->valueText, "10");
    // The file still holds the 1 of the earlier write, while the record in memory already says 10.
    EXPECT_NE(dbtest::ReadFile(Cwd() / "LE-Database-GAP.qel").find("Periperal Privacy Flag;R;R;N;N;1;"),
              std::string::npos);
}

// The loaded lines hold no 2A02 record. The address is then refused as if the flag were off, with
// the same 0x03, and its six zero octets stay.
TEST_F(WriteEndToEnd, ReconnectionAddressWithoutPrivacyFlagIsNotWritable) {
    LoadLines(Key("noflag"), {Declaration("0020", "2A03"), Line("0021", "2A03")});
    SetValue(handler_, 0x21, {0, 0, 0, 0, 0, 0});
    EXPECT_EQ(Write(0x21, {1, 2, 3, 4, 5, 6}), 0x03);
    EXPECT_EQ(Value(0x21), (std::vector<uint8_t>{0, 0, 0, 0, 0, 0}));
}

// Writes each record once, saves the file, loads it into a second helper and compares the octets.
// This catches a value whose text form does not parse back to what was in memory.
TEST_F(WriteEndToEnd, WrittenValuesSurviveSaveAndReload) {
    using dbtest::Attr;
    const std::vector<std::string> lines = {
        Attr("0001", "2A00", "Tester", "R", "R"),
        Attr("0002", "2ABD", "{01 02 03}", "R", "R"),
        Attr("0003", "2AA9", "0x0102", "R", "R"),
        Attr("0004", "2A23", "0x0102030405060708", "R", "R"),
        Attr("0005", "2902", "0x0000", "R", "R"),
        Attr("0006", "2A01", "832", "R", "R"),
        Attr("0007", "2A04", "{0x0006, 0x0C80, 0, 100}", "R", "R"),
        Attr("0008", "2ABC", "\"Hello\"", "R", "R"),
        Attr("0009", "2A39", "0x00", "R", "R"),
        Attr("000A", "2A29", "Maker", "R", "R", ""),
    };
    struct Written {
        uint16_t handle;
        std::vector<uint8_t> value;
        uint16_t offset;
    };
    // Two entries start at an offset and replace part of a value: 0x0A goes over the second octet
    // of 01 02 03, and AA BB over octets 2 and 3 of the eight-octet one.
    const Written writes[] = {
        {1, {'P', 'h', 'o', 'n', 'e'}, 0}, {2, {0x0A}, 1},       {3, {0xA1, 0xB2}, 0},
        {4, {0xAA, 0xBB}, 2},              {5, {0x02, 0x00}, 0}, {6, {0x41, 0x03}, 0},
        {7, {7, 0, 0x81, 0x0C, 1, 0, 101, 0}, 0},                {8, {'H', 'i'}, 0},
        {9, {0x01}, 0},                    {10, {'M', 'k'}, 0},
    };
    // Declared first, so that it outlives both helpers that are given its address.
    UuidRegistry registry;
    std::unique_ptr<CdbHelper> files = CdbHelper::CreateEmpty(kSuite, &registry);
    std::string text(gattdb::kTitle);
    for (const std::string& line : lines) text += line + "\r\n";
    ASSERT_TRUE(files->LoadText("roundtrip", text));
    DatabaseHelper requests(kSuite, files.get());
    for (const Written& w : writes)
        EXPECT_EQ(requests.Write(w.handle, w.value.data(), static_cast<uint16_t>(w.value.size()), w.offset, 1), 0x0100)
            << w.handle;
    const std::string saved = (Cwd() / "saved.qel").string();
    ASSERT_TRUE(files->SaveDatabaseFile(saved));

    // A separate helper, so what it holds can have come from the saved text alone.
    std::unique_ptr<CdbHelper> reloaded = CdbHelper::CreateEmpty(kSuite, &registry);
    ASSERT_TRUE(reloaded->LoadText("saved", dbtest::ReadFile(saved)));
    for (const Written& w : writes) {
        SCOPED_TRACE(w.handle);
        // The comparison is with the record in memory and not with the written octets, because
        // after a write at an offset the record holds old and new octets together.
        const DbLine* before = files->GetAttributeByHandle(w.handle);
        const DbLine* after = reloaded->GetAttributeByHandle(w.handle);
        ASSERT_NE(after, nullptr);
        EXPECT_EQ(std::vector<uint8_t>(after->p_value, after->p_value + after->i_size),
                  std::vector<uint8_t>(before->p_value, before->p_value + before->i_size));
    }
    dbtest::TakePosts(kSuite);
}

// Each forwarder must give its failure value when no database is loaded under the key: 0x0E, the
// ATT code for an unlikely error, from Write, and false or 0 from the others. The three calls
// without a result only have to return.
TEST_F(WriteEndToEnd, ForwardersWithoutADatabase) {
    TestCaseHandler* handler = TestCaseHandler::GetInstance(Key("none"));
    const uint8_t one = 1;
    EXPECT_EQ(handler->Write(1, &one, 1, 0), 0x0E);
    AttValueStruct value{};
    EXPECT_FALSE(handler->UpdateAttributeValue(1, &value));
    EXPECT_EQ(handler->ConstructFormatList(), 0);
    EXPECT_EQ(handler->GetCharacteristicFormat(4), 0);
    EXPECT_FALSE(handler->UpdateCharacteristicIndNtfy(1, 1));
    handler->ReplaceCharacteristicFormat(4);
    EXPECT_FALSE(handler->InsertDatabaseFile("x_db.xml"));
    EXPECT_FALSE(handler->InsertAllLeDatabaseFiles());
    EXPECT_FALSE(handler->InsertNumberOfFiles(1));
    EXPECT_FALSE(handler->RemoveAttributeByHandle(1));
    handler->DeleteServiceByUUID(0x180F);
    handler->DeleteCharacteristicByUUID(0x2A19);
}

// Checks that each call reaches the loaded records, by looking at the records afterwards. The
// order matters: the property update needs the declaration at handle 1, which the last deletion
// takes away.
TEST_F(WriteEndToEnd, ForwardersReachTheDatabase) {
    LoadLines(Key("forward"), {Declaration("0001", "2A19", "0x12"), Line("0002", "2A19"),
                               Declaration("0003", "2ABC"), "0004;2ABC;a;b;Value;R;R;N;N;0x0102;"});
    // The handler's Write keeps an octet string's length; a prepared execution would not.
    const uint8_t three[3] = {1, 2, 3};
    // Record 4 holds two octets, so three are refused with 0x0D, the ATT code for an invalid
    // length. The next call passes 0 as the last argument of the database helper's Write, and
    // there the value grows to three.
    EXPECT_EQ(handler_->Write(4, three, 3, 0), 0x0D);
    EXPECT_EQ(handler_->GetDatabaseHelper()->Write(4, three, 3, 0, 0), 0x0100);
    EXPECT_EQ(Value(4).size(), 3u);
    EXPECT_EQ(handler_->ConstructFormatList(), 27);
    EXPECT_EQ(handler_->GetCharacteristicFormat(8), 4);
    EXPECT_TRUE(handler_->UpdateCharacteristicIndNtfy(2, 2));
    // The first octet of a declaration is its properties. 0x12 is read with notify; the update
    // clears notify 0x10, sets indicate 0x20 and keeps read, which gives 0x22.
    EXPECT_EQ(Value(1)[0], 0x22);
    EXPECT_TRUE(handler_->RemoveAttributeByHandle(4));
    EXPECT_EQ(handler_->GetAttributeByHandle(4), nullptr);
    // Deleting the characteristic takes its declaration and its value together, so both handles 1
    // and 2 must be gone.
    handler_->DeleteCharacteristicByUUID(0x2A19);  // from handle 1
    EXPECT_EQ(handler_->GetAttributeByHandle(1), nullptr);
    EXPECT_EQ(handler_->GetAttributeByHandle(2), nullptr);
}

}  // namespace
