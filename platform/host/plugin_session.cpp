/*
 * Drives a test-suite plug-in from the command line: it loads the module, binds its exports, hands
 * it callbacks and carries out commands through them. Load must succeed and Start must follow
 * before a command is used. Results come back through the callbacks, which store verdicts, devices
 * and failure flags under lock_ and wake the waiting command through changed_. Print and Warn take
 * lock_ too, so it must be free when they or the plug-in's exports are called. Prompts and message
 * boxes that offer a choice share one answer path, which can be cancelled for good.
 */
#include "platform/host/plugin_session.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <strings.h>
#include <unistd.h>

#include "platform/common/host_callbacks.h"
#include "platform/host/terminal_text.h"
#include "platform/host/exit_codes.h"
#include "platform/host/host_files.h"
#include "platform/host/project_folder.h"
#include "platform/host/transport_choice_front.h"
#include "platform/os/message_box.h"
#include "platform/ui/dialog_front.h"
#include "platform/ui/terminal_front.h"

namespace host {
// The 23 exports of the plug-in.
struct PluginSession::Bound {
    // Load hands this table to exports_ only when each slot was found, so the commands call
    // through it without null checks.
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

// Each unusable or overlong answer uses up one attempt; after the third the prompt counts as
// cancelled.
constexpr int kAskAttempts = 3;
constexpr std::size_t kMaxAnswer = 1024;
// How long Run waits for a verdict once more after it has asked a timed-out test case to stop.
constexpr auto kStopGrace = std::chrono::seconds(10);
constexpr const char* kTransportSettingVariable = "KV_TRANSPORT_SETTING";
constexpr const char* kDeviceMapVariable = "KV_DEVICE_MAP";
// OnMessageBox compares the caption with this text exactly, and a match marks the command's
// transport as failed.
constexpr const char* kTransportErrorCaption = "Transport error";
// The plug-in's line for a test-case name its table does not hold.
constexpr const char* kMissingBefore = "ERROR:  Test case name ";
// The test-case name stands between the two parts, and OnOutputLine compares the whole line, so a
// changed space or letter here would make a missing test case go unnoticed.
constexpr const char* kMissingAfter = " is not found in the testcase p_ic_test_case_group_data[] table!";
// The simulated stack's line for a transport that did not start.
constexpr const char* kTransportFailedBefore = "Simulated stack: the transport ";
constexpr const char* kTransportFailedAfter = " could not be started";

// ---- callback trampolines: the context is the session --------------------------

PluginSession* SessionOf(void* context) { return static_cast<PluginSession*>(context); }
// The context is the pointer Start put into the callbacks, so the session must stay at the same
// address while the plug-in can still call.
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

// A null pointer becomes an empty text; for a verdict that is the same as a time-out.
std::string Text(const char* text) { return text == nullptr ? std::string() : std::string(text); }

// rfind with position 0 can match only at the start, so the rest of the text is not searched.
bool StartsWith(const std::string& text, const std::string& part) { return text.rfind(part, 0) == 0; }
bool EndsWith(const std::string& text, const std::string& part) {
    // The size test comes first because the subtraction would wrap around for a text shorter than
    // the part.
    return text.size() >= part.size() && text.compare(text.size() - part.size(), part.size(), part) == 0;
}

// The prompt text without its implicit-send codes ("{...}").
std::string WithoutCodes(const std::string& text) {
    // "Press{X} OK" gives "Press OK". The first '}' ends a code, so codes do not nest, and a '{'
    // that is never closed drops the rest of the text.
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

// One button of a prompt or message box: the id goes back to a message box caller, the name is
// what the operator types and sees.
struct Button {
    int id;
    const char* name;  // also the answer text
    bool answers;      // false: the prompt counts as cancelled
};

// The order matters: the first button is what an empty line or the fixed OK answer picks. For a
// type not listed there is a single OK, which OnMessageBox answers without asking.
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

// In a prompt's style the task-modal bit marks a free-text answer instead of a choice of buttons.
// OnMessageBox clears that bit, since a message box has no text field.
bool IsEditBox(uint32_t style) { return (style & os::kMbTaskModal) != 0; }

}  // namespace

// Shared by Set and SetFromFile, which puts the file and line in front. The list is built from
// kParameterTypes, so a type added there shows up here as well.
std::string UnknownTypeText(const std::string& name, const std::string& type) {
    std::string types;
    for (const char* known : kParameterTypes) types += (types.empty() ? "" : ", ") + std::string(known);
    return "the parameter " + Shown(name) + " has the unknown type " + Shown(type) + "; the types are " + types;
}

// Operator input goes through ReadOperator so that a blocked read can be cancelled. The reader's
// callback holds this, which ties the reader to this very object.
PluginSession::PluginSession(const Options& options)
    : options_(options),
      input_(LineReader::Unbuffered([this](char* buffer, std::size_t n) { return ReadOperator(buffer, n); },
                                    kMaxAnswer)) {
    // The write end is non-blocking so that cancelling cannot hang. If no pipe can be made both
    // ends are -1, and the code that uses them tests for that.
    if (::pipe2(cancelPipe_, O_CLOEXEC | O_NONBLOCK) != 0) cancelPipe_[0] = cancelPipe_[1] = -1;
}

// The order matters: prompts are cancelled first so that none keeps waiting for the operator, then
// the module is unloaded while message boxes still have their sink. The pipe is closed last
// because ReadOperator polls it.
PluginSession::~PluginSession() {
    CancelPrompts();
    if (module_ != nullptr) os::FreeLibrary(module_);
    os::SetMessageBoxSink(nullptr);
    for (int fd : cancelPipe_) {
        if (fd >= 0) ::close(fd);
    }
}

// The line and its newline are written under one lock, so output from the plug-in's threads does
// not mix within a line. The flush makes it visible at once when stdout is a pipe. The caller must
// not hold lock_, which is not recursive.
void PluginSession::Print(const std::string& line) {
    std::lock_guard<std::mutex> guard(lock_);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void PluginSession::Warn(const std::string& text) {
    std::lock_guard<std::mutex> guard(lock_);
    std::fflush(stdout);  // what came before stays before on a shared terminal
    std::fprintf(stderr, "vro-host: %s\n", text.c_str());
    std::fflush(stderr);
}

// ---- load and start ----------------------------------------------------------------------

bool PluginSession::Load(const std::string& path, std::string* error) {
    struct stat info {};
    // stat follows symbolic links, so a link to a regular file is accepted. These checks come
    // before the load to give a plainer message than the loader would.
    if (::stat(path.c_str(), &info) != 0) {
        *error = "no such file";
        return false;
    }
    if (S_ISDIR(info.st_mode)) {
        *error = "it is a folder, not a plug-in file";
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        *error = "not a regular file";
        return false;
    }
    // From here on module_ is owned by the session; if a later step fails, the destructor unloads
    // it.
    module_ = os::LoadLibrary(path);
    if (module_ == nullptr) {
        *error = Shown(os::LastLoadError());
        if (error->empty()) *error = "the module did not load";
        return false;
    }
    auto bound = std::make_unique<Bound>();
    std::string missing;
    // slot is a reference to a member of Bound, and its type without the reference tells GetProc
    // what to return. Only the first missing name is kept for the message, although the remaining
    // exports are still looked up.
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
    // Set only after the check for missing names, so a failed Load never leaves a partly filled
    // table behind.
    exports_ = std::move(bound);
    return true;
}

// The sink and the callbacks are in place before initiateEts, so whatever the plug-in reports
// while it starts already reaches this session. The result is that of initiateEts.
bool PluginSession::Start(const std::string& key, const TransportOrigin& origin, const std::string& userDll) {
    key_ = key;
    project_ = origin.project;
    transportFromEnvironment_ = origin.fromEnvironment;
    os::SetMessageBoxSink([this](const std::string& text, const std::string& caption, uint32_t style) {
        return OnMessageBox(text, caption, style);
    });
    HostCallbacks callbacks;
    callbacks.context = this;
    callbacks.sendFinalVerdict = VerdictCallback;
    callbacks.sendOutputLine = OutputCallback;
    callbacks.writeLog = LogCallback;
    // With a user implicit-send library named, that library answers the
    // prompts; else the host does.
    const bool hostAnswers = userDll == "none";
    if (hostAnswers) {
        callbacks.flags = kHostAnswersPrompts;
        callbacks.autoImplicitSend = PromptCallback;
    }
    callbacks.deviceFound = DeviceCallback;
    callbacks.deviceSearchDone = SearchDoneCallback;
    const HostCallbackValues v = callbacks.ToValues();
    // The export takes the callback values as separate arguments, so their order is fixed by
    // ToValues and the indexes must run from 0 to 24 without a gap.
    exports_->setCallback(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11], v[12], v[13],
                          v[14], v[15], v[16], v[17], v[18], v[19], v[20], v[21], v[22], v[23], v[24], key_);
    return exports_->initiateEts(project_, userDll, key_);
}

// Clears what an earlier command left behind, so that its failure does not decide this command's
// exit code. An empty name, as Search passes, switches off the check for a missing test case.
void PluginSession::BeginCommand(const std::string& testCase) {
    std::lock_guard<std::mutex> guard(lock_);
    testCase_ = testCase;
    testCaseMissing_ = false;
    transportFailed_ = false;
}

// ---- commands ----------------------------------------------------------------------------

int PluginSession::Tree() {
    const std::vector<char> tree = exports_->getTestTree(key_);
    std::string text(tree.begin(), tree.end());
    // One printed line per tree line; what a line holds is the plug-in's.
    std::size_t start = 0;
    // "a\nb\n" prints two lines: after the last newline start equals the size and the loop ends,
    // so no empty line follows. An empty line in the middle is printed as one.
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        Print(Shown(text.substr(start, end - start)));
        start = end + 1;
    }
    return kExitOk;
}

// The type is checked before the plug-in sees the parameter. An unknown type and a refusal by the
// plug-in both end in the usage exit code.
int PluginSession::Set(const std::string& name, const std::string& type, const std::string& value) {
    if (!IsParameterType(type)) {
        Warn(UnknownTypeText(name, type));
        return kExitUsage;
    }
    if (!exports_->setTSParameter(name, type, value, key_)) {
        Warn("the parameter " + Shown(name) + " was not stored");
        return kExitUsage;
    }
    return kExitOk;
}

int PluginSession::SetFromFile(const std::string& path) {
    std::string error;
    const int fd = OpenRegularFile(path, &error);
    if (fd < 0) {
        Warn("cannot read the parameter file: " + Shown(error));
        return kExitUsage;
    }
    LineReader reader = LineReader::Buffered(fd);
    int result = kExitOk;
    while (result == kExitOk) {
        bool tooLong = false;
        std::optional<std::string> line = reader.Next(&tooLong);
        // The read error is tested before the missing line, since otherwise a failed read could
        // pass for the end of the file and the command would report success.
        if (reader.error() != 0) {
            Warn(Shown(path) + ":" + std::to_string(reader.lineNumber() + 1) +
                  ": read error: " + ErrorText(reader.error()));
            result = kExitUsage;
            break;
        }
        const std::string where = Shown(path) + ":" + std::to_string(reader.lineNumber());
        if (tooLong) {
            Warn(where + ": line too long");
            result = kExitUsage;
            break;
        }
        if (!line) break;
        ParameterLine entry;
        const ParameterLineKind kind = ParseParameterLine(*line, &entry);
        if (kind == ParameterLineKind::kNothing) continue;
        if (kind == ParameterLineKind::kMalformed) {
            Warn(where + ": expected \"name type value\"");
            result = kExitUsage;
            break;
        }
        // Set makes the same check, but only here are the path and line number known for the
        // message.
        if (!IsParameterType(entry.type)) {
            Warn(where + ": " + UnknownTypeText(entry.name, entry.type));
            result = kExitUsage;
            break;
        }
        // A result other than kExitOk ends the loop through its condition.
        result = Set(entry.name, entry.type, entry.value);
    }
    ::close(fd);
    return result;
}

// Starts a test case and waits until a verdict arrives on the callback side or the time runs out.
// The failure flags filled in by OnOutputLine and OnMessageBox choose between the exit codes.
int PluginSession::Run(const std::string& name) {
    BeginCommand(name);
    stackUsed_ = true;
    std::size_t seen = 0;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Counted before the start, because the verdict may arrive before the start call returns.
        // With 2 verdicts held, seen is 2, the wait ends at size 3 and the new verdict is
        // verdicts_[2].
        seen = verdicts_.size();
    }
    const bool started = options_.maximumLogging ? exports_->startTestCaseEx(name, true, key_)
                                                 : exports_->startTestCase(name, key_);
    if (!started) {
        // The flags are copied under the lock and the lock is released before Warn, which takes it
        // itself.
        std::unique_lock<std::mutex> guard(lock_);
        const bool missing = testCaseMissing_, transport = transportFailed_;
        guard.unlock();
        Warn("the test case " + Shown(name) + " could not be started" +
              (missing ? ": it does not exist" : transport ? ": the transport could not be started" : ""));
        // A missing test case takes precedence over a failed transport, in the text above as well
        // as in the exit code.
        return missing ? kExitNoTestCase : transport ? kExitTransport : kExitFailed;
    }
    std::unique_lock<std::mutex> lock(lock_);
    auto arrived = [&] { return verdicts_.size() > seen; };
    // The predicate is needed because changed_ also signals the end of a device search and may
    // wake without cause.
    if (!changed_.wait_for(lock, std::chrono::seconds(options_.timeoutSeconds), arrived)) {
        lock.unlock();
        // Read before CancelPrompts, since the cancelled prompt clears this flag as soon as it
        // returns.
        const bool waiting = promptWaiting_.load();
        // A prompt waiting on the terminal would keep the test case from
        // ending: it is answered Cancel at once, and so is every later one.
        CancelPrompts();
        Warn("no verdict within " + std::to_string(options_.timeoutSeconds) + " s; " +
              (waiting ? "the prompt waiting for an answer is cancelled and " : "") + "the test case is stopped");
        // Called without the lock: a verdict or output line sent during the stop needs lock_ in
        // its callback.
        exports_->stopTestCase(key_);
        lock.lock();
        // The test case is given time to end before the plug-in is unloaded.
        if (changed_.wait_for(lock, kStopGrace, arrived)) {
            // Copied while the lock is held, because a further verdict may make the vector move
            // its elements.
            const std::string late = verdicts_[seen];
            lock.unlock();
            Warn("the test case ended after the stop with " +
                  (late.empty() ? std::string("(time-out)") : Shown(late)));
        } else {
            lock.unlock();
            // Records that the plug-in may still be executing the test case. The exit code is the
            // time-out one whether or not a late verdict came.
            testCaseStillRunning_ = true;
            Warn("the test case did not end within " + std::to_string(kStopGrace.count()) +
                  " s of the stop");
        }
        return kExitTimeOut;
    }
    // The first verdict after the start is the one that counts; the flags are read under the same
    // lock and so belong to the state at that moment.
    const std::string verdict = verdicts_[seen];
    const bool missing = testCaseMissing_, transport = transportFailed_;
    lock.unlock();
    // The time-out verdict is an empty text.
    Print("Verdict: " + (verdict.empty() ? std::string("(time-out)") : Shown(verdict)));
    // Called only when a verdict came in time, and after the lock is released so that callbacks
    // made from it can proceed.
    exports_->testCaseFinished(name, key_);
    if (missing) {
        Warn("the test case " + Shown(name) + " does not exist");
        return kExitNoTestCase;
    }
    return transport ? kExitTransport : kExitOk;
}

