// The settings routines nothing in the product calls: the "Online" values,
// the update check, the log-setting type, the INI change test, the defaults
// writer and the local-time read.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "platform/os/library.h"
#include "platform/os/profile.h"
#include "zt_driver_common/application_settings.h"

namespace zt {
namespace {

constexpr const char* kOnline = "Online";
constexpr const char* kLoggingUpper = "Logging";
// Passed as the default when a key is read. SmallNumber turns it into -1 because it is longer than
// one character, and the Has... tests compare against it, so a key that really stores this text
// also counts as absent.
constexpr const char* kNone = "none";
constexpr const char* kUpdateKey = "\\update";
constexpr const char* kCheckForUpdates = "checkfrupd";

// The types whose flag the defaults writer sets to "1".
constexpr int kDefaultOnTypes[] = {1, 2, 5, 6, 14, 17, 22, 23, 24, 25, 26, 28};
// Levels 0 and flags "1" written only where the type has no numeric value.
constexpr int kDefaultZeroLevelTypes[] = {36, 32, 34, 35, 38, 39};
constexpr int kDefaultFlagTypes[] = {31, 37};

// The registry stand-in's file: KV_REGISTRY_FILE, or registry.ini beside the
// platform layer (the rule the platform layer reads it by).
std::string RegistryFile() {
    const char* file = std::getenv("KV_REGISTRY_FILE");
    // A variable set to an empty string counts as unset.
    if (file != nullptr && *file != '\0') return file;
    // The address of os::InstallPath only identifies the module to look up. The file name is
    // appended as is, so the folder text has to end with its separator.
    return os::ModuleFolderOf(reinterpret_cast<const void*>(&os::InstallPath)) + "registry.ini";
}

// 0 for "0", 1 for "1", ... up to last; else -1.
int SmallNumber(const std::string& text, int last) {
    // Exactly one digit is accepted, so last must lie in 0 to 9. With last = 2, "2" gives 2, while
    // "3", "02", "-1" and an empty text give -1.
    if (text.size() != 1 || text[0] < '0' || text[0] > '0' + last) return -1;
    return text[0] - '0';
}

}  // namespace

bool ApplicationSettings::SetOnlineConnection(int value) {
    if (value != 0 && value != 1) return false;
    const std::string ini = IniPath();
    bool written = os::WritePrivateProfileString(kOnline, "Connection", std::to_string(value), ini);
    // The write stands before && so that it runs even when the first one failed. Each accepted
    // value also resets EnableEXT to 0.
    return os::WritePrivateProfileString(kOnline, "EnableEXT", "0", ini) && written;
}

int ApplicationSettings::GetOnlineConnection() {
    return SmallNumber(os::GetProfileString(kOnline, "Connection", kNone, IniPath()), 1);
}

int ApplicationSettings::GetEnableExt() {
    return os::GetProfileString(kOnline, "EnableEXT", "0", IniPath()) == "1" ? 1 : 0;
}

bool ApplicationSettings::SetPvSetting(int value) {
    const std::string ini = IniPath();
    if (ini.empty()) return false;
    return os::WritePrivateProfileString(kOnline, "PV", std::to_string(value), ini);
}

int ApplicationSettings::GetPvSetting() {
    const std::string ini = IniPath();
    if (ini.empty()) return -1;
    return SmallNumber(os::GetProfileString(kOnline, "PV", kNone, ini), 1);
}

// True for any other stored text, including one that GetPvSetting reports as -1.
bool ApplicationSettings::HasPvSetting() { return os::GetProfileString(kOnline, "PV", kNone, IniPath()) != kNone; }

bool ApplicationSettings::SetTcReport(int value) {
    if (value < 0 || value > 2) return false;
    return os::WritePrivateProfileString(kOnline, "tc_report", std::to_string(value), IniPath());
}

int ApplicationSettings::GetTcReport() {
    return SmallNumber(os::GetProfileString(kOnline, "tc_report", kNone, IniPath()), 2);
}

bool ApplicationSettings::HasTcReport() {
    return os::GetProfileString(kOnline, "tc_report", kNone, IniPath()) != kNone;
}

bool ApplicationSettings::SetLastUpdate(int day, int month, int year) {
    // The whole date is written; a 10-character buffer would cut the last
    // digit of the year off.
    char text[64];
    // Short numbers are padded with blanks, not zeros: 5, 3, 2024 becomes " 5- 3-2024". That is 10
    // characters plus the terminator.
    std::snprintf(text, sizeof text, "%2d-%2d-%4d", day, month, year);
    return os::WritePrivateProfileString(kOnline, "last_update", text, IniPath());
}

bool ApplicationSettings::GetLastUpdate(int& day, int& month, int& year) {
    // With no stored date the default is parsed, so the call succeeds with 1, 1, 2005.
    const std::string text = os::GetProfileString(kOnline, "last_update", "01-01-2005", IniPath());
    // %d skips leading blanks, so the padded form reads back. Text that stops matching partway
    // returns false but may already have changed day or month.
    return std::sscanf(text.c_str(), "%d-%d-%d", &day, &month, &year) == 3;
}

bool ApplicationSettings::SetCheckForUpdates(int value) {
    // The section name carries the HKLM prefix here, while GetCheckForUpdates passes the key to
    // RegQueryString without it.
    return os::WritePrivateProfileString(std::string("HKLM\\") + os::kProductRegistryKey + kUpdateKey,
                                         kCheckForUpdates, std::to_string(value), RegistryFile());
}

int ApplicationSettings::GetCheckForUpdates() {
    std::string value;
    if (!os::RegQueryString(std::string(os::kProductRegistryKey) + kUpdateKey, kCheckForUpdates, value)) return -1;
    return SmallNumber(value, 1);
}

bool ApplicationSettings::SetLogSettingType(int value) {
    if (value < 1 || value > 4) return false;
    return os::WritePrivateProfileString(kLoggingUpper, "LogSettingType", std::to_string(value), IniPath());
}

int ApplicationSettings::GetLogSettingType() {
    int value = SmallNumber(os::GetProfileString(kLoggingUpper, "LogSettingType", "-1", IniPath()), 4);
    // SmallNumber also lets "0" through, which is below the valid range 1 to 4, so it becomes -1
    // like a missing key.
    return value >= 1 ? value : -1;
}

bool ApplicationSettings::SetSendDebugLogsToGui(bool on) {
    return os::WritePrivateProfileString(kLoggingSection, "SendDebugLogsToGUI", on ? "1" : "0", IniPath());
}

bool ApplicationSettings::GetSendDebugLogsToGui() {
    return os::GetPrivateProfileInt(kLoggingSection, "SendDebugLogsToGUI", 0, IniPath()) != 0;
}

bool ApplicationSettings::IniFileChanged() {
    const std::string ini = IniPath();
    // O_CREAT makes a missing file, empty and private to its owner, so there is a time to read.
    // Existing content is not truncated.
    int fd = ::open(ini.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    struct stat info {};
    const bool known = ::fstat(fd, &info) == 0;
    ::close(fd);
    if (!known) return false;
    // The last-write time in 100-ns units, as the product's file times count.
    const uint64_t ticks = static_cast<uint64_t>(info.st_mtim.tv_sec) * 10000000u +
                           static_cast<uint64_t>(info.st_mtim.tv_nsec) / 100u;
    const uint32_t low = static_cast<uint32_t>(ticks);
    // The exchange stores the new time and returns the old one in one atomic step, so concurrent
    // callers do not both report the same change. The test is for difference, not for later,
    // because the low 32 bits wrap about every 429 seconds.
    return iniWriteTime_.exchange(low) != low;
}

void ApplicationSettings::WriteDefaultSettings() {
    SetLogSettingType(1);
    // Clears the flags first, overwriting stored ones. The loop over kDefaultOnTypes must follow,
    // or its flags would be cleared again.
    for (int type = 1; type <= kMaxLogType; ++type) {
        const std::string key = GetLogKeyName(type);
        if (key != kReservedKey) SetLogFlag(type, false);
    }
    for (int type : kDefaultOnTypes) SetLogFlag(type, true);
    for (int type : kDefaultZeroLevelTypes) {
        if (!HasLogLevel(type)) SetLogLevel(type, 0);
    }
    for (int type : kDefaultFlagTypes) {
        if (!HasLogLevel(type)) SetLogFlag(type, true);
    }
    // Unlike the log flags above, a stored value is kept here.
    if (!HasTcReport()) SetTcReport(1);
    if (!HasPvSetting()) SetPvSetting(1);
}

bool ApplicationSettings::ReadLocalTime() {
    for (int i = 0; i < 3; ++i) {
        std::time_t now = std::time(nullptr);
        std::tm local{};
        ::localtime_r(&now, &local);
    }
    return true;
}

}  // namespace zt
