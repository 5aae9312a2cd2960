/*
 * Sets a test run up, binds the three entry points a user or default implicit-send library must
 * have plus its prompt functions, and routes test-case starts, ends and operator prompts to it, or
 * to the host log object when that answers prompts itself. One instance serves the process, and
 * the last non-empty name given to GetInstance selects the log object used here. InitEts and then
 * InitiateEts prepare the run; loading swaps in a complete binding, which later calls copy under
 * lock_ and use without it. A count of calls in flight and the count of prompt threads decide
 * whether a library may be unloaded. CleanAtExit ends the object, or parks it while prompts are
 * open.
 */
#include "runtime/rte_interface.h"

#include <vector>

#include "platform/common/error_handler.h"
#include "platform/common/format_std_string.h"
#include "platform/common/log_handler.h"
#include "platform/os/message_box.h"
#include "runtime/prompt_threads.h"
#include "runtime/ts_parameter_handler.h"
#include "stack/event_records.h"
#include "transport/settings_interface.h"

namespace {

constexpr const char* kNoUserLibrary = "none";
constexpr const char* kUserStoppedText = "User Stopped Test Case.";
constexpr const char* kUserDllCaption = "User dll";
constexpr const char* kDefaultLoadFailed = "Failed to load the default Implicit Send dll.";
constexpr const char* kUserLoadFailed = "Failed to load the Implicit Send dll.\nUse the default dll?";
constexpr const char* kFunctionsMissing = "Failed to find information about the ImplicitSend functions.";
constexpr const char* kInitEtsFailed = "CRteInterface::InitEts failed";
constexpr const char* kNoLocalAddress =
    "RTI_ImplicitSend - the local adapter's Bluetooth address is not available; the prompt goes without it.";
constexpr uint32_t kStopBox = os::kMbIconStop | os::kMbOk;
constexpr uint32_t kStopBoxForeground = os::kMbIconStop | os::kMbOk | os::kMbSetForeground;
constexpr uint32_t kQuestionBox = os::kMbIconExclamation | os::kMbOkCancel | os::kMbSetForeground;

// The lock guards the other three members. It is not recursive, so code holding it must not call
// Log() or LastName(), which take it again.
struct Instance {
    std::mutex lock;
    CRteInterface* object = nullptr;
    std::string lastName;
    std::vector<CRteInterface*> kept;  // cleaned up while prompts were still open
};

Instance& TheInstance() {
    static auto* instance = new Instance;  // kept for the life of the process
    return *instance;
}

// Looks the name up on each call, so a name given later to GetInstance takes effect at once. It
// still works during the destructor, because the Instance outlives the object.
LogHandlerInterface* Log() { return LogHandlerInterface::GetInstance(CRteInterface::LastName()); }

template <typename Fn>
Fn Bind(os::Module module, const char* name) {
    return os::GetProc<Fn>(module, name);
}

// Calls into the implicit-send library in flight, so that a replaced or
// released library is not unloaded under them.
std::atomic<int> g_callsInFlight{0};

// Must be constructed before CurrentBinding() is called. CommitBinding swaps first and reads the
// count afterwards, so a caller that copied the old binding is already counted and its library
// stays loaded; a caller that comes later copies the new one. Taking the copy first would leave a
// gap in which the library could be unloaded.
class CallScope {
public:
    CallScope() { ++g_callsInFlight; }
    ~CallScope() { --g_callsInFlight; }
    CallScope(const CallScope&) = delete;
    CallScope& operator=(const CallScope&) = delete;
};

// The first count covers calls made through this class; the second covers a prompt thread from
// before it starts until its body ends, including the time outside such a call.
bool LibraryMayBeInUse() { return g_callsInFlight.load() > 0 || prompt_threads::Live() > 0; }

}  // namespace

// ---- instance ---------------------------------------------------------------

CRteInterface* CRteInterface::GetInstance(const std::string& name) {
    Instance& instance = TheInstance();
    std::lock_guard<std::mutex> guard(instance.lock);
    if (instance.object == nullptr) {
        instance.object = new CRteInterface(name);
        instance.lastName = name;
    }
    // An empty name keeps the previous one: after GetInstance("Kolvane"), GetInstance("") returns
    // the same object and LastName() is still "Kolvane".
    if (!name.empty()) instance.lastName = name;
    return instance.object;
}