// Runs a device search for at most searchSeconds. Running out of time is a normal end, reported as
// "stopped" instead of "done", and it too returns kExitOk.
int PluginSession::Search(const std::string& filter, const std::string& mask) {
    BeginCommand("");
    stackUsed_ = true;
    // This only warns; the search is still tried, and its start decides the exit code.
    if (std::getenv(kTransportSettingVariable) == nullptr && std::getenv(kDeviceMapVariable) == nullptr) {
        Warn("no transport is given, so the stack has no controller to search with; give it one with a "
              "device map (KV_DEVICE_MAP) or a transport setting (vro-host settings, or KV_TRANSPORT_SETTING)");
    }
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Emptied before the start, because devices may be reported while the start call is still
        // running; clearing later could lose them or wipe out searchDone_.
        devices_.clear();
        searchDone_ = false;
    }
    if (!exports_->startDeviceSearch(filter, mask, key_)) {
        std::unique_lock<std::mutex> guard(lock_);
        const bool transport = transportFailed_;
        guard.unlock();
        Warn(transport ? "the device search could not be started: the transport could not be started"
                       : "the device search could not be started");
        return transport ? kExitTransport : kExitFailed;
    }
    bool done = false;
    {
        std::unique_lock<std::mutex> lock(lock_);
        done = changed_.wait_for(lock, std::chrono::seconds(options_.searchSeconds), [&] { return searchDone_; });
    }
    // A search that has finished by itself needs no stop. The lock is free here, so devices
    // reported during the stop can still be added.
    if (!done) exports_->stopDeviceSearch(key_);
    // Counted once the stop has returned: a device reported meanwhile counts.
    std::unique_lock<std::mutex> lock(lock_);
    // Each report adds an entry, so a device reported twice counts twice.
    const std::size_t count = devices_.size();
    lock.unlock();
    Print("Device search " + std::string(done ? "done" : "stopped") + ": " + std::to_string(count) + " device(s)");
    return kExitOk;
}

