// The background flusher of the log files: once poked, it waits one period
// (os::clock milliseconds, so tests can speed it up) and then runs the flush
// function; idle, it sleeps until the next poke. Its thread (os::Thread) is
// started by the first poke.
//
// THREAD-SAFETY: every member may be called from any thread. The flush
// function runs on the flusher's thread with no lock of this class held.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace os {
class Thread;
}

namespace common::detail {

class LogFlusher {
public:
    LogFlusher(std::function<void()> flush, uint32_t periodMs);
    ~LogFlusher();

    // Asks for a flush within one period. False when there is no flusher
    // thread (it could not be started, or Stop was called): the caller then
    // flushes itself.
    bool Poke();
    // The wait after a poke; os::kInfinite: none (only callers flush).
    void SetPeriod(uint32_t periodMs);
    // Ends the thread (a pending flush is left to the caller) and joins it;
    // later pokes return false.
    void Stop();

private:
    void Run();

    const std::function<void()> flush_;
    std::mutex lock_;
    uint32_t periodMs_;     // guarded by lock_
    std::condition_variable wake_;
    bool poked_ = false;    // guarded by lock_
    bool stopped_ = false;  // guarded by lock_
    bool failed_ = false;   // guarded by lock_: the thread could not be made
    std::shared_ptr<os::Thread> thread_;  // guarded by lock_
};

}  // namespace common::detail
