// The settings object and its log-type key table.
#include "zt_driver_common/application_settings.h"

#include <array>
#include <atomic>
#include <mutex>

#include "platform/common/log_handler.h"
#include "platform/os/clock.h"
#include "platform/os/message_box.h"
#include "platform/os/profile.h"
#include "zt_driver_common/module_instance.h"

namespace zt {
namespace {

// Ties a log type number to its key in the INI section; the same key names the type in the lines
// given to the sink.
struct KeyRow {
    int type;
    const char* key;
};

// The named log types; every other number from 1 to 120 is reserved.
constexpr KeyRow kKeys[] = {
    {1, "Log_StartTestCase"},    {2, "Log_TestCaseEnded"},       {3, "Log_StartDefault"},
    {4, "Log_DefaultEnded"},     {5, "Log_FinalVerdict"},        {6, "Log_PreliminaryVerdict"},
    {7, "Log_Timeout"},          {8, "Log_Assignment"},          {9, "Log_StartTimer"},
    {10, "Log_StopTimer"},       {11, "Log_CancelTimer"},        {12, "Log_ReadTimer"},
    {13, "Log_Attach"},          {14, "Log_ImplicitSend"},       {15, "Log_Goto"},
    {16, "Log_TimedOutTimer"},   {17, "Log_Error"},              {18, "Log_Create"},
    {19, "Log_Done"},            {20, "Log_Activate"},           {21, "Log_Message"},
    {22, "Log_LineMatched"},     {23, "Log_LineNotMatched"},     {24, "Log_SendEvent"},
    {25, "Log_ReceiveEvent"},    {26, "Log_OtherwiseEvent"},     {27, "Log_ReceivedOnPco"},
    {28, "Log_MatchFailed"},     {29, "Log_Test_System_Sniffer"}, {30, "Log_Tci_Port_Sniffer"},
    {31, "Log_coordination_message"}, {32, "Log_api_calls"},     {33, "Log_encry"},
    {34, "Log_transport"},       {35, "Log_ets"},                {36, "Log_voviz_stack"},
    {37, "Log_filter_sco_from_sniffer"}, {38, "Log_converter"},  {39, "Log_vro_dbg"},
    {40, "Log_gui"},             {41, "Log_mmi"},                {42, "Log_launcher"},
    {43, "Log_rpg"},             {50, "Log_serial"},             {51, "Log_usb"},
    {60, "Log_error_handler"},   {61, "Log_ets_settings"},       {62, "Log_gui_comm"},
    {63, "Log_pco"},             {64, "Log_rte_engine"},         {65, "Log_stack"},
    {66, "Log_tso"},             {67, "Log_wrapper"},            {70, "Log_hci"},
    {71, "Log_l2cap"},           {72, "Log_sm"},                 {73, "Log_gap"},
    {74, "Log_sdp"},             {75, "Log_bnep"},               {76, "Log_avctp"},
    {77, "Log_avdtp"},           {78, "Log_gatt"},               {79, "Log_gavdp"},
    {80, "Log_goep"},            {81, "Log_mcap"},               {100, "Log_a2dp"},
    {101, "Log_a2mp"},           {102, "Log_avrcp"},             {103, "Log_bip"},
    {104, "Log_bpp"},            {105, "Log_did"},               {106, "Log_dun"},
    {107, "Log_ftp"},            {108, "Log_hcrp"},              {109, "Log_hdp"},
    {110, "Log_hfp15"},          {111, "Log_hid"},               {112, "Log_hsp"},
    {113, "Log_iopt"},           {114, "Log_map"},               {115, "Log_opp"},
    {116, "Log_pan"},            {117, "Log_pbap"},              {118, "Log_sap"},
    {119, "Log_sync"},           {120, "Log_vdp"},
};

// Compares by content with the two placeholder names GetLogKeyName can return, so a row in kKeys
// must not use either of them as its key.
bool IsNamed(const std::string& key) { return key != kReservedKey && key != kUnknownKey; }

}  // namespace

namespace {
ModuleInstance<ApplicationSettings> g_instance;
}  // namespace

ApplicationSettings& ApplicationSettings::GetInstance() {
    // The constructor is private; the lambda may call it because it stands inside a member
    // function.
    return g_instance.Get([] { return new ApplicationSettings; });
}

// References obtained earlier from GetInstance dangle after this, so callers must not keep them
// across a release.
void ApplicationSettings::ReleaseInstance() { g_instance.Release(); }

ApplicationSettings::ApplicationSettings() {
    // A level of -1 marks a slot not read yet; CachedLevel goes to the INI file only for a
    // negative slot.
    for (auto& level : levels_) level.store(-1);
    Reload();
}

void ApplicationSettings::Reload() {
    std::string path = os::InstallPath();
    {
        std::lock_guard lock(mutex_);
        // The file name is appended without a separator, so the install path has to end in one. An
        // empty install path leaves the INI path empty instead of making it relative.
        iniPath_ = path.empty() ? std::string() : path + kIniFileName;
    }
    // The cache is emptied after the new path is in place. In the other order, a concurrent
    // CachedLevel could refill a slot from the old file and keep that level.
    for (auto& level : levels_) level.store(-1);
    startTick_.store(os::clock::TickCount());
}

std::string ApplicationSettings::IniPath() const {
    std::lock_guard lock(mutex_);
    return iniPath_;
}

std::string ApplicationSettings::GetLogKeyName(int type) {
    // Named rows are tried first, then the range decides: 34 gives "Log_transport", 44 has no row
    // and gives "Reserved", and 0 or 121 brings up the message box and gives "Unknown".
    for (const KeyRow& row : kKeys) {
        if (row.type == type) return row.key;
    }
    if (type >= 1 && type <= kMaxLogType) return kReservedKey;
    os::MessageBox(Format("Unknown log type: %d", type), "", os::kMbOk);
    return kUnknownKey;
}

int ApplicationSettings::GetLogLevel(int type) {
    return os::GetPrivateProfileInt(kLoggingSection, GetLogKeyName(type), 0, IniPath());
}

bool ApplicationSettings::SetLogLevel(int type, int level) {
    if (type < 0 || type > kMaxLogType || level < 0 || level > kMaxSettableLevel) return false;
    // Only the file changes here. A level already in the cache stays in force until Reload empties
    // it.
    return os::WritePrivateProfileString(kLoggingSection, GetLogKeyName(type), std::to_string(level), IniPath());
}

bool ApplicationSettings::GetLogFlag(int type) {
    std::string key = GetLogKeyName(type);
    if (!IsNamed(key)) return false;
    return os::GetPrivateProfileInt(kLoggingSection, key, 0, IniPath()) != 0;
}

bool ApplicationSettings::SetLogFlag(int type, bool flag) {
    std::string key = GetLogKeyName(type);
    if (key == kReservedKey) return true;
    if (key == kUnknownKey) return false;
    return os::WritePrivateProfileString(kLoggingSection, key, flag ? "1" : "0", IniPath());
}

bool ApplicationSettings::HasLogLevel(int type) {
    std::string key = GetLogKeyName(type);
    if (!IsNamed(key)) return false;
    std::string value = os::GetProfileString(kLoggingSection, key, "", IniPath());
    // The value is read as text because the integer read gives 0 both for a missing key and for a
    // written 0. Here "0" counts as present, while an empty value or "-1" does not.
    return !value.empty() && value[0] >= '0' && value[0] <= '9';
}

bool ApplicationSettings::OpenLogFile(int /*type*/, const std::string& folder, const std::string& file) {
    LogFileOpener opener;
    {
        std::lock_guard lock(mutex_);
        // The opener is copied under the lock and called outside it. The mutex is not recursive,
        // so an opener that called back into a locking member would otherwise deadlock.
        opener = opener_;
    }
    // A refused open leaves the last file name as it was, and WriteLog then drops its line. With
    // no opener installed, every open succeeds.
    if (opener && !opener(folder, file)) return false;
    std::lock_guard lock(mutex_);
    lastLogFile_ = file;
    return true;
}

void ApplicationSettings::SetLogFileOpener(LogFileOpener opener) {
    std::lock_guard lock(mutex_);
    opener_ = std::move(opener);
}

bool ApplicationSettings::CloseLogFile(int /*type*/) { return true; }

std::string ApplicationSettings::LogFileOf(int /*type*/) {
    std::lock_guard lock(mutex_);
    // One name is kept for all types, so this is the file opened last by whichever type did so.
    return lastLogFile_;
}

int ApplicationSettings::CachedLevel(int type) {
    // Only the types of the key table have a cache slot; others have level 0.
    if (type < 1 || type > kMaxLogType) return 0;
    int level = levels_[type].load();
    // A missing key reads as 0 and is cached as 0, so its file lookup is not repeated. Should the
    // file hold a negative level, the slot stays negative and each call reads the file again.
    if (level < 0) {
        level = GetLogLevel(type);
        levels_[type].store(level);
    }
    return level;
}

bool ApplicationSettings::Passes(int type, unsigned mask) {
    if (mask > kMaxLogMask) return false;
    int level = CachedLevel(type);
    // A level of 0 or below, or above 255, blocks all lines of the type.
    if (level <= 0 || level > static_cast<int>(kMaxLogMask)) return false;
    // The level is a set of bits, not a threshold: level 6 (binary 110) passes masks 2 and 4 but
    // drops mask 1. A mask of 0 never passes.
    return (static_cast<unsigned>(level) & mask & 0xFFu) != 0;
}

// Does no filtering of its own, so callers must have asked Passes first. The host library gets the
// bare text; only the sink's line carries the prefix.
void ApplicationSettings::Emit(const std::string& file, int type, unsigned mask, const std::string& text) {
    // The host library's log files take the line in the type's category at
    // the line's level; it adds its own time stamp.
    LogHandlerInterface::GetInstance("")->WriteLine(type, static_cast<int>(mask), text);
    LineSink sink;
    {
        std::lock_guard lock(mutex_);
        sink = sink_;
    }
    if (!sink) return;
    int ticks = static_cast<int>(os::clock::TickCount() - startTick_.load());
    // The text is appended after formatting, so percent signs in it are not taken as conversions.
    // For type 34 after 1500 ms the prefix is "TICK:    1500: Log_transport - ".
    std::string line = Format("TICK: %7d: %s - ", ticks, GetLogKeyName(type)) + text;
    sink(file, line);
}

void ApplicationSettings::EnsureLogLevel(int type, int level) {
    // A numeric value in the file wins over the default, even "0", so a type switched off there
    // stays off.
    if (HasLogLevel(type)) return;
    SetLogLevel(type, level);
    // The written level holds for this process even where the INI file
    // cannot take it (no install folder, a read-only one).
    // A level cached before (read as missing) gives way to it too.
    if (type >= 1 && type <= kMaxLogType) levels_[type].store(level);
}

void ApplicationSettings::SetLineSink(LineSink sink) {
    std::lock_guard lock(mutex_);
    // An Emit that copied the old sink just before this may still call it after this returns, so
    // whatever the old sink refers to must outlive such a call.
    sink_ = std::move(sink);
}

}  // namespace zt