// Sends the request and returns without waiting for a verdict.
int PluginSession::Stop() {
    exports_->stopTestCase(key_);
    Print("Stop requested.");
    return kExitOk;
}

// Shows the plug-in's settings dialog on the terminal through a front that remembers what was
// chosen, then keeps that choice for the project. Cancelling the dialog is not an error.
int PluginSession::Settings() {
    std::string error;
    // A choice that cannot be read is passed over without a message, as the dialog can still make
    // a new one.
    if (std::optional<std::string> current = ReadTransportChoice(project_, &error)) {
        Print("Transport of this project: " + Shown(*current));
    }
    auto front = std::make_shared<TransportChoiceFront>(std::make_shared<ui::TerminalFront>());
    std::shared_ptr<ui::DialogFront> previous = ui::SetDialogFront(front);
    const int result = exports_->onSettings(nullptr, nullptr, key_);
    // The earlier front is put back as soon as the dialog returns; front itself stays alive, since
    // the choice is read from it below.
    ui::SetDialogFront(previous);
    if (result != os::kIdOk) {
        Print("Settings: cancelled");
        return kExitOk;
    }
    Print("Settings: saved");
    // OK without a setting leaves the stored choice as it was; the warning appears only if a
    // transport had been picked.
    if (!front->chosenSetting()) {
        if (!front->chosenTransport().empty()) {
            Warn("the transport " + Shown(front->chosenTransport()) + " gave no setting; not kept");
        }
        return kExitOk;
    }
    const std::string& setting = *front->chosenSetting();
    if (!WriteTransportChoice(project_, setting, &error)) {
        Warn("the transport choice is not kept: " + Shown(error));
        return kExitFailed;
    }
    Print("Transport of this project: " + Shown(setting));
    // The choice is already written at this point. What remains is whether this process can use
    // it: a variable given from outside wins, and a stack already in use keeps its transport.
    if (transportFromEnvironment_) {
        Warn("KV_TRANSPORT_SETTING is set and is used while it is set");
    } else if (stackUsed_) {
        Warn("the stack of this process is up already; the transport is used from the next command");
    } else {
        // Nothing has brought the stack up, so no other thread reads the
        // environment now; the stack reads the setting when it comes up.
        ::setenv(kTransportSettingVariable, setting.c_str(), 1);
    }
    return kExitOk;
}

