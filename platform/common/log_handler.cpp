// LogHandlerInterface: see log_handler.h.
#include "platform/common/log_handler.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/common/common_state.h"
#include "platform/common/log_files.h"
#include "platform/common/log_sinks.h"
#include "platform/os/clock.h"

namespace {

// The process-wide state every LogHandlerInterface shares.
struct SharedState {
    std::mutex lock;
    common::detail::HostState host;  // guarded by lock
    HostCallbacks callbacks;         // decoded host.values; guarded by lock
    // 0 until the first reset, so the tick count then equals the os::clock count itself.
    uint32_t tickBase = 0;           // guarded by lock
};

// Never freed, so callers that run while the process ends still find it.
SharedState& Shared() {
    static SharedState* state = new SharedState;
    return *state;
}

// A copy of the callbacks, so that no lock is held while the host runs.
std::optional<HostCallbacks> LinkedCallbacks() {
    // Gives no value when the host link is off. With a link, single callbacks may still be null,
    // so callers test the one they need.
    SharedState& s = Shared();
    std::lock_guard<std::mutex> guard(s.lock);
    if (!s.host.linked) return std::nullopt;
    return s.callbacks;
}

struct Registry {
    std::mutex lock;
    std::map<std::string, LogHandlerInterface*> objects;
};

Registry& TheRegistry() {
    static Registry* registry = new Registry;
    return *registry;
}

}  // namespace

namespace common::detail {

HostState GetHostState() {
    SharedState& s = Shared();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.host;
}

void ResetHostState() {
    SharedState& s = Shared();
    std::lock_guard<std::mutex> guard(s.lock);
    s.host = HostState{};
    s.callbacks = HostCallbacks{};
    // Zero would bring back the clock's raw count; taking the present tick makes the tick count
    // start again near 0.
    s.tickBase = os::clock::TickCount();
    // Changed under s.lock, so the sink setting and the callbacks it stands for stay in step.
    common::detail::SetLogSink(common::detail::kSinkHost, false);
}

}  // namespace common::detail

LogHandlerInterface* LogHandlerInterface::GetInstance(const std::string& name) {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> guard(registry.lock);
    // operator[] adds a null slot for a new name. The lock is held until the object is in place,
    // so two threads asking for one name get the same object.
    auto& slot = registry.objects[name];
    if (slot == nullptr) slot = new LogHandlerInterface(name);  // kept for the life of the process
    return slot;
}

void LogHandlerInterface::WriteLine(int category, int level, const std::string& text) {
    const uint32_t sinks = common::detail::LogSinks();
    // Tested here too, since callers may come straight to this overload without the check in the
    // template.
    if (!common::detail::LineWanted(category, level)) return;
    if ((sinks & common::detail::kSinkFiles) != 0) common::detail::LogFiles::Instance().WriteLog(category, level, text);
    if ((sinks & common::detail::kSinkCapture) != 0) common::detail::CaptureLogLine(name_, category, level, text);
    // Spares a line the shared lock when no host takes it. The link can end after the sinks were
    // read, so the callback is fetched and tested again below.
    if ((sinks & common::detail::kSinkHost) == 0) return;
    if (auto host = LinkedCallbacks(); host && host->writeLog != nullptr) {
        host->writeLog(host->context, category, level, text.c_str());
    }
}

void LogHandlerInterface::AppSetting_CloseLog(int category) { common::detail::LogFiles::Instance().Close(category); }

void LogHandlerInterface::FlushLogFiles() { common::detail::LogFiles::Instance().Flush(); }

void LogHandlerInterface::AppSetting_StartTestCaseLog(bool maximumLogging) {
    {
        SharedState& s = Shared();
        std::lock_guard<std::mutex> guard(s.lock);
        s.host.maximumLogging = maximumLogging;
    }
    common::detail::LogFiles& files = common::detail::LogFiles::Instance();
    // Closing comes first, so the marker opens the category 52 file anew, in the folder that is in
    // use now.
    files.CloseAll();
    // A marker for the reader of the file only; the capture and the host see
    // the plug-in's own lines.
    files.WriteLog(kvlog::kEngine, kvlog::kDetail,
                   std::string("---- Test case log started, maximum logging ") + (maximumLogging ? "on" : "off") +
                       " ----");
}

void LogHandlerInterface::RTI_SetPostLogging(bool flag) {
    SharedState& s = Shared();
    std::lock_guard<std::mutex> guard(s.lock);
    // Only stored here; GetHostState hands it out with the rest of the state.
    s.host.postLogging = flag;
}

bool LogHandlerInterface::InitializeLog() {
    // A failure is not passed on: the result is the scripted one when there is one, else true.
    common::detail::LogFiles::Instance().EnsureFolder();
    if (auto scripted = common::detail::ScriptedResult(common::detail::Scripted::kInitializeLog)) return *scripted;
    return true;
}

bool LogHandlerInterface::SendOutputLine(const std::string& line) {
    common::detail::LogFiles::Instance().WriteOutput(line);
    common::detail::CaptureOutputLine(line);
    bool shown = false;
    if (auto host = LinkedCallbacks(); host && host->sendOutputLine != nullptr) {
        shown = host->sendOutputLine(host->context, line.c_str());
    }
    // A scripted result replaces only the return value: by now the line has gone to the log files,
    // the capture and, if linked, the host.
    if (auto scripted = common::detail::ScriptedResult(common::detail::Scripted::kOutputWindow)) return *scripted;
    return shown;
}

