// ApplicationSettings: a driver module's one settings object. It finds the product's
// INI file (<InstallPath>bin/vro.ini), reads and writes the logging levels in
// its section "logging", and carries the driver's diagnostic logging.
//
// Every log line names a log type (the transport type 34 in this library) and
// a level mask; it passes when the mask shares a bit with the type's level,
// which is read from the INI file once per process. A line that passes is
// "TICK: %7d: %s - " (milliseconds since the object was made, the type's key
// name) followed by the text. The log-file routines report success and open
// no file; passing lines go to the host library's log files (category = the
// log type, level = the line's mask, the text without the prefix) and to the
// line sink when one is installed (tests).
//
// One instance per module (GetInstance), deleted by ReleaseInstance when the
// module unloads.
//
// THREAD-SAFETY: every member may be called from any thread. The level cache
// is filled without a lock: two threads reading the same type both store the
// same value.
#pragma once

#include <fmt/printf.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace zt {

inline constexpr int kLogTransport = 34;
inline constexpr int kLogFilterScoFromSniffer = 37;
inline constexpr int kMaxLogType = 120;
inline constexpr unsigned kMaxLogMask = 255;
inline constexpr int kMaxSettableLevel = 6;

inline constexpr const char* kLoggingSection = "logging";
inline constexpr const char* kIniFileName = "bin/vro.ini";
inline constexpr const char* kLogFolder = "logfiles";
inline constexpr const char* kDriverLogFile = "vro_zt_usb.txt";
inline constexpr const char* kReservedKey = "Reserved";
inline constexpr const char* kUnknownKey = "Unknown";

class ApplicationSettings {
public:
    static ApplicationSettings& GetInstance();
    // Deletes the settings object (after every driver is gone); the next
    // GetInstance reads the levels again. Called when the module is unloaded.
    static void ReleaseInstance();
    virtual ~ApplicationSettings() = default;

    // The INI key of a log type; "Reserved" for the reserved numbers;
    // "Unknown" (after the message box "Unknown log type: %d") for others.
    static std::string GetLogKeyName(int type);

    // The INI value of the type's key as an integer (0 when missing).
    int GetLogLevel(int type);
    // Writes the level; false with nothing written unless type is 0 to 120 and level 0 to 6.
    bool SetLogLevel(int type, int level);
    // A non-zero integer value; "Reserved" and "Unknown" types give false without reading.
    bool GetLogFlag(int type);
    // Writes "1" or "0"; a "Reserved" type writes nothing and gives true, an "Unknown" one gives false.
    bool SetLogFlag(int type, bool flag);
    // A value is present and starts with a digit; "Reserved"/"Unknown" give false.
    bool HasLogLevel(int type);

    // The log-file routines: true, and no file is touched (the lines go to
    // the host library's files); a test opener may refuse an open.
    bool OpenLogFile(int type, const std::string& folder, const std::string& file);
    bool CloseLogFile(int type);
    // The transport-log writer of the drivers: passes the text through the
    // same level filter as WriteLog and hands it to the sink under the name of
    // the log file the type opened last.
    template <typename... Args>
    bool WriteLogFile(int type, unsigned level, const char* format, const Args&... args) {
        if (!Passes(type, level)) return true;
        Emit(LogFileOf(type), type, level, Format(format, args...));
        return true;
    }