// ---- callbacks ---------------------------------------------------------------------------

void PluginSession::OnVerdict(const char* verdict) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        verdicts_.push_back(Text(verdict));
    }
    // Notified after the lock is released, so the woken command does not at once block on it.
    changed_.notify_all();
}

bool PluginSession::OnOutputLine(const char* line) {
    const std::string text = Text(line);
    {
        std::lock_guard<std::mutex> guard(lock_);
        // The flag is set before the line is printed, in a block of its own, because Print takes
        // the same lock.
        if (!testCase_.empty() && text == kMissingBefore + testCase_ + kMissingAfter) testCaseMissing_ = true;
        if (StartsWith(text, kTransportFailedBefore) && EndsWith(text, kTransportFailedAfter)) {
            transportFailed_ = true;
        }
    }
    Print("Output: " + Shown(text));
    return true;
}

void PluginSession::OnLog(int category, int level, const char* text) {
    // The level is treated as bits: a mask of 6 lets levels 2 and 4 through but not 1, and level 0
    // is never printed.
    if ((static_cast<uint32_t>(level) & options_.logLevels) == 0) return;
    Print("[" + std::to_string(category) + ":" + std::to_string(level) + "] " + Shown(Text(text)));
}

// Stands in for the message boxes of the plug-in and returns the id of the button taken. A box
// with one button is only printed and never waits for the operator.
int PluginSession::OnMessageBox(const std::string& text, const std::string& caption, uint32_t style) {
    if (caption == kTransportErrorCaption) {
        std::lock_guard<std::mutex> guard(lock_);
        transportFailed_ = true;
    }
    const std::vector<Button> buttons = ButtonsOf(style);
    const std::string shown = "Message \"" + Shown(caption) + "\": " + Shown(text);
    if (buttons.size() == 1) {
        Print(shown + " -> " + buttons.front().name);
        return buttons.front().id;
    }
    // A question: answered as the prompts are.
    std::optional<std::string> reply = Answer(text, style & ~os::kMbTaskModal, /*editBox=*/false);
    const Button* chosen = nullptr;
    for (const Button& button : buttons) {
        // Answer returns a button's name, not its id, so the name is mapped back here. An empty
        // reply matches nothing and leaves chosen null.
        if (reply && *reply == button.name) chosen = &button;
    }
    if (chosen == nullptr) {
        // Cancelled: the button that declines.
        chosen = &buttons.back();
        for (const Button& button : buttons) {
            if (button.id == os::kIdCancel || button.id == os::kIdNo) chosen = &button;
        }
    }
    Print(shown + " -> " + chosen->name);
    return chosen->id;
}

