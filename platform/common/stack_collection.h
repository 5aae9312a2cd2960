// CStackCollection: chooses and loads the protocol-stack module for a
// selection (family "LE", stack index, version text); CStackVersion: the
// version of a stack as a value.
//
// Choice of the module, first that applies:
//   1. a test control mapping of (index, version) (common_test.h);
//   2. the environment variable KV_STACK_LIB: one bare module name for every
//      selection;
//   3. the first matching line of stacks.conf beside libCommon.so (format in
//      stack_config.h);
//   4. the simulated stack "sim_stack.so".
// The name is loaded with os::LoadLibrary's name rules; a name that is not a
// bare module name is refused. A module named by KV_STACK_LIB or stacks.conf
// must have the stack's entry point RVK_InitStack, else it is "not a
// protocol stack" and is unloaded again. stacks.conf is read only when it is
// a regular file (a FIFO or a device is skipped with a log line, never
// waited on). A negative index, a refused name, a module that does not load
// and one that is not a stack fail the selection: SelectStack returns null
// and writes a category 52, level 4 line; the module selected before stays
// selected.
//
// OWNERSHIP of modules: SelectStack takes one loader reference per module it
// selects and hands it to the caller (the stack binding). Selecting the
// module held now again returns the same handle without a new reference.
// When another module is selected, the new one becomes the selected module
// and the old one is left to the caller, which ends it and frees it
// (os::FreeLibrary) once. The collection never frees a module, not even when
// destroyed.
//
// THREAD-SAFETY: SelectStack and GetSelectedStack may be called from any
// thread (one lock per collection); UpdateStackInfo writes through the
// caller's pointers and is as safe as the caller's table.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "platform/os/library.h"

class CStackVersion {
public:
    CStackVersion() = default;
    explicit CStackVersion(std::string text) : text_(std::move(text)) {}
    // The version text; "" for a default-constructed version.
    std::string GetStringVersion() const { return text_; }
    bool operator==(const CStackVersion& other) const { return text_ == other.text_; }

private:
    std::string text_;
};

class CStackCollection {
public:
    using StackInfoMap = std::map<std::string, std::pair<int*, CStackVersion*>>;

    explicit CStackCollection(const std::string& name = std::string()) : name_(name) {}
    ~CStackCollection() = default;
    CStackCollection(const CStackCollection&) = delete;
    CStackCollection& operator=(const CStackCollection&) = delete;

    // Chooses and loads the stack module; its handle, or null on failure.
    os::Module SelectStack(const std::string& family, int index, const std::string& version);
    // The module selected now; null before the first successful selection.
    os::Module GetSelectedStack() const;

    // For each test-case name of the map: writes the stack index and version
    // chosen for it through the pair's pointers (null pointers are skipped).
    // Every test case gets stack index 0 and the default version.
    static void UpdateStackInfo(const std::string& technology, const std::string& key, StackInfoMap& map);

    const std::string& name() const { return name_; }

private:
    std::string name_;
    mutable std::mutex lock_;
    os::Module selected_ = nullptr;  // guarded by lock_
    std::string selectedName_;       // module name it was loaded by; guarded by lock_
};
