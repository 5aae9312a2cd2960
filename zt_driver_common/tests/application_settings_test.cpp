// Settings and logging: INI levels, the level filter and the line format.
#include "zt_driver_common/application_settings.h"

#include <gtest/gtest.h>


#include "platform/os/message_box.h"
#include "zt_driver_common/tests/temp_install.h"

namespace {

using namespace zt_test;
using zt::ApplicationSettings;

// Checks which log lines pass the level filter, how a line is laid out, and how log types map to
// INI keys and levels. The filter and line tests write INI text through TempInstall, log through
// WriteLog and look at what the install's line sink captured, so no log file is needed. The level
// must be in the INI file before the first WriteLog of a test, because later changes to it are not
// picked up. The remaining tests call the settings object directly and compare its results with
// the INI text.
struct FilterCase {
    const char* level;
    bool mask1;
    bool mask2;
};

class LevelFilter : public ::testing::TestWithParam<FilterCase> {};

// A line passes when mask and level have a common bit: level 3 is 1 + 2 and passes both lines,
// while level 2 passes only the line with mask 2.
TEST_P(LevelFilter, MaskPassesWhenItSharesABitWithTheLevel) {
    const FilterCase& c = GetParam();
    TempInstall install(std::string("[logging]\nLog_transport=") + c.level + "\n");
    zt::WriteLog(zt::kLogTransport, 1, "entry line");
    zt::WriteLog(zt::kLogTransport, 2, "result line");
    EXPECT_EQ(install.Logged("entry line"), c.mask1);
    EXPECT_EQ(install.Logged("result line"), c.mask2);
}

// 256 has no bit in common with either mask. -1 would have every bit set, yet it must pass
// nothing, so a bit test alone is not enough.
INSTANTIATE_TEST_SUITE_P(Levels, LevelFilter,
                         ::testing::Values(FilterCase{"2", false, true}, FilterCase{"3", true, true},
                                           FilterCase{"1", true, false}, FilterCase{"256", false, false},
                                           FilterCase{"-1", false, false}, FilterCase{"0", false, false},
                                           FilterCase{"abc", false, false}),
                         [](const auto& info) {
                             std::string name = std::string("Level_") + info.param.level;
                             for (char& c : name) {
                                 // Test names may hold only letters, digits and underscores, so
                                 // "-1" becomes Level__1, still distinct from Level_1. The cast is
                                 // needed because isalnum is undefined for negative char values.
                                 if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                             }
                             return name;
                         });

TEST(WriteLog, MaskAboveTwoHundredFiftyFiveWritesNothing) {
    TempInstall install(kAllTransportLines);
    // 0x101 shares bit 1 with the level 255, so only the upper limit on the mask can stop this
    // line.
    zt::WriteLog(zt::kLogTransport, 0x101, "wide mask");
    EXPECT_FALSE(install.Logged("wide mask"));
}

TEST(WriteLog, LineHasTheTickPrefixAndKeyName) {
    TempInstall install(kAllTransportLines);
    // The string argument itself contains format directives; they must appear in the line as plain
    // text and not be formatted a second time.
    zt::WriteLog(zt::kLogTransport, 2, "value=%d text=%s", 7, std::string("%s%n"));
    auto lines = install.Lines();
    ASSERT_EQ(lines.size(), 1u);
    const std::string head = "vro_zt_usb.txt|TICK: ";
    const std::string tail = ": Log_transport - value=7 text=%s%n";
    // The tick takes exactly seven characters. The size is asserted first so that the substr calls
    // below stay within the line.
    ASSERT_EQ(lines[0].size(), head.size() + 7 + tail.size()) << lines[0];
    EXPECT_EQ(lines[0].substr(0, head.size()), head);
    EXPECT_EQ(lines[0].substr(head.size() + 7), tail);
    // The head is 21 characters long, so the tick fills positions 21 to 27 and the first character
    // that is neither space nor digit is the colon at 28.
    EXPECT_EQ(lines[0].find_first_not_of(" 0123456789", head.size()), head.size() + 7) << lines[0];
}

TEST(WriteLog, LevelIsReadOncePerProcess) {
    TempInstall install("[logging]\nLog_transport=2\n");
    zt::WriteLog(zt::kLogTransport, 1, "before");
    // The write reaches the INI file but not the level already held from the first WriteLog, so
    // "after" is still filtered with level 2.
    ASSERT_TRUE(ApplicationSettings::GetInstance().SetLogLevel(zt::kLogTransport, 1));
    zt::WriteLog(zt::kLogTransport, 1, "after");
    EXPECT_FALSE(install.Logged("before"));
    EXPECT_FALSE(install.Logged("after"));
    EXPECT_NE(install.Ini().find("Log_transport=1"), std::string::npos);
}

TEST(Settings, IniPathIsTheInstallFolderAndBinVroIni) {
    TempInstall install;
    EXPECT_EQ(ApplicationSettings::GetInstance().IniPath(), install.root() + "/bin/vro.ini");
}

struct SetLevelCase {
    int type;
    int level;
    bool written;
};

class SetLogLevel : public ::testing::TestWithParam<SetLevelCase> {};

TEST_P(SetLogLevel, OnlyTypesToOneHundredTwentyAndLevelsToSix) {
    const SetLevelCase& c = GetParam();
    TempInstall install;
    EXPECT_EQ(ApplicationSettings::GetInstance().SetLogLevel(c.type, c.level), c.written);
    // Ini() gives an empty text when the file does not exist, so a refused call must not even
    // create it.
    EXPECT_EQ(install.Ini().empty(), !c.written);
}

INSTANTIATE_TEST_SUITE_P(Cases, SetLogLevel,
                         ::testing::Values(SetLevelCase{34, 6, true}, SetLevelCase{34, 0, true},
                                           SetLevelCase{34, 7, false}, SetLevelCase{34, -1, false},
                                           SetLevelCase{121, 2, false}, SetLevelCase{-1, 2, false}),
                         [](const auto& info) {
                             // Adding 1 keeps a minus sign out of the test name: type 34 with
                             // level -1 becomes Type35Level0.
                             return "Type" + std::to_string(info.param.type + 1) + "Level" +
                                    std::to_string(info.param.level + 1);
                         });

TEST(Settings, KeyNames) {
    std::vector<std::string> boxes;
    // The sink collects message texts in place of showing a box, which would otherwise wait for an
    // answer.
    auto previous = os::SetMessageBoxSink([&](const std::string& text, const std::string&, uint32_t) {
        boxes.push_back(text);
        return os::kIdOk;
    });
    const std::pair<int, const char*> cases[] = {
        {1, "Log_StartTestCase"}, {34, "Log_transport"}, {37, "Log_filter_sco_from_sniffer"}, {43, "Log_rpg"},
        {44, "Reserved"},         {49, "Reserved"},      {50, "Log_serial"},  {68, "Reserved"},
        {82, "Reserved"},         {99, "Reserved"},      {100, "Log_a2dp"},   {120, "Log_vdp"}};
    for (const auto& [type, key] : cases) {
        SCOPED_TRACE(type);
        EXPECT_EQ(ApplicationSettings::GetLogKeyName(type), key);
    }
    // Types without a name up to 120 give "Reserved" silently; only a type past the end, such as
    // 121, raises a message.
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(ApplicationSettings::GetLogKeyName(121), "Unknown");
    EXPECT_EQ(boxes, std::vector<std::string>{"Unknown log type: 121"});
    // The sink refers to the local boxes vector, so it must be replaced before the test returns.
    os::SetMessageBoxSink(previous);
}

TEST(Settings, FlagsAndLevelPresence) {
    // The texts cover number parsing: "01" counts as 1, "5x" has a level because it starts with a
    // digit, and "abc" and "x5" have none.
    TempInstall install("[logging]\nLog_transport=01\nLog_ets=abc\nLog_gui=5x\nLog_mmi=x5\n");
    ApplicationSettings& settings = ApplicationSettings::GetInstance();
    EXPECT_TRUE(settings.GetLogFlag(34));
    EXPECT_FALSE(settings.GetLogFlag(35));
    EXPECT_FALSE(settings.GetLogFlag(36));  // missing
    EXPECT_TRUE(settings.HasLogLevel(40));
    EXPECT_FALSE(settings.HasLogLevel(41));
    EXPECT_FALSE(settings.HasLogLevel(44));  // reserved: not read
    EXPECT_EQ(settings.GetLogLevel(34), 1);
    // A missing level reads as 0, so HasLogLevel is needed to tell it from a stored 0.
    EXPECT_EQ(settings.GetLogLevel(36), 0);
    EXPECT_TRUE(settings.SetLogFlag(44, true));  // reserved: nothing written, true
    EXPECT_TRUE(settings.SetLogFlag(37, true));
    EXPECT_NE(install.Ini().find("Log_filter_sco_from_sniffer=1"), std::string::npos);
    EXPECT_EQ(install.Ini().find("Reserved"), std::string::npos);
}

TEST(Settings, LogFileRoutinesSucceedWithoutFiles) {
    TempInstall install;
    ApplicationSettings& settings = ApplicationSettings::GetInstance();
    EXPECT_TRUE(settings.OpenLogFile(34, "logfiles", "x.txt"));
    EXPECT_TRUE(settings.WriteLogFile(34, 2, "text"));
    EXPECT_TRUE(settings.CloseLogFile(34));
    EXPECT_FALSE(std::filesystem::exists("logfiles/x.txt"));
}

}  // namespace