// Null tells the plug-in that the prompt was cancelled, while an empty edit-box answer is a valid
// pointer to "". Each thread has its own buffer, so prompts on two threads do not overwrite each
// other's answer.
const char* PluginSession::OnPrompt(const char* text, uint32_t style) {
    // The plug-in copies the answer before this thread asks again.
    thread_local std::string answer;
    std::optional<std::string> reply = Answer(Text(text), style, IsEditBox(style));
    Print("Prompt: " + Shown(WithoutCodes(Text(text))) + " -> " + (reply ? "\"" + Shown(*reply) + "\"" : "Cancel"));
    if (!reply) return nullptr;
    answer = *reply;
    return answer.c_str();
}

// Applies the configured policy: with kOk an edit box gets an empty text and a choice gets its
// first button. kText affects edit boxes only, and for buttons it acts like kOk. Just kAsk goes to
// the operator.
std::optional<std::string> PluginSession::Answer(const std::string& text, uint32_t style, bool editBox) {
    switch (options_.answer.kind) {
        case AnswerPolicy::Kind::kOk: return editBox ? std::string() : std::string(ButtonsOf(style).front().name);
        case AnswerPolicy::Kind::kCancel: return std::nullopt;
        case AnswerPolicy::Kind::kText:
            return editBox ? options_.answer.text : std::string(ButtonsOf(style).front().name);
        case AnswerPolicy::Kind::kAsk: break;
    }
    return AskOperator(text, style, editBox);
}

