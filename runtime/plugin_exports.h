// The plug-in's exported interface: the 23 functions a host binds by name,
// and the module entry point DllMain that the loader calls on attach and
// detach.
//
// Seventeen exports are extern "C" (plain names); EtsInitiateEts,
// CleanAtExit, LoadTestCaseInformation, ExportInitiateEtsEx,
// ExportStartTestCaseEx and ExportTestCaseFinished keep C++ linkage, so their
// symbol names encode the argument types (the k*Symbol constants below are
// those names, for a host's GetProcAddress). Texts pass as std::string by
// value or by const reference exactly as declared; host and plug-in share one
// C++ run-time library. Every export whose last argument is a key takes it by
// value.
//
// Empty key: ExportInitiateEts, ExportInitiateEtsEx, ExportGetTestTree,
// ExportStartTestCase, ExportStartTestCaseEx and ExportSetTSParameter use
// the suite name for an empty key; the others pass it on unchanged.
//
// Each export but EtsInitiateEts, LoadTestCaseInformation and CleanAtExit
// logs an entry line (category 40, level 1) and a completion line (level 2;
// none for ExportSetCallback) through the host log object of the empty name.
//
// THREAD-SAFETY: the exports may be called from any host thread; the engine
// objects they call lock what they share.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/test_case_table.h"

struct IcxData;
namespace ui {
class PropertyPage;
}

#define KV_PLUGIN_EXPORT __attribute__((visibility("default")))

// The suite's name, the suite kind and version that the attach initiates with.
inline constexpr const char* kPluginTechnology = "bluetooth";
inline constexpr const char* kPluginKind = "dll";
inline constexpr const char* kPluginSuiteName = "Kolvane";
inline constexpr const char* kPluginVersion = "0200";

// ---- C++ linkage ------------------------------------------------------------

// 1 when the run-time object's five initiation steps succeeded, else 0.
KV_PLUGIN_EXPORT int EtsInitiateEts(const char* technology, const char* kind, const char* suiteName,
                                    const char* version);
KV_PLUGIN_EXPORT void LoadTestCaseInformation(TCData* table, std::string* testPathList, const IcxData* icxTable,
                                              std::string key);
KV_PLUGIN_EXPORT void CleanAtExit(std::string key);
KV_PLUGIN_EXPORT bool ExportInitiateEtsEx(const std::string& projectPath, const std::string& userDll,
                                          const std::string& localAddress, std::string key);
KV_PLUGIN_EXPORT bool ExportStartTestCaseEx(std::string testCaseName, bool enableMaximumLogging, std::string key);
KV_PLUGIN_EXPORT bool ExportTestCaseFinished(std::string testCaseName, std::string key);

// ---- plain names ----------------------------------------------------------------

extern "C" {
// The 25 host values (host_callbacks.h) reach Common unchanged.
KV_PLUGIN_EXPORT void ExportSetCallback(uintptr_t v0, uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4,
                                        uintptr_t v5, uintptr_t v6, uintptr_t v7, uintptr_t v8, uintptr_t v9,
                                        uintptr_t v10, uintptr_t v11, uintptr_t v12, uintptr_t v13, uintptr_t v14,
                                        uintptr_t v15, uintptr_t v16, uintptr_t v17, uintptr_t v18, uintptr_t v19,
                                        uintptr_t v20, uintptr_t v21, uintptr_t v22, uintptr_t v23, uintptr_t v24,
                                        std::string key);
KV_PLUGIN_EXPORT bool ExportInitiateEts(const std::string& projectPath, const std::string& userDll, std::string key);
KV_PLUGIN_EXPORT bool ExportReloadEts(const std::string& userDll, std::string key);
KV_PLUGIN_EXPORT bool ExportReinitEts(std::string key);
// The test tree text's characters, without a terminating zero.
KV_PLUGIN_EXPORT std::vector<char> ExportGetTestTree(std::string key);
// False when the host refused the tick-count reset or the test-case thread
// could not start; otherwise the verdict follows from the test-case thread.
KV_PLUGIN_EXPORT bool ExportStartTestCase(std::string testCaseName, std::string key);
KV_PLUGIN_EXPORT bool ExportSetTSParameter(std::string parameterName, std::string parameterType,
                                           std::string parameterValue, std::string key);
KV_PLUGIN_EXPORT bool ExportStopTestCase(std::string key);
// The settings dialog with the host's two pages (either may be null): 1
// after OK, else 2.
KV_PLUGIN_EXPORT int ExportOnSettings(ui::PropertyPage* hostPage1, ui::PropertyPage* hostPage2, std::string key);
KV_PLUGIN_EXPORT void ExportSetPostLogging(bool bPostLogging, std::string key);
KV_PLUGIN_EXPORT void ExportSetMscLogging(bool bMscLogging, std::string key);
KV_PLUGIN_EXPORT bool ExportInitStack(std::string key);
KV_PLUGIN_EXPORT bool ExportExitStack(std::string key);
KV_PLUGIN_EXPORT bool ExportStartDeviceSearch(std::string filter, std::string mask, std::string key);
KV_PLUGIN_EXPORT bool ExportStartDeviceSearchEx(std::string filter, std::string mask, std::string deviceTypeFilter,
                                                std::string key);
KV_PLUGIN_EXPORT bool ExportGetDeviceSearchCache(std::string filter, std::string mask, std::string key);
KV_PLUGIN_EXPORT bool ExportStopDeviceSearch(std::string key);

// The loader's attach (reason 1) and detach (reason 0).
KV_PLUGIN_EXPORT int DllMain(void* instance, uint32_t reason, void* reserved);
}

