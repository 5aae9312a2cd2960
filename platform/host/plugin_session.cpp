#include "platform/host/plugin_session.h"

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/common/host_callbacks.h"
#include "platform/os/message_box.h"
#include "platform/ui/dialog_front.h"
#include "platform/ui/terminal_front.h"

namespace host {

// The 23 exports of the plug-in.
struct PluginSession::Bound {
    plugin::ExportSetCallbackFn setCallback = nullptr;
    plugin::ExportInitiateEtsFn initiateEts = nullptr;
    plugin::ExportReloadEtsFn reloadEts = nullptr;
    plugin::ExportReinitEtsFn reinitEts = nullptr;
    plugin::ExportGetTestTreeFn getTestTree = nullptr;
    plugin::ExportStartTestCaseFn startTestCase = nullptr;
    plugin::ExportSetTSParameterFn setTSParameter = nullptr;
    plugin::ExportStopTestCaseFn stopTestCase = nullptr;
    plugin::ExportOnSettingsFn onSettings = nullptr;
    plugin::ExportSetPostLoggingFn setPostLogging = nullptr;
    plugin::ExportSetMscLoggingFn setMscLogging = nullptr;
    plugin::ExportInitStackFn initStack = nullptr;
    plugin::ExportExitStackFn exitStack = nullptr;
    plugin::ExportStartDeviceSearchFn startDeviceSearch = nullptr;
    plugin::ExportStartDeviceSearchExFn startDeviceSearchEx = nullptr;
    plugin::ExportGetDeviceSearchCacheFn getDeviceSearchCache = nullptr;
    plugin::ExportStopDeviceSearchFn stopDeviceSearch = nullptr;
    plugin::EtsInitiateEtsFn etsInitiateEts = nullptr;
    plugin::LoadTestCaseInformationFn loadTestCaseInformation = nullptr;
    plugin::CleanAtExitFn cleanAtExit = nullptr;
    plugin::ExportInitiateEtsExFn initiateEtsEx = nullptr;
    plugin::ExportStartTestCaseExFn startTestCaseEx = nullptr;
    plugin::ExportTestCaseFinishedFn testCaseFinished = nullptr;
};

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitTimeOut = 3;
constexpr int kAskAttempts = 3;
constexpr auto kStopGrace = std::chrono::seconds(10);

// ---- callback trampolines: the context is the session --------------------------

PluginSession* SessionOf(void* context) { return static_cast<PluginSession*>(context); }
void VerdictCallback(void* context, const char* verdict) { SessionOf(context)->OnVerdict(verdict); }
bool OutputCallback(void* context, const char* line) { return SessionOf(context)->OnOutputLine(line); }
void LogCallback(void* context, int category, int level, const char* text) {
    SessionOf(context)->OnLog(category, level, text);
}
const char* PromptCallback(void* context, const char* text, uint32_t style) {
    return SessionOf(context)->OnPrompt(text, style);
}
void DeviceCallback(void* context, const char* address, const char* name, uint32_t deviceType) {
    SessionOf(context)->OnDeviceFound(address, name, deviceType);
}
void SearchDoneCallback(void* context, bool completed) { SessionOf(context)->OnDeviceSearchDone(completed); }

std::string Text(const char* text) { return text == nullptr ? std::string() : std::string(text); }

// The prompt text without its implicit-send codes ("{...}").
std::string WithoutCodes(const std::string& text) {
    std::string out;
    bool skipping = false;
    for (char c : text) {
        if (skipping) {
            if (c == '}') skipping = false;
        } else if (c == '{') {
            skipping = true;
        } else {
            out += c;
        }
    }
    return out;
}

struct Button {
    int id;
    const char* name;  // also the answer text
    bool answers;      // false: the prompt counts as cancelled
};

std::vector<Button> ButtonsOf(uint32_t style) {
    const Button ok{os::kIdOk, "OK", true}, cancel{os::kIdCancel, "Cancel", false};
    const Button yes{os::kIdYes, "Yes", true}, no{os::kIdNo, "No", false};
    const Button abort{os::kIdAbort, "Abort", false}, retry{os::kIdRetry, "Retry", true};
    const Button ignore{os::kIdIgnore, "Ignore", true};
    switch (style & os::kMbTypeMask) {
        case os::kMbOkCancel: return {ok, cancel};
        case os::kMbAbortRetryIgnore: return {abort, retry, ignore};
        case os::kMbYesNoCancel: return {yes, no, cancel};
        case os::kMbYesNo: return {yes, no};
        case os::kMbRetryCancel: return {retry, cancel};
        default: return {ok};
    }
}

bool IsEditBox(uint32_t style) { return (style & os::kMbTaskModal) != 0; }

}  // namespace