std::string CRteInterface::LastName() {
    Instance& instance = TheInstance();
    std::lock_guard<std::mutex> guard(instance.lock);
    return instance.lastName;
}

CRteInterface::CRteInterface(const std::string& /*name*/) {}

CRteInterface::~CRteInterface() {
    // Without a committed binding there is no library reference to give back.
    if (binding_.module == nullptr) return;
    if (LibraryMayBeInUse()) {
        Log()->AppSetting_WriteVroLog(kvlog::kStartup, kvlog::kDetail,
                                      "CRteInterface - prompts are still open; the implicit-send library stays loaded.");
        return;
    }
    os::FreeLibrary(binding_.module);
}

// ---- initiation -------------------------------------------------------------

bool CRteInterface::InitEts(const std::string& technology, const std::string& kind, const std::string& suiteName,
                            const std::string& version) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        version_ = version;
    }
    // All five run, in this order, whatever the earlier ones gave; a failing
    // step shows its box before the next step runs.
    bool allOk = true;
    // Collects the outcome without stopping the sequence. If the log and GUI steps both fail, the
    // operator sees their two boxes and then the summary box, and InitEts returns false.
    const auto report = [&allOk](bool ok, const char* failure) {
        if (ok) return;
        allOk = false;
        os::MessageBox(failure, "", kStopBox);
    };
    report(initiateTsPar(suiteName), "initiateTsPar() failed");
    report(initiateLog(), "initiateLog() failed");
    report(initiateEnDe(), "initiateEnDe() failed");
    report(initiateGui(kind), "initiateGui() failed");
    report(initiateSettings(technology), "initiateSettings() failed");
    if (!allOk) {
        os::MessageBox(kInitEtsFailed, "", kStopBox);
        return false;
    }
    return true;
}

bool CRteInterface::initiateTsPar(const std::string& suiteName) {
    return CTSParameterHandler::GetInstance(suiteName)->Initiate();
}

bool CRteInterface::initiateLog() { return Log()->InitializeLog(); }

// There is nothing to initiate here, so this step cannot make InitEts fail.
bool CRteInterface::initiateEnDe() { return true; }

bool CRteInterface::initiateGui(const std::string& kind) { return Log()->RTGI_StartGuiCom(kind); }

bool CRteInterface::initiateSettings(const std::string& technology) {
    return CSettingsInterface::GetInstance()->InitiateSettingsCtrl(technology);
}

bool CRteInterface::InitiateEts(const std::string& projectPath, const std::string& userDll,
                                const std::string& localAddress) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        localAddress_ = localAddress;
    }
    // The two results are kept in separate variables so that the library is bound even when the
    // settings fail; joining the calls with && would skip the second one.
    const bool settings = CSettingsInterface::GetInstance()->Initiate(projectPath);
    const bool bound = BindImplicitSend(userDll);
    return settings && bound;
}

bool CRteInterface::ReinitEts() { return true; }

bool CRteInterface::ReloadEts(const std::string& /*userDll*/) { return true; }

// ---- implicit-send binding --------------------------------------------------

bool CRteInterface::UseAutoImplicitSend() { return Log()->RTGI_UseAutoImplicitSend(); }

bool CRteInterface::BindImplicitSend(const std::string& userDll) {
    // When the host answers prompts itself no library is needed, so userDll is ignored and the
    // binding stays as it was.
    if (UseAutoImplicitSend()) return true;
    return LoadImplicitSendDll(userDll);
}

os::Module CRteInterface::LoadDefaultLibrary() {
    os::Module module = os::LoadLibrary(implicit_send::kDefaultLibrary);
    if (module == nullptr) os::MessageBox(kDefaultLoadFailed, "", kStopBoxForeground);
    return module;
}