void PluginSession::CancelPrompts() {
    // Only the first call writes to the pipe. The byte is never read out, so each later poll also
    // finds it, and cancelling cannot be taken back.
    if (promptsCancelled_.exchange(true)) return;
    if (cancelPipe_[1] >= 0) {
        const char wake = 1;
        [[maybe_unused]] ssize_t n = ::write(cancelPipe_[1], &wake, 1);
    }
}

// Waits for operator input or a cancel, whichever comes first, and reports a cancel as a read
// error with ECANCELED.
ssize_t PluginSession::ReadOperator(char* buffer, std::size_t n) {
    while (true) {
        pollfd waits[2] = {{STDIN_FILENO, POLLIN, 0}, {cancelPipe_[0], POLLIN, 0}};
        if (promptsCancelled_.load()) {
            errno = ECANCELED;
            return -1;
        }
        // Without a pipe only the first entry is polled; revents of the second then stays 0 from
        // its initialisation. A wait broken off by a signal is started again.
        const int ready = ::poll(waits, cancelPipe_[0] >= 0 ? 2 : 1, -1);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return -1;
        // Looked at before stdin, so a cancel wins when both are ready.
        if (waits[1].revents != 0) {
            errno = ECANCELED;
            return -1;
        }
        // Tests for any event, not just POLLIN: at a hang-up read returns 0, which is the end of
        // input.
        if (waits[0].revents != 0) return ::read(STDIN_FILENO, buffer, n);
    }
}

