// Test controls (common_test.h) and the hooks production code calls
// (common_state.h). Until a control is used, every hook returns at once.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>

#include "platform/common/common_state.h"
#include "platform/common/common_test.h"
#include "platform/common/log_files.h"
#include "platform/common/log_sinks.h"
#include "platform/os/clock.h"

namespace {

// Holds what tests script and what the running code reports, and connects the two. Hooks in
// common::detail append events to bounded lists or look up scripted answers; controls in
// common::test set those answers and copy the lists out. Both sides share one TestState guarded by
// its lock, while g_active lets hooks leave without locking until a control has activated the
// state. Capturing also needs the capture flag, which Reset or SetCapture turns on. Level masks,
// log files and host state live elsewhere and are only forwarded to.
struct TestState {
    std::mutex lock;
    std::condition_variable verdictArrived;

    bool capture = false;
    std::deque<common::test::LogLine> logLines;
    std::deque<std::string> outputLines;
    std::deque<std::string> verdicts;
    std::deque<std::string> pendingVerdicts;  // not yet taken by WaitVerdict
    std::deque<common::test::FoundDevice> devices;
    std::deque<bool> searchDones;
    std::deque<common::test::Prompt> prompts;

    // An empty optional means nothing is scripted, and the hook returns nullopt; that differs from
    // a scripted false, which is a real answer.
    std::optional<bool> outputResult;
    std::optional<bool> initializeLogResult;
    std::optional<bool> startGuiComResult;
    std::optional<bool> resetTickCountResult;
    std::optional<bool> autoImplicitSend;
    common::test::AnswerFn answer;

    // Keyed by stack index and version text; the version "*" is the fallback that
    // ScriptedStackModule tries second.
    std::map<std::pair<int, std::string>, std::string> stackMap;
    std::optional<std::string> stackConfigFile;
    std::optional<std::string> logFolder;
};

// Goes from false to true once and is not set back, not even by Reset. The hooks test it first, so
// a process that uses no control does not take the state's lock.
std::atomic<bool> g_active{false};

// Never deleted, so hooks called from other threads during process exit still find a valid lock
// and condition variable.
TestState& State() {
    static TestState* state = new TestState;
    return *state;
}

// Controls that touch TestState enter here, so even reading a list switches the hooks on. Capture
// stays as it was.
TestState& Activate() {
    g_active.store(true, std::memory_order_release);
    return State();
}

template <typename T>
void PushBounded(std::deque<T>& list, T value) {
    // When the list is full the oldest value makes room, so a long run keeps its latest events and
    // memory stays bounded. A caller must hold the state's lock.
    if (list.size() >= common::test::kMaxCaptured) list.pop_front();
    list.push_back(std::move(value));
}

// A copy of one capture list.
template <typename T>
std::vector<T> CopyOf(std::deque<T> TestState::*member) {
    TestState& s = Activate();
    std::lock_guard<std::mutex> guard(s.lock);
    const std::deque<T>& list = s.*member;
    // The copy is made under the lock, so the caller can walk it while other threads go on
    // capturing.
    return std::vector<T>(list.begin(), list.end());
}

// Sets one script value.
template <typename T, typename V>
void SetMember(T TestState::*member, V&& value) {
    TestState& s = Activate();
    std::lock_guard<std::mutex> guard(s.lock);
    s.*member = std::forward<V>(value);
}

// Runs f(state) under the lock when capture is on.
template <typename F>
void WhileCapturing(F&& f) {
    if (!g_active.load(std::memory_order_acquire)) return;
    TestState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    // The flag is tested under the same lock SetCapture takes, so once SetCapture(false) has
    // returned no further event is stored. The callable must not call a hook or control that locks
    // the state, as the mutex is not recursive.
    if (s.capture) f(s);
}

}  // namespace