bool CRteInterface::LoadImplicitSendDll(const std::string& userDll) {
    // Everything is bound into a new binding first; it replaces the current
    // one only when complete and initialised.
    Binding next;
    // Only the exact text "none" selects the default library without a question. Any other text is
    // tried as a library first, and the default is then used only if the operator agrees with OK.
    if (userDll == kNoUserLibrary) {
        next.module = LoadDefaultLibrary();
    } else {
        next.module = os::LoadLibrary(userDll);
        if (next.module == nullptr) {
            if (os::MessageBox(kUserLoadFailed, kUserDllCaption, kQuestionBox) != os::kIdOk) return false;
            next.module = LoadDefaultLibrary();
        }
    }
    // Reached with null only after LoadDefaultLibrary has shown its own box, so no second one
    // appears. The current binding is untouched, as on every other failure path here.
    if (next.module == nullptr) return false;

    // Gives back the reference taken by the load above, since next is dropped and nothing else
    // would release it.
    auto refuse = [&next]() {
        os::MessageBox(kFunctionsMissing, "", kStopBoxForeground);
        os::FreeLibrary(next.module);
        return false;
    };
    next.init = Bind<implicit_send::InitFn>(next.module, implicit_send::kInitName);
    next.startTestCase = Bind<implicit_send::StartTestCaseFn>(next.module, implicit_send::kStartTestCaseName);
    next.testCaseFinished = Bind<implicit_send::TestCaseFinishedFn>(next.module, implicit_send::kTestCaseFinishedName);
    if (next.init == nullptr || next.startTestCase == nullptr || next.testCaseFinished == nullptr) return refuse();
    // The two Ex functions are optional and may stay null. The plain ones below are required even
    // when the Ex ones exist, so a committed binding can always prompt.
    next.sendStyleEx = Bind<implicit_send::SendStyleExFn>(next.module, implicit_send::kSendStyleExName);
    next.sendPinCodeEx = Bind<implicit_send::SendPinCodeExFn>(next.module, implicit_send::kSendPinCodeExName);
    next.sendStyle = Bind<implicit_send::SendStyleFn>(next.module, implicit_send::kSendStyleName);
    next.sendPinCode = Bind<implicit_send::SendPinCodeFn>(next.module, implicit_send::kSendPinCodeName);
    if (next.sendStyle == nullptr || next.sendPinCode == nullptr) return refuse();

    // Initialisation runs before the commit, so a library that refuses it is never visible to
    // other threads. This path shows no box of its own.
    if (!next.init()) {
        os::FreeLibrary(next.module);
        return false;
    }
    CommitBinding(next);
    return true;
}

void CRteInterface::CommitBinding(const Binding& binding) {
    os::Module replaced = nullptr;
    {
        // Only the swap is done under the lock; the unloading below happens after it is released.
        std::lock_guard<std::mutex> guard(lock_);
        replaced = binding_.module;
        binding_ = binding;
    }
    // Loading the same library again only added a reference: drop it. A
    // different library that a prompt may still be inside stays loaded.
    if (replaced != nullptr && (replaced == binding.module || !LibraryMayBeInUse())) os::FreeLibrary(replaced);
}

// Returns a copy so that callers enter the library without holding lock_. A prompt can wait long
// for its answer, and GetLocalAddress() and GetTestCaseName() need the same lock meanwhile.
CRteInterface::Binding CRteInterface::CurrentBinding() const {
    std::lock_guard<std::mutex> guard(lock_);
    return binding_;
}

bool CRteInterface::HasImplicitSendLibrary() const { return CurrentBinding().module != nullptr; }

// ---- test cases -------------------------------------------------------------

bool CRteInterface::StartTestCase(const std::string& testCaseName) {
    {
        // Stored before the library is told, so prompts formatted from here on carry the new name.
        std::lock_guard<std::mutex> guard(lock_);
        testCaseName_ = testCaseName;
    }
    if (!UseAutoImplicitSend()) {
        CallScope scope;
        const Binding binding = CurrentBinding();
        if (binding.startTestCase != nullptr) binding.startTestCase(testCaseName);
    }
    // The result is that of the tick-count reset alone; having no library bound does not count as
    // a failure.
    return Log()->RTI_ResetTickCount();
}

bool CRteInterface::TestCaseFinished(const std::string& /*testCaseName*/) {
    if (!UseAutoImplicitSend()) {
        CallScope scope;
        const Binding binding = CurrentBinding();
        if (binding.testCaseFinished != nullptr) binding.testCaseFinished();
    }
    return true;
}

bool CRteInterface::StopTestCase() {
    // The stop is passed on only as an error event, and the result is true whatever becomes of it.
    CErrorHandler::GetInstance()->WriteErrorEvent(kUserStoppedText);
    return true;
}

int CRteInterface::OnSettings(ui::PropertyPage* hostPage1, ui::PropertyPage* hostPage2) {
    return CSettingsInterface::GetInstance()->OnSettings(hostPage1, hostPage2);
}