PluginSession::PluginSession(const Options& options) : options_(options) {}

PluginSession::~PluginSession() {
    if (module_ != nullptr) os::FreeLibrary(module_);
}

void PluginSession::Print(const std::string& line) {
    std::lock_guard<std::mutex> guard(lock_);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// ---- load and start ----------------------------------------------------------------------

bool PluginSession::Load(const std::string& path, std::string* error) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        *error = "no such file";
        return false;
    }
    module_ = os::LoadLibrary(path);
    if (module_ == nullptr) {
        *error = os::LastLoadError();
        if (error->empty()) *error = "the module did not load";
        return false;
    }
    auto bound = std::make_unique<Bound>();
    std::string missing;
    auto bind = [&](auto& slot, const char* name) {
        slot = os::GetProc<std::remove_reference_t<decltype(slot)>>(module_, name);
        if (slot == nullptr && missing.empty()) missing = name;
    };
    bind(bound->setCallback, "ExportSetCallback");
    bind(bound->initiateEts, "ExportInitiateEts");
    bind(bound->reloadEts, "ExportReloadEts");
    bind(bound->reinitEts, "ExportReinitEts");
    bind(bound->getTestTree, "ExportGetTestTree");
    bind(bound->startTestCase, "ExportStartTestCase");
    bind(bound->setTSParameter, "ExportSetTSParameter");
    bind(bound->stopTestCase, "ExportStopTestCase");
    bind(bound->onSettings, "ExportOnSettings");
    bind(bound->setPostLogging, "ExportSetPostLogging");
    bind(bound->setMscLogging, "ExportSetMscLogging");
    bind(bound->initStack, "ExportInitStack");
    bind(bound->exitStack, "ExportExitStack");
    bind(bound->startDeviceSearch, "ExportStartDeviceSearch");
    bind(bound->startDeviceSearchEx, "ExportStartDeviceSearchEx");
    bind(bound->getDeviceSearchCache, "ExportGetDeviceSearchCache");
    bind(bound->stopDeviceSearch, "ExportStopDeviceSearch");
    bind(bound->etsInitiateEts, plugin::kEtsInitiateEtsSymbol);
    bind(bound->loadTestCaseInformation, plugin::kLoadTestCaseInformationSymbol);
    bind(bound->cleanAtExit, plugin::kCleanAtExitSymbol);
    bind(bound->initiateEtsEx, plugin::kExportInitiateEtsExSymbol);
    bind(bound->startTestCaseEx, plugin::kExportStartTestCaseExSymbol);
    bind(bound->testCaseFinished, plugin::kExportTestCaseFinishedSymbol);
    if (!missing.empty()) {
        *error = "not a test-suite plug-in (no export " + missing + ")";
        return false;
    }
    exports_ = std::move(bound);
    return true;
}

bool PluginSession::Start(const std::string& key, const std::string& projectPath, const std::string& userDll) {
    key_ = key;
    HostCallbacks callbacks;
    callbacks.flags = kHostAnswersPrompts;
    callbacks.context = this;
    callbacks.sendFinalVerdict = VerdictCallback;
    callbacks.sendOutputLine = OutputCallback;
    callbacks.writeLog = LogCallback;
    callbacks.autoImplicitSend = PromptCallback;
    callbacks.deviceFound = DeviceCallback;
    callbacks.deviceSearchDone = SearchDoneCallback;
    const HostCallbackValues v = callbacks.ToValues();
    exports_->setCallback(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11], v[12], v[13],
                          v[14], v[15], v[16], v[17], v[18], v[19], v[20], v[21], v[22], v[23], v[24], key_);
    return exports_->initiateEts(projectPath, userDll, key_);
}

