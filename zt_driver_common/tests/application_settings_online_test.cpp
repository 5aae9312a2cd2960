// The settings routines nothing in the product calls, each read back from
// the INI file (or the registry file) it writes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/os/profile.h"
#include "zt_driver_common/application_settings.h"
#include "zt_driver_common/tests/temp_install.h"

namespace {

using namespace zt_test;
using zt::ApplicationSettings;

// Checks the online, logging and update settings by calling a setter or a getter and comparing the
// result with the text stored on disk. Each test that touches stored values first builds a
// TempInstall, whose constructor writes the registry file, points the environment at it and
// reloads the shared settings object, so the install must exist before the first settings call.
// Getters show how stored text is interpreted, while IniValue and the direct registry read show
// the raw text, which tells a refused write from a value that is stored but out of range.
ApplicationSettings& Settings() { return ApplicationSettings::GetInstance(); }

std::string IniValue(const TempInstall& install, const char* section, const char* key) {
    return os::GetProfileString(section, key, "<none>", install.root() + "/bin/vro.ini");
}

// EnableEXT starts at 1 so that its change to 0 can only come from the accepted connection write.
TEST(OnlineSettings, ConnectionWritesAlsoTurnEnableExtOff) {
    TempInstall install("[Online]\nEnableEXT=1\n");
    EXPECT_EQ(Settings().GetEnableExt(), 1);
    EXPECT_EQ(Settings().GetOnlineConnection(), -1);  // missing
    EXPECT_FALSE(Settings().SetOnlineConnection(2));
    EXPECT_EQ(Settings().GetEnableExt(), 1);  // a refused write changes nothing
    EXPECT_TRUE(Settings().SetOnlineConnection(1));
    EXPECT_EQ(IniValue(install, "Online", "Connection"), "1");
    EXPECT_EQ(IniValue(install, "Online", "EnableEXT"), "0");
    EXPECT_EQ(Settings().GetOnlineConnection(), 1);
    EXPECT_EQ(Settings().GetEnableExt(), 0);
    EXPECT_TRUE(Settings().SetOnlineConnection(0));
    EXPECT_EQ(Settings().GetOnlineConnection(), 0);
}

TEST(OnlineSettings, ReadsOfEachValueText) {
    struct Row {
        const char* ini;
        int connection;
        int enableExt;
        int pv;
        int tcReport;
        int logSettingType;
        bool debugToGui;
    };
    // An empty text makes TempInstall write no INI file, so the first row covers a missing file.
    // The last row holds text that is present but not accepted: "01" is not taken as connection 1,
    // and PV=2 and tc_report=3 lie just past their ranges. EnableEXT has no -1 result; missing or
    // unknown text reads as 0.
    const Row rows[] = {
        {"", -1, 0, -1, -1, -1, false},
        {"[Online]\nConnection=0\nEnableEXT=0\nPV=0\ntc_report=2\n[Logging]\nLogSettingType=4\n"
         "SendDebugLogsToGUI=7\n",
         0, 0, 0, 2, 4, true},
        {"[Online]\nConnection=01\nEnableEXT=yes\nPV=2\ntc_report=3\n[Logging]\nLogSettingType=0\n"
         "SendDebugLogsToGUI=0\n",
         -1, 0, -1, -1, -1, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.ini);
        TempInstall install(row.ini);
        EXPECT_EQ(Settings().GetOnlineConnection(), row.connection);
        EXPECT_EQ(Settings().GetEnableExt(), row.enableExt);
        EXPECT_EQ(Settings().GetPvSetting(), row.pv);
        EXPECT_EQ(Settings().GetTcReport(), row.tcReport);
        EXPECT_EQ(Settings().GetLogSettingType(), row.logSettingType);
        EXPECT_EQ(Settings().GetSendDebugLogsToGui(), row.debugToGui);
    }
}

TEST(OnlineSettings, WritesKeepTheirRanges) {
    TempInstall install;
    EXPECT_FALSE(Settings().HasPvSetting());
    // The PV setter stores a number that its getter does not accept: -17 is in the file and
    // HasPvSetting sees it, yet GetPvSetting gives -1.
    EXPECT_TRUE(Settings().SetPvSetting(-17));
    EXPECT_TRUE(Settings().HasPvSetting());
    EXPECT_EQ(IniValue(install, "Online", "PV"), "-17");
    EXPECT_EQ(Settings().GetPvSetting(), -1);
    EXPECT_FALSE(Settings().HasTcReport());
    EXPECT_FALSE(Settings().SetTcReport(3));
    EXPECT_FALSE(Settings().SetTcReport(-1));
    // Both refused writes must leave the key absent, not merely unreadable.
    EXPECT_FALSE(Settings().HasTcReport());
    EXPECT_TRUE(Settings().SetTcReport(2));
    EXPECT_EQ(Settings().GetTcReport(), 2);
    EXPECT_FALSE(Settings().SetLogSettingType(0));
    EXPECT_FALSE(Settings().SetLogSettingType(5));
    EXPECT_TRUE(Settings().SetLogSettingType(3));
    EXPECT_EQ(Settings().GetLogSettingType(), 3);
    EXPECT_TRUE(Settings().SetSendDebugLogsToGui(true));
    // The section is spelled in lower case here and as [Logging] in the table of value texts; a
    // lookup must find either.
    EXPECT_EQ(IniValue(install, "logging", "SendDebugLogsToGUI"), "1");
    EXPECT_TRUE(Settings().GetSendDebugLogsToGui());
}

TEST(OnlineSettings, LastUpdateKeepsTheWholeYear) {
    TempInstall install;
    // The zeros are not a valid date, so the default checked below must have been filled in by the
    // call.
    int day = 0, month = 0, year = 0;
    ASSERT_TRUE(Settings().GetLastUpdate(day, month, year));
    EXPECT_EQ(std::make_tuple(day, month, year), std::make_tuple(1, 1, 2005));  // the default
    EXPECT_TRUE(Settings().SetLastUpdate(7, 3, 2026));
    // A one-digit month is stored with a space before it, so the reader has to accept "7- 3-2026"
    // as well as the unpadded 27-12-2031.
    EXPECT_EQ(IniValue(install, "Online", "last_update"), "7- 3-2026");
    ASSERT_TRUE(Settings().GetLastUpdate(day, month, year));
    EXPECT_EQ(std::make_tuple(day, month, year), std::make_tuple(7, 3, 2026));
    EXPECT_TRUE(Settings().SetLastUpdate(27, 12, 2031));
    ASSERT_TRUE(Settings().GetLastUpdate(day, month, year));
    EXPECT_EQ(std::make_tuple(day, month, year), std::make_tuple(27, 12, 2031));
}

TEST(OnlineSettings, CheckForUpdatesLivesInTheRegistry) {
    TempInstall install;
    EXPECT_EQ(Settings().GetCheckForUpdates(), -1);
    EXPECT_TRUE(Settings().SetCheckForUpdates(1));
    EXPECT_EQ(Settings().GetCheckForUpdates(), 1);
    std::string value;
    ASSERT_TRUE(os::RegQueryString("software\\tessarovelind\\bluetooth VRO 4\\update", "checkfrupd", value));
    EXPECT_EQ(value, "1");
    EXPECT_TRUE(Settings().SetCheckForUpdates(0));
    EXPECT_EQ(Settings().GetCheckForUpdates(), 0);
    // Any number is stored, but only 0 and 1 are shown to read back; 12 gives -1, the same result
    // as a missing value.
    EXPECT_TRUE(Settings().SetCheckForUpdates(12));
    EXPECT_EQ(Settings().GetCheckForUpdates(), -1);
    // The install path beside it is untouched.
    EXPECT_EQ(os::InstallPath(), install.root() + "/");
}

TEST(OnlineSettings, IniChangeTestSeesEachNewWriteTime) {
    TempInstall install;
    const std::string ini = install.root() + "/bin/vro.ini";
    ASSERT_FALSE(std::filesystem::exists(ini));
    // This first call sets the time that later calls compare with, so its own result is not
    // checked.
    Settings().IniFileChanged();  // makes the file and takes its time
    EXPECT_TRUE(std::filesystem::exists(ini));
    EXPECT_FALSE(Settings().IniFileChanged());
    // Moving the time five seconds ahead makes the change visible even where file times are
    // coarse, and needs no wait.
    std::filesystem::last_write_time(ini, std::filesystem::last_write_time(ini) + std::chrono::seconds(5));
    EXPECT_TRUE(Settings().IniFileChanged());
    // The call before this one also stored the new time, so one change is reported once.
    EXPECT_FALSE(Settings().IniFileChanged());
}

// PV is given a value beforehand and tc_report is not, which shows that the writer fills in the
// missing one and keeps the other.
TEST(OnlineSettings, DefaultsWriterSetsTheFlagTable) {
    TempInstall install("[Online]\nPV=0\n");
    Settings().WriteDefaultSettings();
    EXPECT_EQ(Settings().GetLogSettingType(), 1);
    for (int type : {1, 2, 5, 6, 14, 17, 22, 23, 24, 25, 26, 28}) {
        EXPECT_TRUE(Settings().GetLogFlag(type)) << type;
    }
    // Every other named type is "0", the levels included: the first loop
    // gave them a value, so the level and flag steps for unset types skip.
    for (int type : {3, 31, 32, 34, 35, 36, 37, 38, 39, 50, 120}) {
        EXPECT_EQ(IniValue(install, "logging", ApplicationSettings::GetLogKeyName(type).c_str()), "0") << type;
    }
    EXPECT_EQ(IniValue(install, "logging", "Reserved"), "<none>");
    EXPECT_EQ(Settings().GetTcReport(), 1);
    EXPECT_EQ(Settings().GetPvSetting(), 0);  // had a value: kept
}

TEST(OnlineSettings, LocalTimeReadIsTrue) { EXPECT_TRUE(ApplicationSettings::ReadLocalTime()); }

}  // namespace
