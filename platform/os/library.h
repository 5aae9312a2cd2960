// Dynamic libraries, loaded by module name.
//
// Name rules: a name ending ".dll" loads the same base name with ".so"; a
// bare name (no '/') is looked for in the folder of the module that calls
// LoadLibrary, then in each folder of the module path (AddModulePath and the
// KV_MODULE_PATH environment variable, ':'-separated; relative folders are
// ignored, since they would name the current directory); never in the current
// directory. A name with a '/' is used as given.
//
// A module that exports DllMain (see DllMainFn) has it called with reason
// kDllProcessAttach after its first load (a false result fails the load: the
// module is closed and null returned, GetLastError() = kErrorDllInitFailed),
// and with kDllProcessDetach before its last FreeLibrary closes it.
//
// THREAD-SAFETY: all functions may be called from any thread.
#pragma once

#include <cstdint>
#include <string>

namespace os {

struct LibraryObject;
using Module = LibraryObject*;

inline constexpr uint32_t kDllProcessDetach = 0;
inline constexpr uint32_t kDllProcessAttach = 1;

// The entry point a module may export as extern "C" "DllMain".
using DllMainFn = int (*)(void* instance, uint32_t reason, void* reserved);

// Null on failure, with GetLastError() set (kErrorModNotFound when nothing by
// that name was found or it did not load) and LastLoadError() describing why.
Module LoadLibrary(const std::string& name);
// Null when the module is null or has no such export (kErrorProcNotFound).
void* GetProcAddress(Module module, const char* name);
// Drops one reference; false for a null or unknown module.
bool FreeLibrary(Module module);
// The file the module was loaded from; empty for an unknown module.
std::string ModuleFileName(Module module);
// The folder (with trailing '/') of the module that contains the address.
std::string ModuleFolderOf(const void* address);
// The text of the last failed load on this thread.
std::string LastLoadError();
// Adds a folder to the module path.
void AddModulePath(const std::string& folder);

template <typename Fn>
Fn GetProc(Module module, const char* name) {
    return reinterpret_cast<Fn>(GetProcAddress(module, name));
}

}  // namespace os