// ---- for hosts: the types and symbol names of the exports ------------------------

namespace plugin {

using EtsInitiateEtsFn = decltype(&::EtsInitiateEts);
using LoadTestCaseInformationFn = decltype(&::LoadTestCaseInformation);
using CleanAtExitFn = decltype(&::CleanAtExit);
using ExportInitiateEtsExFn = decltype(&::ExportInitiateEtsEx);
using ExportStartTestCaseExFn = decltype(&::ExportStartTestCaseEx);
using ExportTestCaseFinishedFn = decltype(&::ExportTestCaseFinished);
using ExportSetCallbackFn = decltype(&::ExportSetCallback);
using ExportInitiateEtsFn = decltype(&::ExportInitiateEts);
using ExportReloadEtsFn = decltype(&::ExportReloadEts);
using ExportReinitEtsFn = decltype(&::ExportReinitEts);
using ExportGetTestTreeFn = decltype(&::ExportGetTestTree);
using ExportStartTestCaseFn = decltype(&::ExportStartTestCase);
using ExportSetTSParameterFn = decltype(&::ExportSetTSParameter);
using ExportStopTestCaseFn = decltype(&::ExportStopTestCase);
using ExportOnSettingsFn = decltype(&::ExportOnSettings);
using ExportSetPostLoggingFn = decltype(&::ExportSetPostLogging);
using ExportSetMscLoggingFn = decltype(&::ExportSetMscLogging);
using ExportInitStackFn = decltype(&::ExportInitStack);
using ExportExitStackFn = decltype(&::ExportExitStack);
using ExportStartDeviceSearchFn = decltype(&::ExportStartDeviceSearch);
using ExportStartDeviceSearchExFn = decltype(&::ExportStartDeviceSearchEx);
using ExportGetDeviceSearchCacheFn = decltype(&::ExportGetDeviceSearchCache);
using ExportStopDeviceSearchFn = decltype(&::ExportStopDeviceSearch);

// Symbol names of the six exports with C++ linkage (the C++ ABI's names of
// the declarations above).
inline constexpr const char* kEtsInitiateEtsSymbol = "_Z14EtsInitiateEtsPKcS0_S0_S0_";
inline constexpr const char* kLoadTestCaseInformationSymbol =
    "_Z23LoadTestCaseInformationP6TCDataPNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEEPK7IcxDataS6_";
inline constexpr const char* kCleanAtExitSymbol = "_Z11CleanAtExitNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE";
inline constexpr const char* kExportInitiateEtsExSymbol =
    "_Z19ExportInitiateEtsExRKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEES6_S6_S4_";
inline constexpr const char* kExportStartTestCaseExSymbol =
    "_Z21ExportStartTestCaseExNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEEbS4_";
inline constexpr const char* kExportTestCaseFinishedSymbol =
    "_Z22ExportTestCaseFinishedNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEES4_";

// The 17 plain names.
inline constexpr const char* kPlainExportNames[] = {
    "ExportSetCallback",       "ExportInitiateEts",        "ExportReloadEts",
    "ExportReinitEts",         "ExportGetTestTree",        "ExportStartTestCase",
    "ExportSetTSParameter",    "ExportStopTestCase",       "ExportOnSettings",
    "ExportSetPostLogging",    "ExportSetMscLogging",      "ExportInitStack",
    "ExportExitStack",         "ExportStartDeviceSearch",  "ExportStartDeviceSearchEx",
    "ExportGetDeviceSearchCache", "ExportStopDeviceSearch",
};
inline constexpr const char* kDecoratedExportNames[] = {
    kEtsInitiateEtsSymbol,        kLoadTestCaseInformationSymbol, kCleanAtExitSymbol,
    kExportInitiateEtsExSymbol,   kExportStartTestCaseExSymbol,   kExportTestCaseFinishedSymbol,
};

}  // namespace plugin
