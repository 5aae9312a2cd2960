// The stack configuration: which protocol-stack module CStackCollection
// loads for a (family, stack index, version) selection.
//
// File "stacks.conf", beside libCommon.so. One entry per line:
//     <family> <index> <version> <module>
// fields separated by blanks or tabs; family compared ignoring case ("LE"),
// index a decimal number 0 or above, version the exact version text or "*"
// for any version (an empty version text is matched by "*" only), module a
// bare module name loaded by the loader's name rules (beside the library,
// then the module path; ".dll" becomes ".so"). '#' starts a comment; blank
// lines are ignored. The first matching line wins. Example:
//     # family index version module
//     LE       0     *       sim_stack.so
//     LE       1     5.0     other_stack.so
// Malformed lines are skipped and reported. A file larger than
// kMaxStackConfigSize is not read.
//
// A module name from any setting (this file, KV_STACK_LIB) must be a bare
// name: letters, digits, '.', '_', '-', '+', not starting with '.', at most
// kMaxModuleNameLength characters; a path is never taken from a setting.
//
// THREAD-SAFETY: pure functions over values.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace common {

inline constexpr const char* kStackConfigFileName = "stacks.conf";
inline constexpr const char* kStackLibEnv = "KV_STACK_LIB";
inline constexpr const char* kDefaultStackModule = "sim_stack.so";
// A module a setting names is taken as a protocol stack only when it has
// this entry point.
inline constexpr const char* kStackMarkerExport = "RVK_InitStack";
inline constexpr const char* kAnyStackVersion = "*";
inline constexpr std::size_t kMaxStackConfigSize = 64 * 1024;
inline constexpr std::size_t kMaxStackConfigLine = 1024;
inline constexpr std::size_t kMaxModuleNameLength = 255;

struct StackConfigEntry {
    std::string family;
    int index = 0;
    std::string version;  // kAnyStackVersion matches every version
    std::string module;
};

struct StackConfig {
    std::vector<StackConfigEntry> entries;
    // One text per skipped line: "line <n>: <reason>".
    std::vector<std::string> problems;
};

// True for a bare module name as described above.
bool IsBareModuleName(const std::string& name);

StackConfig ParseStackConfig(const std::string& text);

// The module of the first entry that matches, or nullopt.
std::optional<std::string> FindStackModule(const StackConfig& config, const std::string& family, int index,
                                           const std::string& version);

}  // namespace common
