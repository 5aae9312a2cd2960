// The plug-in's exports and its attach and detach. Each export logs its
// entry, hands the work to the engine object of its key and logs its
// completion; the engine objects decide what to catch and what to report.
#include "runtime/plugin_exports.h"

#include <mutex>

#include "platform/common/log_handler.h"
#include "platform/os/library.h"
#include "platform/os/message_box.h"
#include "runtime/pics_pixit_processor.h"
#include "runtime/rte_interface.h"
#include "runtime/stack_interface.h"
#include "runtime/test_case_handler.h"
#include "runtime/test_case_runner.h"

namespace {

constexpr const char* kInitiateFailedText = "Failed to initiate Kolvane";
constexpr const char* kInitiateFailedCaption = "Kolvane Error";
constexpr uint32_t kInitiateFailedStyle = os::kMbIconExclamation | os::kMbOk;
// How long the unload waits for a running test case to end before it goes on.
constexpr uint32_t kUnloadWaitMs = 10000;

// The suite name: empty at load; EtsInitiateEts sets it.
struct SuiteName {
    std::mutex lock;
    std::string name;
};

SuiteName& TheSuiteName() {
    static SuiteName suite;
    return suite;
}

std::string GetSuiteName() {
    SuiteName& suite = TheSuiteName();
    std::lock_guard<std::mutex> guard(suite.lock);
    return suite.name;
}

void SetSuiteName(const std::string& name) {
    SuiteName& suite = TheSuiteName();
    std::lock_guard<std::mutex> guard(suite.lock);
    suite.name = name;
}

// The export log: the host log object of the empty name, category 40.
LogHandlerInterface* ExportLog() { return LogHandlerInterface::GetInstance(std::string()); }

template <typename... Args>
void Entry(const char* format, const Args&... args) {
    ExportLog()->AppSetting_WriteVroLog(kvlog::kExports, kvlog::kEntry, format, args...);
}

void Completion(const char* text) { ExportLog()->AppSetting_WriteVroLog(kvlog::kExports, kvlog::kExit, "%s", text); }

void CloseStartupLogs() {
    ExportLog()->AppSetting_CloseLog(kvlog::kStartup);
    ExportLog()->AppSetting_CloseLog(kvlog::kSettingsLog);
}

// The empty-key rule of the six exports that use the suite name.
void UseSuiteNameWhenEmpty(std::string& key) {
    if (key.empty()) key = GetSuiteName();
}

const char* TextOf(const char* text) { return text == nullptr ? "" : text; }

bool StartTestCase(const std::string& testCaseName, bool enableMaximumLogging, const std::string& key,
                   const char* completion) {
    if (!CRteInterface::GetInstance(key)->StartTestCase(testCaseName)) return false;
    ExportInitStack(key);
    const bool started = TestCaseRunner::GetInstance(key)->StartTestCase(testCaseName, enableMaximumLogging);
    Completion(completion);
    return started;
}

}  // namespace

// ---- C++ linkage ------------------------------------------------------------

int EtsInitiateEts(const char* technology, const char* kind, const char* suiteName, const char* version) {
    SetSuiteName(TextOf(suiteName));
    const bool ok =
        CRteInterface::GetInstance(TextOf(suiteName))->InitEts(TextOf(technology), TextOf(kind), TextOf(suiteName),
                                                              TextOf(version));
    return ok ? 1 : 0;
}

void LoadTestCaseInformation(TCData* table, std::string* testPathList, const IcxData* icxTable, std::string key) {
    TestCaseHandler::GetInstance(key)->LoadTestCaseInformation(table, testPathList);
    PicsPixitProcessor::GetInstance(key)->SetIcxTable(icxTable);
}

void CleanAtExit(std::string key) {
    CStackInterface::GetInstance(key)->RVK_ExitStack();
    CRteInterface::GetInstance(key)->CleanAtExit();
    LogHandlerInterface* log = LogHandlerInterface::GetInstance(key);
    log->RTGI_CleanAtExit();
    log->AppSetting_CloseLog(kvlog::kStartup);
    log->AppSetting_CloseLog(kvlog::kSettingsLog);
}

bool ExportInitiateEtsEx(const std::string& projectPath, const std::string& userDll, const std::string& localAddress,
                         std::string key) {
    Entry("ExportInitiateEtsEx - projectPath=%s, userDll=%s", projectPath, userDll);
    UseSuiteNameWhenEmpty(key);
    const bool ok = CRteInterface::GetInstance(key)->InitiateEts(projectPath, userDll, localAddress);
    Completion("ExportInitiateEtsEx complete");
    return ok;
}