bool LogHandlerInterface::RTGI_StartGuiCom(const std::string& kind) {
    {
        SharedState& s = Shared();
        std::lock_guard<std::mutex> guard(s.lock);
        s.host.guiStarted = true;
        s.host.guiKind = kind;
    }
    if (auto scripted = common::detail::ScriptedResult(common::detail::Scripted::kStartGuiCom)) return *scripted;
    return true;
}

void LogHandlerInterface::RTGI_SetCallBack(const uintptr_t* values, const std::string& key) {
    SharedState& s = Shared();
    std::lock_guard<std::mutex> guard(s.lock);
    // Counted and stored before the null test, so a call that clears the callbacks also raises the
    // count and leaves its key behind.
    ++s.host.setCallBackCount;
    s.host.key = key;
    if (values == nullptr) {
        s.host.linked = false;
        s.host.values = HostCallbackValues{};
        s.callbacks = HostCallbacks{};
        common::detail::SetLogSink(common::detail::kSinkHost, false);
        return;
    }
    for (int i = 0; i < kHostCallbackCount; ++i) s.host.values[i] = values[i];
    s.callbacks = HostCallbacks::FromValues(values);
    s.host.linked = true;
    // A host that gave no writeLog leaves its sink off, so lines are not formatted for it alone.
    common::detail::SetLogSink(common::detail::kSinkHost, s.callbacks.writeLog != nullptr);
}

void LogHandlerInterface::RTGI_SendFinalVerdictToGui(const std::string& verdict) {
    // For the verdict "PASS" the file gets "Final verdict: PASS", while the capture and the host
    // get just "PASS".
    common::detail::LogFiles::Instance().WriteOutput("Final verdict: " + verdict);
    common::detail::CaptureVerdict(verdict);
    if (auto host = LinkedCallbacks(); host && host->sendFinalVerdict != nullptr) {
        host->sendFinalVerdict(host->context, verdict.c_str());
    }
}

bool LogHandlerInterface::RTGI_UseAutoImplicitSend() {
    if (auto scripted = common::detail::ScriptedResult(common::detail::Scripted::kUseAutoImplicitSend)) {
        return *scripted;
    }
    // Without a scripted answer, no host link means false, so the prompts are not left to a host
    // that is not there.
    auto host = LinkedCallbacks();
    return host && host->AnswersPrompts();
}

const char* LogHandlerInterface::RTGI_AutoImplicitSend(const std::string& text, uint32_t style) {
    // One answer per thread: prompt threads ask at the same time.
    thread_local std::string answer;
    common::detail::CapturePrompt(text, style);
    std::optional<std::string> scripted;
    // True means the script settles the prompt: no value gives null, a value gives its copy, and
    // the host is not asked in either case.
    if (common::detail::ScriptedAutoImplicitSend(text, style, &scripted)) {
        if (!scripted) return nullptr;
        answer = *scripted;
        return answer.c_str();
    }
    auto host = LinkedCallbacks();
    if (!host || host->autoImplicitSend == nullptr) return nullptr;
    const char* reply = host->autoImplicitSend(host->context, text.c_str(), style);
    if (reply == nullptr) return nullptr;
    // Copied at once, so the returned pointer does not depend on how long the host keeps its
    // reply.
    answer = reply;
    return answer.c_str();
}

bool LogHandlerInterface::RTGI_SendFoundDeviceToGui(const std::string& address, const std::string& name,
                                                    uint32_t deviceType) {
    common::detail::CaptureFoundDevice(address, name, deviceType);
    auto host = LinkedCallbacks();
    if (!host || host->deviceFound == nullptr) return false;
    host->deviceFound(host->context, address.c_str(), name.c_str(), deviceType);
    // True tells that the callback was called, not what the host did with the device.
    return true;
}

bool LogHandlerInterface::RTGI_SendDeviceSearchDoneToGui(bool completed) {
    common::detail::CaptureDeviceSearchDone(completed);
    auto host = LinkedCallbacks();
    if (!host || host->deviceSearchDone == nullptr) return false;
    host->deviceSearchDone(host->context, completed);
    return true;
}

void LogHandlerInterface::RTGI_CleanAtExit() {
    // The plug-in ends the host link when it is unloaded: its lines go out now.
    common::detail::LogFiles::Instance().Flush();
    SharedState& s = Shared();
    std::lock_guard<std::mutex> guard(s.lock);
    // Unlike ResetHostState, this leaves the tick base, the two logging flags and the count of
    // RTGI_SetCallBack calls as they are.
    ++s.host.cleanAtExitCount;
    s.host.linked = false;
    s.host.values = HostCallbackValues{};
    s.host.key.clear();
    s.host.guiStarted = false;
    s.callbacks = HostCallbacks{};
    common::detail::SetLogSink(common::detail::kSinkHost, false);
}

uint32_t LogHandlerInterface::RTI_GetETSTickCount() {
    SharedState& s = Shared();
    const uint32_t now = os::clock::TickCount();
    std::lock_guard<std::mutex> guard(s.lock);
    // Unsigned subtraction stays right across the wrap: with a base of 4294967290 and a present
    // tick of 4 the result is 10.
    return now - s.tickBase;
}

bool LogHandlerInterface::RTI_ResetTickCount() {
    if (auto scripted = common::detail::ScriptedResult(common::detail::Scripted::kResetTickCount)) {
        // A scripted false leaves the tick base as it was; a scripted true goes on to the real
        // reset.
        if (!*scripted) return false;
    }
    SharedState& s = Shared();
    const uint32_t now = os::clock::TickCount();
    std::lock_guard<std::mutex> guard(s.lock);
    s.tickBase = now;
    return true;
}