// ---- commands ----------------------------------------------------------------------------

int PluginSession::Tree() {
    const std::vector<char> tree = exports_->getTestTree(key_);
    std::string text(tree.begin(), tree.end());
    if (!text.empty() && text.back() == '\n') text.pop_back();
    Print(text);
    return kExitOk;
}

int PluginSession::Set(const std::string& name, const std::string& type, const std::string& value) {
    if (!exports_->setTSParameter(name, type, value, key_)) {
        Print("vro-host: the parameter " + name + " was not stored");
        return kExitFailed;
    }
    return kExitOk;
}

int PluginSession::SetFromFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        Print("vro-host: cannot open the parameter file " + path);
        return kExitUsage;
    }
    LineReader reader(fd);
    int result = kExitOk;
    while (result == kExitOk) {
        bool tooLong = false;
        std::optional<std::string> line = reader.Next(&tooLong);
        const std::string where = path + ":" + std::to_string(reader.lineNumber());
        if (tooLong) {
            Print("vro-host: " + where + ": line too long");
            result = kExitUsage;
            break;
        }
        if (!line) break;
        // name type value (the value is the rest of the line, and may be empty)
        std::size_t p = line->find_first_not_of(" \t");
        if (p == std::string::npos || (*line)[p] == '#') continue;
        const std::size_t nameEnd = line->find_first_of(" \t", p);
        const std::size_t typeStart = nameEnd == std::string::npos ? nameEnd : line->find_first_not_of(" \t", nameEnd);
        if (typeStart == std::string::npos) {
            Print("vro-host: " + where + ": expected \"name type value\"");
            result = kExitUsage;
            break;
        }
        const std::size_t typeEnd = line->find_first_of(" \t", typeStart);
        std::string value;
        if (typeEnd != std::string::npos) {
            const std::size_t valueStart = line->find_first_not_of(" \t", typeEnd);
            if (valueStart != std::string::npos) value = line->substr(valueStart);
            while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.pop_back();
        }
        result = Set(line->substr(p, nameEnd - p), line->substr(typeStart, typeEnd - typeStart), value);
    }
    ::close(fd);
    return result;
}

int PluginSession::Run(const std::string& name) {
    std::size_t seen = 0;
    {
        std::lock_guard<std::mutex> guard(lock_);
        seen = verdicts_.size();
    }
    const bool started = options_.maximumLogging ? exports_->startTestCaseEx(name, true, key_)
                                                 : exports_->startTestCase(name, key_);
    if (!started) {
        Print("vro-host: the test case " + name + " could not be started");
        return kExitFailed;
    }
    std::unique_lock<std::mutex> lock(lock_);
    auto arrived = [&] { return verdicts_.size() > seen; };
    bool got = changed_.wait_for(lock, std::chrono::seconds(options_.timeoutSeconds), arrived);
    if (!got) {
        lock.unlock();
        Print("vro-host: no verdict within " + std::to_string(options_.timeoutSeconds) + " s; stopping the test case");
        exports_->stopTestCase(key_);
        lock.lock();
        got = changed_.wait_for(lock, kStopGrace, arrived);
        if (!got) return kExitTimeOut;
    }
    const std::string verdict = verdicts_[seen];
    lock.unlock();
    Print("Verdict: " + verdict);
    exports_->testCaseFinished(name, key_);
    return kExitOk;
}

int PluginSession::Search(const std::string& filter, const std::string& mask) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        devices_.clear();
        searchDone_ = false;
    }
    if (!exports_->startDeviceSearch(filter, mask, key_)) {
        Print("vro-host: the device search could not be started");
        return kExitFailed;
    }
    std::unique_lock<std::mutex> lock(lock_);
    const bool done =
        changed_.wait_for(lock, std::chrono::seconds(options_.searchSeconds), [&] { return searchDone_; });
    const std::size_t count = devices_.size();
    lock.unlock();
    if (!done) exports_->stopDeviceSearch(key_);
    Print("Device search " + std::string(done ? "done" : "stopped") + ": " + std::to_string(count) + " device(s)");
    return kExitOk;
}