    // ---- routines nothing in the product calls (application_settings_online.cpp)
    // "Online"/"Connection": writes "0" or "1" (others refused), which also
    // sets "EnableEXT" to "0"; reads 1 for "1", 0 for "0", else -1.
    bool SetOnlineConnection(int value);
    int GetOnlineConnection();
    // "Online"/"EnableEXT": 1 for "1", else 0.
    int GetEnableExt();
    // "Online"/"PV": any integer, written only when there is an INI path;
    // reads 0 for "0", 1 for "1", else -1 (also without an INI path).
    bool SetPvSetting(int value);
    int GetPvSetting();
    bool HasPvSetting();
    // "Online"/"tc_report": 0 to 2 (others refused); reads 0, 1 or 2, else -1.
    bool SetTcReport(int value);
    int GetTcReport();
    bool HasTcReport();
    // "Online"/"last_update": "dd-mm-yyyy" ("%2d-%2d-%4d"); the read gives
    // "01-01-2005" when it is missing; false when the text is no date.
    bool SetLastUpdate(int day, int month, int year);
    bool GetLastUpdate(int& day, int& month, int& year);
    // Registry value "checkfrupd" under the product key's "update" key,
    // written as decimal text; reads 1 for "1", 0 for "0", else -1.
    bool SetCheckForUpdates(int value);
    int GetCheckForUpdates();
    // "Logging"/"LogSettingType": 1 to 4 (others refused); reads 1 to 4, else -1.
    bool SetLogSettingType(int value);
    int GetLogSettingType();
    // "logging"/"SendDebugLogsToGUI": "1" or "0"; a non-zero integer reads true.
    bool SetSendDebugLogsToGui(bool on);
    bool GetSendDebugLogsToGui();
    // True when the INI file's last-write time (low 32 bits) differs from the
    // one seen by the previous call; the file is made when it is missing.
    bool IniFileChanged();
    // The defaults: LogSettingType 1, every named type's flag "0", then "1"
    // for the types 1, 2, 5, 6, 14, 17, 22 to 26 and 28; the levels and flags
    // of a few types, and "tc_report" 1 and "PV" 1, only where unset.
    void WriteDefaultSettings();
    // Reads the local time three times; true.
    static bool ReadLocalTime();

    // The level cached for a type (read from the INI file on first use).
    int CachedLevel(int type);
    // True when a line of this mask passes the type's level.
    bool Passes(int type, unsigned mask);
    // Hands on a line of WriteLog or WriteLogFile that passed the filter.
    void Emit(const std::string& file, int type, unsigned mask, const std::string& text);
    // The drivers' default level: written when the INI file has no numeric
    // value for the type, and used for this process even when the write fails.
    void EnsureLogLevel(int type, int level);

    std::string IniPath() const;
    uint32_t StartTick() const { return startTick_.load(); }

    // Tests: receives every line that passes (file name, whole line without line break).
    using LineSink = std::function<void(const std::string& file, const std::string& line)>;
    void SetLineSink(LineSink sink);
    // Tests: decides every OpenLogFile (folder, file name); null: all succeed.
    using LogFileOpener = std::function<bool(const std::string& folder, const std::string& file)>;
    void SetLogFileOpener(LogFileOpener opener);
    // Tests: reads the install path again, empties the level cache, restarts the tick.
    void Reload();

    template <typename... Args>
    static std::string Format(const char* format, const Args&... args) {
        try {
            return fmt::sprintf(format, args...);
        } catch (const std::exception&) {
            return format;
        }
    }

private:
    ApplicationSettings();
    std::string LogFileOf(int type);

    mutable std::mutex mutex_;
    std::string iniPath_;       // guarded by mutex_
    std::string lastLogFile_;   // guarded by mutex_
    LineSink sink_;             // guarded by mutex_
    LogFileOpener opener_;      // guarded by mutex_
    std::atomic<int> levels_[kMaxLogType + 1];
    std::atomic<uint32_t> startTick_{0};
    std::atomic<uint32_t> iniWriteTime_{0};  // IniFileChanged's last value
};

// The drivers' logging call: a line of the type with the level mask.
template <typename... Args>
void WriteLog(int type, unsigned mask, const char* format, const Args&... args) {
    ApplicationSettings& settings = ApplicationSettings::GetInstance();
    if (mask > kMaxLogMask) return;
    if (!settings.OpenLogFile(type, kLogFolder, kDriverLogFile)) return;
    if (!settings.Passes(type, mask)) return;
    settings.Emit(kDriverLogFile, type, mask, ApplicationSettings::Format(format, args...));
}

}  // namespace zt