bool ExportStartTestCaseEx(std::string testCaseName, bool enableMaximumLogging, std::string key) {
    Entry("ExportStartTestCaseEx - testCaseName=%s, enableMaximumLogging=%s", testCaseName,
          enableMaximumLogging ? "true" : "false");
    UseSuiteNameWhenEmpty(key);
    return StartTestCase(testCaseName, enableMaximumLogging, key, "ExportStartTestCaseEx complete");
}

bool ExportTestCaseFinished(std::string testCaseName, std::string key) {
    Entry("ExportTestCaseFinished - testCaseName=%s", testCaseName);
    CRteInterface::GetInstance(key)->TestCaseFinished(testCaseName);
    Completion("ExportTestCaseFinsihed complete");
    CloseStartupLogs();
    return true;
}

// ---- plain names ----------------------------------------------------------------

extern "C" {

void ExportSetCallback(uintptr_t v0, uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4, uintptr_t v5,
                       uintptr_t v6, uintptr_t v7, uintptr_t v8, uintptr_t v9, uintptr_t v10, uintptr_t v11,
                       uintptr_t v12, uintptr_t v13, uintptr_t v14, uintptr_t v15, uintptr_t v16, uintptr_t v17,
                       uintptr_t v18, uintptr_t v19, uintptr_t v20, uintptr_t v21, uintptr_t v22, uintptr_t v23,
                       uintptr_t v24, std::string key) {
    Entry("ExportSetCallback");
    const uintptr_t values[kHostCallbackCount] = {v0,  v1,  v2,  v3,  v4,  v5,  v6,  v7,  v8,  v9,  v10, v11, v12,
                                                  v13, v14, v15, v16, v17, v18, v19, v20, v21, v22, v23, v24};
    LogHandlerInterface::GetInstance(key)->RTGI_SetCallBack(values, key);
}

bool ExportInitiateEts(const std::string& projectPath, const std::string& userDll, std::string key) {
    Entry("ExportInitiateEts - projectPath=%s, userDll=%s", projectPath, userDll);
    UseSuiteNameWhenEmpty(key);
    const bool ok = CRteInterface::GetInstance(key)->InitiateEts(projectPath, userDll, std::string());
    Completion("ExportInitiateEts complete");
    return ok;
}

bool ExportReloadEts(const std::string& userDll, std::string key) {
    Entry("ExportReloadEts - userDll=%s", userDll);
    CRteInterface::GetInstance(key)->ReloadEts(userDll);
    Completion("ExportReloadEts complete");
    return true;
}

bool ExportReinitEts(std::string key) {
    Entry("ExportReinitEts");
    CRteInterface::GetInstance(key)->ReinitEts();
    Completion("ExportReinitEts complete");
    return true;
}

std::vector<char> ExportGetTestTree(std::string key) {
    Entry("ExportGetTestTree");
    UseSuiteNameWhenEmpty(key);
    const std::string tree = TestCaseHandler::GetInstance(key)->GetTestTree();
    std::vector<char> characters(tree.begin(), tree.end());
    Completion("ExportGetTestTree complete");
    CloseStartupLogs();
    return characters;
}

bool ExportStartTestCase(std::string testCaseName, std::string key) {
    Entry("ExportStartTestCase - testCaseName=%s", testCaseName);
    UseSuiteNameWhenEmpty(key);
    return StartTestCase(testCaseName, false, key, "ExportStartTestCase complete");
}

bool ExportSetTSParameter(std::string parameterName, std::string parameterType, std::string parameterValue,
                          std::string key) {
    Entry("ExportSetTSParameter - parameterName=%s, parameterType=%s, parameterValue=%s", parameterName,
          parameterType, parameterValue);
    UseSuiteNameWhenEmpty(key);
    const bool ok = CRteInterface::GetInstance(key)->SetTSParameter(parameterName, parameterType, parameterValue, key);
    Completion("ExportSetTSParameter complete");
    return ok;
}

bool ExportStopTestCase(std::string key) {
    Entry("ExportStopTestCase");
    CRteInterface::GetInstance(key)->StopTestCase();
    Completion("ExportStopTestCase complete");
    return true;
}

int ExportOnSettings(ui::PropertyPage* hostPage1, ui::PropertyPage* hostPage2, std::string key) {
    Entry("ExportOnSettings");
    const int result = CRteInterface::GetInstance(key)->OnSettings(hostPage1, hostPage2);
    Completion("ExportOnSettings complete");
    return result;
}

void ExportSetPostLogging(bool bPostLogging, std::string key) {
    Entry("ExportSetPostLogging - bPostLogging=%s", bPostLogging ? "TRUE" : "FALSE");
    LogHandlerInterface::GetInstance(key)->RTI_SetPostLogging(bPostLogging);
    Completion("ExportSetPostLogging complete");
}

void ExportSetMscLogging(bool bMscLogging, std::string /*key*/) {
    Entry("ExportSetMscLogging - bMscLogging=%s", bMscLogging ? "TRUE" : "FALSE");
    Completion("ExportSetMscLogging complete");
}

bool ExportInitStack(std::string key) {
    Entry("ExportInitStack");
    CStackInterface::GetInstance(key);
    Completion("ExportInitStack complete");
    return true;
}

bool ExportExitStack(std::string /*key*/) {
    Entry("ExportExitStack");
    Completion("ExportExitStack complete");
    CloseStartupLogs();
    return true;
}

bool ExportStartDeviceSearch(std::string filter, std::string mask, std::string key) {
    Entry("ExportStartDeviceSearch - filter=%s, mask=%s", filter, mask);
    // A search selects the stack and then calls it: the stack stays loaded
    // from the one to the other.
    CStackInterface::UseScope use;
    const bool ok = TestCaseHandler::GetInstance(key)->StartDeviceSearch(filter, mask);
    Completion("ExportStartDeviceSearch complete");
    return ok;
}

bool ExportStartDeviceSearchEx(std::string filter, std::string mask, std::string deviceTypeFilter, std::string key) {
    // The line names the third text without showing it.
    Entry("ExportStartDeviceSearchEx - filter=%s, mask=%s, deviceTypeFilter", filter, mask, deviceTypeFilter);
    CStackInterface::UseScope use;
    const bool ok = TestCaseHandler::GetInstance(key)->StartDeviceSearchEx(filter, mask, deviceTypeFilter);
    Completion("ExportStartDeviceSearchEx complete");
    return ok;
}

bool ExportGetDeviceSearchCache(std::string filter, std::string mask, std::string key) {
    Entry("ExportGetDeviceSearchCache - filter=%s, mask=%s", filter, mask);
    CStackInterface::UseScope use;
    const bool ok = TestCaseHandler::GetInstance(key)->GetDeviceSearchCache(filter, mask);
    Completion("ExportGetDeviceSearchCache complete");
    return ok;
}

bool ExportStopDeviceSearch(std::string key) {
    Entry("ExportStopDeviceSearch");
    TestCaseHandler::GetInstance(key)->StopDeviceSearch();
    Completion("ExportStopDeviceSearch complete");
    return true;
}

int DllMain(void* /*instance*/, uint32_t reason, void* /*reserved*/) {
    if (reason == os::kDllProcessAttach) {
        ExportLog()->AppSetting_WriteVroLog(kvlog::kStartup, kvlog::kDetail,
                                            "Attempting to initiate Kolvane extension DLL");
        // The plug-in has no framework resources to register: the extension
        // module steps of the attach have nothing to do here.
        if (EtsInitiateEts(kPluginTechnology, kPluginKind, kPluginSuiteName, kPluginVersion) == 0) {
            os::MessageBox(kInitiateFailedText, kInitiateFailedCaption, kInitiateFailedStyle);
            return 0;
        }
        LoadTestCaseInformation(p_ic_test_case_group_data, g_suiteTestPathList, g_suiteIcxTable, kPluginSuiteName);
        return 1;
    }
    if (reason == os::kDllProcessDetach) {
        // A test case still running keeps using the stack binding: the wait
        // for it is bounded, and when it runs on the binding and the stack
        // module stay (this module stays mapped as well).
        const bool idle = TestCaseRunner::GetInstance(kPluginSuiteName)->WaitUntilIdle(kUnloadWaitMs);
        if (!idle) {
            ExportLog()->AppSetting_WriteVroLog(kvlog::kStartup, kvlog::kError,
                                                "DllMain - a test case is still running at unload.");
            // The stack ends and the host link ends (its lines written out
            // first), but the objects the running test case uses (the
            // parameter stores, the run-time object, the analyser, the
            // binding) stay, so that nothing is freed under it.
            CStackInterface::GetInstance(kPluginSuiteName)->RVK_ExitStack();
            LogHandlerInterface* log = LogHandlerInterface::GetInstance(kPluginSuiteName);
            log->RTGI_CleanAtExit();
            log->AppSetting_CloseLog(kvlog::kStartup);
            log->AppSetting_CloseLog(kvlog::kSettingsLog);
            return 1;
        }
        CStackInterface::GetInstance(kPluginSuiteName)->UnloadSnifferApi();
        CleanAtExit(kPluginSuiteName);
        // The stack keeps the transport callbacks of this module: it is
        // unloaded with the module when nothing uses it any more (Release
        // itself keeps it while a prompt report or a device search runs).
        CStackInterface::Release();
        return 1;
    }
    return 1;
}

}  // extern "C"