// ---- hooks -------------------------------------------------------------------
namespace common::detail {

bool TestControlsActive() { return g_active.load(std::memory_order_acquire); }

void CaptureLogLine(const std::string& name, int category, int level, const std::string& text) {
    WhileCapturing([&](TestState& s) { PushBounded(s.logLines, common::test::LogLine{name, category, level, text}); });
}

void CaptureOutputLine(const std::string& line) {
    WhileCapturing([&](TestState& s) { PushBounded(s.outputLines, line); });
}

void CaptureVerdict(const std::string& verdict) {
    WhileCapturing([&](TestState& s) {
        PushBounded(s.verdicts, verdict);
        // Stored twice because the readers differ: WaitVerdict removes entries from
        // pendingVerdicts, while Verdicts still shows the full history kept in the other list.
        PushBounded(s.pendingVerdicts, verdict);
        s.verdictArrived.notify_all();
    });
}

void CaptureFoundDevice(const std::string& address, const std::string& name, uint32_t deviceType) {
    WhileCapturing([&](TestState& s) { PushBounded(s.devices, common::test::FoundDevice{address, name, deviceType}); });
}

void CaptureDeviceSearchDone(bool completed) {
    WhileCapturing([&](TestState& s) { PushBounded(s.searchDones, completed); });
}

void CapturePrompt(const std::string& text, uint32_t style) {
    WhileCapturing([&](TestState& s) { PushBounded(s.prompts, common::test::Prompt{text, style}); });
}

// nullopt tells the caller that no result is scripted, either because no control was used or
// because that one value was left empty.
std::optional<bool> ScriptedResult(Scripted which) {
    if (!TestControlsActive()) return std::nullopt;
    TestState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    switch (which) {
        case Scripted::kOutputWindow: return s.outputResult;
        case Scripted::kInitializeLog: return s.initializeLogResult;
        case Scripted::kStartGuiCom: return s.startGuiComResult;
        case Scripted::kResetTickCount: return s.resetTickCountResult;
        case Scripted::kUseAutoImplicitSend: return s.autoImplicitSend;
    }
    return std::nullopt;
}

// The return value says whether the script decides, and the answer what it decided. False leaves
// the answer untouched; true with an empty answer means there is no text to send. The pointer is
// written without a null test, so it must be valid.
bool ScriptedAutoImplicitSend(const std::string& text, uint32_t style, std::optional<std::string>* answer) {
    if (!TestControlsActive()) return false;
    common::test::AnswerFn fn;
    {
        TestState& s = State();
        std::lock_guard<std::mutex> guard(s.lock);
        if (!s.autoImplicitSend.has_value()) return false;
        if (!*s.autoImplicitSend) {
            answer->reset();
            return true;
        }
        // Copied while locked, so a control that replaces the answer function meanwhile does not
        // affect this call.
        fn = s.answer;
    }
    // The answer function runs without the lock: it may use other controls.
    *answer = fn ? fn(text, style) : std::nullopt;
    return true;
}

std::optional<std::string> ScriptedStackModule(int index, const std::string& version) {
    if (!TestControlsActive()) return std::nullopt;
    TestState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    // An exact version wins over "*", whatever the order of mapping. With (1, "*") mapped to a.so
    // and (1, "5.0") to b.so, version "5.0" gives b.so and "4.2" gives a.so.
    if (auto it = s.stackMap.find({index, version}); it != s.stackMap.end()) return it->second;
    if (auto it = s.stackMap.find({index, "*"}); it != s.stackMap.end()) return it->second;
    return std::nullopt;
}

std::optional<std::string> LogFolderOverride() {
    if (!TestControlsActive()) return std::nullopt;
    TestState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.logFolder;
}

std::optional<std::string> StackConfigFileOverride() {
    if (!TestControlsActive()) return std::nullopt;
    TestState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.stackConfigFile;
}

}  // namespace common::detail