int PluginSession::Stop() {
    exports_->stopTestCase(key_);
    Print("Stop requested.");
    return kExitOk;
}

int PluginSession::Settings() {
    std::shared_ptr<ui::DialogFront> previous = ui::SetDialogFront(std::make_shared<ui::TerminalFront>());
    const int result = exports_->onSettings(nullptr, nullptr, key_);
    ui::SetDialogFront(previous);
    Print(result == os::kIdOk ? "Settings: saved" : "Settings: cancelled");
    return kExitOk;
}

// ---- callbacks ---------------------------------------------------------------------------

void PluginSession::OnVerdict(const char* verdict) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        verdicts_.push_back(Text(verdict));
    }
    changed_.notify_all();
}

bool PluginSession::OnOutputLine(const char* line) {
    Print("Output: " + Text(line));
    return true;
}

void PluginSession::OnLog(int category, int level, const char* text) {
    if ((static_cast<uint32_t>(level) & options_.logLevels) == 0) return;
    std::string line = Text(text);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    Print("[" + std::to_string(category) + ":" + std::to_string(level) + "] " + line);
}

const char* PluginSession::OnPrompt(const char* text, uint32_t style) {
    // The plug-in copies the answer before this thread asks again.
    thread_local std::string answer;
    std::optional<std::string> reply;
    switch (options_.answer.kind) {
        case AnswerPolicy::Kind::kOk: reply = IsEditBox(style) ? "" : ButtonsOf(style).front().name; break;
        case AnswerPolicy::Kind::kCancel: break;
        case AnswerPolicy::Kind::kText: reply = options_.answer.text; break;
        case AnswerPolicy::Kind::kAsk: reply = AskOperator(Text(text), style); break;
    }
    Print("Prompt: " + WithoutCodes(Text(text)) + " -> " + (reply ? "\"" + *reply + "\"" : "Cancel"));
    if (!reply) return nullptr;
    answer = *reply;
    return answer.c_str();
}

std::optional<std::string> PluginSession::AskOperator(const std::string& text, uint32_t style) {
    std::lock_guard<std::mutex> prompt(promptLock_);
    const std::vector<Button> buttons = ButtonsOf(style);
    std::string choices;
    for (const Button& button : buttons) choices += (choices.empty() ? "" : "/") + std::string(button.name);
    for (int attempt = 0; attempt < kAskAttempts; ++attempt) {
        Print("Operator prompt: " + WithoutCodes(text));
        Print(IsEditBox(style) ? "Type the answer (end of input: Cancel):" : "Answer " + choices + ":");
        bool tooLong = false;
        std::optional<std::string> line = input_.Next(&tooLong);
        if (tooLong) {
            Print("vro-host: answer too long");
            continue;
        }
        if (!line) return std::nullopt;  // end of input: Cancel
        if (IsEditBox(style)) return *line;
        if (line->empty()) return buttons.front().answers ? std::optional<std::string>(buttons.front().name)
                                                           : std::nullopt;
        for (const Button& button : buttons) {
            const std::string name = button.name;
            if (strcasecmp(line->c_str(), name.c_str()) == 0 ||
                (line->size() == 1 && tolower((*line)[0]) == tolower(name[0]))) {
                return button.answers ? std::optional<std::string>(name) : std::nullopt;
            }
        }
        Print("vro-host: answer one of " + choices);
    }
    return std::nullopt;
}

void PluginSession::OnDeviceFound(const char* address, const char* name, uint32_t /*deviceType*/) {
    // A device that gave no name is listed by its address alone.
    const std::string line = Text(name).empty() ? Text(address) : Text(address) + " " + Text(name);
    {
        std::lock_guard<std::mutex> guard(lock_);
        devices_.push_back(line);
    }
    Print(line);
}

void PluginSession::OnDeviceSearchDone(bool /*completed*/) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        searchDone_ = true;
    }
    changed_.notify_all();
}

}  // namespace host