std::optional<std::string> PluginSession::AskOperator(const std::string& text, uint32_t style, bool editBox) {
    // Held for the whole exchange, so a second thread's prompt waits until this one is answered
    // and the operator sees one question at a time.
    std::lock_guard<std::mutex> prompt(promptLock_);
    const std::vector<Button> buttons = ButtonsOf(style);
    std::string choices;
    for (const Button& button : buttons) choices += (choices.empty() ? "" : "/") + std::string(button.name);
    for (int attempt = 0; attempt < kAskAttempts && !promptsCancelled_.load(); ++attempt) {
        Print("Operator prompt: " + Shown(WithoutCodes(text)));
        Print(editBox ? "Type the answer (end of input: Cancel):" : "Answer " + choices + ":");
        bool tooLong = false;
        // Run reads this flag at its time-out to say whether a prompt was holding up the test
        // case.
        promptWaiting_ = true;
        std::optional<std::string> line = input_.Next(&tooLong);
        promptWaiting_ = false;
        if (tooLong) {
            Warn("answer too long");
            continue;
        }
        if (!line) return std::nullopt;  // end of input (or cancelled): Cancel
        if (editBox) return *line;
        // An empty line takes the first button, which for Abort/Retry/Ignore is Abort and so
        // counts as cancelled.
        if (line->empty()) return buttons.front().answers ? std::optional<std::string>(buttons.front().name)
                                                           : std::nullopt;
        for (const Button& button : buttons) {
            const std::string name = button.name;
            // The full name or its first letter is accepted in either case: for Yes/No, "YES" and
            // "y" both give "Yes", while "n" gives a cancel. This relies on the buttons of one
            // style having different first letters.
            if (strcasecmp(line->c_str(), name.c_str()) == 0 ||
                (line->size() == 1 && tolower((*line)[0]) == tolower(name[0]))) {
                return button.answers ? std::optional<std::string>(name) : std::nullopt;
            }
        }
        Warn("answer one of " + choices);
    }
    return std::nullopt;
}

void PluginSession::OnDeviceFound(const char* address, const char* name, uint32_t /*deviceType*/) {
    // A device that gave no name is listed by its address alone.
    const std::string line = Text(name).empty() ? Shown(Text(address)) : Shown(Text(address)) + " " + Shown(Text(name));
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Stored for the count in Search; the line itself is printed at once, so the operator sees
        // devices while the search is still running.
        devices_.push_back(line);
    }
    Print(line);
}

void PluginSession::OnDeviceSearchDone(bool /*completed*/) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Set under the lock before the notification, so Search cannot miss it between testing its
        // predicate and going to sleep.
        searchDone_ = true;
    }
    changed_.notify_all();
}

}  // namespace host
