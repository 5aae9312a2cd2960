// SnifferBinding: the protocol analyser library (SnifferAPI) bound by name.
// Load resolves its 13 functions in a fixed order; the six the controller
// calls have wrappers that return the analyser's status (0 success).
//
// A call into the library counts itself in one of kCallSlots counters, the
// one of its thread, each on a cache line of its own, so the sender and the
// drivers' reader threads pay one uncontended atomic add and never wait for
// each other. Unload marks the binding unbound and then waits until every
// counter is zero, so the library is never released under a thread that is
// inside it; after Unload every wrapper returns kNotLoaded. The library is
// loaded and released with no lock of the binding held (the loader has a lock
// of its own and runs the module's DllMain).
//
// The file is a bare module name: the loader looks for it beside the module
// that holds this code (the driver) and then in the module path, never in
// the current folder; a name with a '/' is refused.
//
// THREAD-SAFETY: every member may be called from any thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include "platform/os/library.h"

namespace zt {

// The analyser verdict of a verdict code: 0->2, 1->1, 2->0, 3->3, else 4.
int AnalyserVerdict(int verdict);

class SnifferBinding {
public:
    static constexpr int kNotLoaded = -1;

    // Loads the library file and resolves the functions; false (library kept
    // when it loaded) with the reason in failure.
    bool Load(const std::string& file, std::string& failure);
    void Unload();
    bool Loaded() const;
    // The file the bound library was loaded from; empty when none is bound.
    std::string Path() const;

    // Name and version texts from SnifferGetInfo ("<Unknown>" on failure).
    std::string Info(int index);

    int Initialize();
    int TestCaseStarted(const char* name, const char* profile);
    int TestCaseEnded(const char* name, int verdict, int ms);
    int LogHci(int direction, int type, const uint8_t* packet, int length, int ms);
    int LogVerdictDescription(const char* text, int verdict, int ms);

    // The names resolved, in order.
    static constexpr const char* kNames[] = {
        "SnifferInitialize",     "SnifferTerminate",       "SnifferGetInfo",       "SnifferStartApplication",
        "SnifferStopApplication", "SnifferStartSniffing",  "SnifferStopSniffing",  "SnifferOpenDisplay",
        "SnifferCloseDisplay",   "SnifferTestCaseStarted", "SnifferTestCaseEnded", "SnifferLogHci",
        "SnifferLogVerdictDescription"};

private:
    using NoArgs = int (*)();
    using GetInfoFn = int (*)(int, char*, int, int*);
    using TestCaseStartedFn = int (*)(const char*, const char*);
    using TestCaseEndedFn = int (*)(const char*, int, int);
    using LogHciFn = int (*)(int, int, const uint8_t*, int, int);
    using LogVerdictFn = int (*)(const char*, int, int);

    static constexpr size_t kCallSlots = 16;
    struct alignas(64) CallSlot {
        std::atomic<int> inside{0};
    };
    // Calls function index with the arguments while the binding is bound.
    template <typename Fn, typename... Args>
    int Call(int index, Args... args);
    static size_t ThreadSlot();

    // Load and Unload, one at a time; also guards module_ and path_.
    mutable std::mutex mutex_;
    os::Module module_ = nullptr;
    std::string path_;
    std::atomic<bool> bound_{false};
    std::atomic<void*> functions_[13] = {};
    CallSlot slots_[kCallSlots];
};

}  // namespace zt