// ---- parameters -------------------------------------------------------------

bool CRteInterface::SetTSParameter(const std::string& name, const std::string& type, const std::string& value,
                                   const std::string& key) {
    // The key is passed on as given; the last instance name does not replace an empty one here.
    return CTSParameterHandler::StoreParameter(key, name, type, value);
}

std::pair<std::string, std::string> CRteInterface::GetTSParameter(const std::string& name,
                                                                  const std::string& category,
                                                                  const std::string& key) {
    return CTSParameterHandler::ReadParameter(key, name, category);
}

// ---- prompts ----------------------------------------------------------------

const char* CRteInterface::RTI_ImplicitSend(const std::string& text, uint32_t style) {
    // The prompt is its own format: "%s" (as in the code "{1001,%s,") becomes
    // the test-case name. The formatter is type-safe; a conversion the name
    // cannot serve gives its error text.
    const std::string formatted = formatStdString(text, GetTestCaseName());
    if (UseAutoImplicitSend()) return Log()->RTGI_AutoImplicitSend(formatted, style);

    CallScope scope;
    const Binding binding = CurrentBinding();
    // The Ex form is preferred because it also takes the local address. An empty address is logged
    // but does not hold the prompt back.
    if (binding.sendStyleEx != nullptr) {
        const std::string address = GetLocalAddress();
        if (address.empty()) Log()->AppSetting_WriteVroLog(kvlog::kExports, kvlog::kDetail, "%s", kNoLocalAddress);
        return binding.sendStyleEx(formatted, style, address);
    }
    if (binding.sendStyle != nullptr) return binding.sendStyle(formatted, style);
    // Reached only when no library has been committed, so callers must expect null.
    return nullptr;
}

const char* CRteInterface::RTI_ImplicitSendPinCode() {
    // Null here means that no PIN prompt was made: in this mode neither the library nor the host
    // is asked.
    if (UseAutoImplicitSend()) return nullptr;
    CallScope scope;
    const Binding binding = CurrentBinding();
    if (binding.sendPinCodeEx != nullptr) {
        const std::string address = GetLocalAddress();
        if (address.empty()) Log()->AppSetting_WriteVroLog(kvlog::kExports, kvlog::kDetail, "%s", kNoLocalAddress);
        return binding.sendPinCodeEx(address);
    }
    if (binding.sendPinCode != nullptr) return binding.sendPinCode();
    return nullptr;
}

// Returns a copy, so the caller's text stays valid if InitiateEts stores another address
// meanwhile.
std::string CRteInterface::GetLocalAddress() const {
    std::lock_guard<std::mutex> guard(lock_);
    return localAddress_;
}

std::string CRteInterface::GetTestCaseName() const {
    std::lock_guard<std::mutex> guard(lock_);
    return testCaseName_;
}

std::string CRteInterface::GetVersion() const {
    std::lock_guard<std::mutex> guard(lock_);
    return version_;
}

// ---- clean-up ---------------------------------------------------------------

void CRteInterface::CleanAtExit() {
    CErrorHandler::GetInstance()->CleanAtExit();
    CTSParameterHandler::GetInstance(LastName())->DeleteAll();
    CSettingsInterface::Release();
    {
        Instance& instance = TheInstance();
        std::lock_guard<std::mutex> guard(instance.lock);
        // Cleared before the object goes, so a later GetInstance makes a new one. The comparison
        // keeps a newer instance from being forgotten when an older object is cleaned up.
        if (instance.object == this) instance.object = nullptr;
    }
    // A prompt thread may still hold this object (it is inside the library,
    // waiting for its answer): the object then stays, unreachable, and keeps
    // the library loaded; the process is ending anyway.
    if (prompt_threads::Live() > 0) {
        Log()->AppSetting_WriteVroLog(kvlog::kStartup, kvlog::kDetail,
                                      "CRteInterface::CleanAtExit - prompts are still open; the object is kept.");
        Instance& instance = TheInstance();
        std::lock_guard<std::mutex> guard(instance.lock);
        instance.kept.push_back(this);
        return;
    }
    // The object must come from new, as GetInstance makes it, and callers must not use their
    // pointer after this call. The destructor then releases the library unless it may still be in
    // use.
    delete this;
}