// ---- controls ----------------------------------------------------------------
namespace common::test {
namespace {

// Empties every captured list. Caller holds the state's lock.
void ClearCapturedLocked(TestState& s) {
    s.logLines.clear();
    s.outputLines.clear();
    s.verdicts.clear();
    s.pendingVerdicts.clear();
    s.devices.clear();
    s.searchDones.clear();
    s.prompts.clear();
}

}  // namespace

// Brings the controls to a known start: capture on, lists empty, scripts removed, and then the
// level masks, log files and host state put back. The controls stay active afterwards.
void Reset() {
    {
        TestState& s = Activate();
        std::lock_guard<std::mutex> guard(s.lock);
        s.capture = true;
        ClearCapturedLocked(s);
        s.outputResult.reset();
        s.initializeLogResult.reset();
        s.startGuiComResult.reset();
        s.resetTickCountResult.reset();
        s.autoImplicitSend.reset();
        s.answer = nullptr;
        s.stackMap.clear();
        s.stackConfigFile.reset();
        // Assigned rather than reset, so LogFolderOverride returns a value and not nullopt after a
        // Reset.
        s.logFolder = std::string();
        common::detail::SetLogSink(common::detail::kSinkCapture, true);
    }
    // From here on the state's lock is released. Hooks such as LogFolderOverride take that lock,
    // so code reached from these calls can use them without a deadlock.
    common::detail::ClearLevelMasks();
    common::detail::LogFiles::Instance().SetBuffered(false);
    common::detail::LogFiles::Instance().SetFlushPeriod(common::detail::kLogFlushPeriodMs);
    common::detail::LogFiles::Instance().CloseAll();
    common::detail::ResetHostState();
}

void SetCapture(bool on) {
    TestState& s = Activate();
    std::lock_guard<std::mutex> guard(s.lock);
    s.capture = on;
    // The sink bit changes under the same lock as the flag, so two concurrent calls cannot leave
    // them disagreeing. Without the bit, LineWanted could turn a line away before it reached the
    // capture.
    common::detail::SetLogSink(common::detail::kSinkCapture, on);
}

void SetLogLevels(int category, std::optional<uint32_t> levels) {
    // The masks are kept by the level filter under its own lock, so only the activation is needed
    // here, not the state itself.
    Activate();
    common::detail::SetLevelMask(category, levels);
}

std::vector<LogLine> LogLines() { return CopyOf(&TestState::logLines); }
std::vector<std::string> OutputLines() { return CopyOf(&TestState::outputLines); }
std::vector<std::string> Verdicts() { return CopyOf(&TestState::verdicts); }
std::vector<FoundDevice> FoundDevices() { return CopyOf(&TestState::devices); }
std::vector<bool> DeviceSearchDones() { return CopyOf(&TestState::searchDones); }
std::vector<Prompt> Prompts() { return CopyOf(&TestState::prompts); }

// The text must match in full, not in part. Lines pushed out by the size limit or removed by
// ClearCaptured are no longer found.
bool HasLogLine(int category, int level, const std::string& text) {
    TestState& s = Activate();
    std::lock_guard<std::mutex> guard(s.lock);
    for (const auto& line : s.logLines) {
        if (line.category == category && line.level == level && line.text == text) return true;
    }
    return false;
}

std::vector<std::string> LogTexts(int category) {
    TestState& s = Activate();
    std::lock_guard<std::mutex> guard(s.lock);
    std::vector<std::string> texts;
    for (const auto& line : s.logLines) {
        if (line.category == category) texts.push_back(line.text);
    }
    return texts;
}

// Takes the oldest verdict not yet taken, including one that arrived before the call. It does not
// turn capture on, so with capture off only verdicts stored earlier can satisfy it.
bool WaitVerdict(uint32_t milliseconds, std::string* verdict) {
    TestState& s = Activate();
    // Worked out once before the loop, so a wake-up without a verdict does not lengthen the total
    // wait.
    const auto deadline = os::clock::Deadline(milliseconds);
    std::unique_lock<std::mutex> guard(s.lock);
    while (s.pendingVerdicts.empty()) {
        // The largest time point stands for no time limit and gets a plain wait instead of a timed
        // one.
        if (deadline == os::clock::SteadyPoint::max()) {
            s.verdictArrived.wait(guard);
        } else if (s.verdictArrived.wait_until(guard, deadline) == std::cv_status::timeout) {
            // A verdict may arrive just as the time runs out; the list is looked at again under
            // the lock, and such a verdict is still delivered.
            if (s.pendingVerdicts.empty()) return false;
        }
    }
    if (verdict != nullptr) *verdict = s.pendingVerdicts.front();
    // Removed even when the caller passed a null pointer, so a call can be used just to wait for a
    // verdict and discard it.
    s.pendingVerdicts.pop_front();
    return true;
}

void ClearCaptured() {
    TestState& s = Activate();
    std::lock_guard<std::mutex> guard(s.lock);
    // Verdicts still pending go too, so a later WaitVerdict sees only new ones. Scripts, stack
    // mappings and the capture flag stay.
    ClearCapturedLocked(s);
}

void SetOutputWindowResult(std::optional<bool> result) { SetMember(&TestState::outputResult, result); }
void SetInitializeLogResult(std::optional<bool> result) { SetMember(&TestState::initializeLogResult, result); }
void SetStartGuiComResult(std::optional<bool> result) { SetMember(&TestState::startGuiComResult, result); }
void SetResetTickCountResult(std::optional<bool> result) { SetMember(&TestState::resetTickCountResult, result); }
void SetAutoImplicitSend(std::optional<bool> on) { SetMember(&TestState::autoImplicitSend, on); }
// With no function set, a scripted send that is on yields an empty answer. The function is called
// on the thread that runs the hook.
void SetAutoImplicitSendAnswer(AnswerFn answer) { SetMember(&TestState::answer, std::move(answer)); }
void SetStackConfigFile(std::optional<std::string> path) { SetMember(&TestState::stackConfigFile, std::move(path)); }

void MapStack(int index, const std::string& version, const std::string& moduleName) {
    TestState& s = Activate();
    std::lock_guard<std::mutex> guard(s.lock);
    // Mapping the same index and version again replaces the earlier module name.
    s.stackMap[{index, version}] = moduleName;
}

void ClearStackMappings() {
    TestState& s = Activate();
    std::lock_guard<std::mutex> guard(s.lock);
    s.stackMap.clear();
}

void SetLogFolder(std::optional<std::string> folder) {
    {
        TestState& s = Activate();
        std::lock_guard<std::mutex> guard(s.lock);
        s.logFolder = std::move(folder);
    }
    // Closed only after the new folder is stored, so files opened later can pick it up, and
    // outside the lock because LogFolderOverride takes it.
    common::detail::LogFiles::Instance().CloseAll();
}

void SetLogBuffered(bool buffered) {
    Activate();
    common::detail::LogFiles::Instance().SetBuffered(buffered);
}

void SetLogFlushPeriod(std::optional<uint32_t> milliseconds) {
    Activate();
    // nullopt restores the default period, the same one Reset sets.
    common::detail::LogFiles::Instance().SetFlushPeriod(milliseconds.value_or(common::detail::kLogFlushPeriodMs));
}

// These getters read the host state directly, without activating the controls or taking the
// state's lock. Each asks anew, so two calls in a row may show different moments.
HostCallbackValues CallbackValues() { return common::detail::GetHostState().values; }
std::string CallbackKey() { return common::detail::GetHostState().key; }
bool HostLinked() { return common::detail::GetHostState().linked; }
int SetCallBackCount() { return common::detail::GetHostState().setCallBackCount; }
int CleanAtExitCount() { return common::detail::GetHostState().cleanAtExitCount; }
bool GuiComStarted() { return common::detail::GetHostState().guiStarted; }
std::string GuiComKind() { return common::detail::GetHostState().guiKind; }
bool PostLogging() { return common::detail::GetHostState().postLogging; }
std::optional<bool> MaximumLogging() { return common::detail::GetHostState().maximumLogging; }

}  // namespace common::test
