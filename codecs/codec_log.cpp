/*
 * Passes each codec log line to an installed observer or, when there is none, to the host
 * library's log.
 */
#include "codecs/codec_log.h"

#include <mutex>

#include "platform/common/log_handler.h"

namespace codec {
namespace {
// Guards the observer and its context as a pair, so a line never sees one without the other.
std::mutex g_lock;
LogObserver g_observer = nullptr;
void* g_context = nullptr;
}  // namespace

void SetLogObserver(LogObserver observer, void* context) {
    std::lock_guard<std::mutex> hold(g_lock);
    g_observer = observer;
    g_context = context;
}

void WriteLogLine(int category, int level, const std::string& text) {
    LogObserver observer;
    void* context;
    {
        // The pair is copied and the lock released before the call, so an observer may itself log
        // or change the observer without a deadlock. A call already under way can still use the
        // old context after SetLogObserver returns, so that context must stay valid until then.
        std::lock_guard<std::mutex> hold(g_lock);
        observer = g_observer;
        context = g_context;
    }
    if (observer != nullptr) {
        observer(context, category, level, text);
        return;
    }
    // Log objects live for the whole process, so one lookup serves every line.
    static LogHandlerInterface* const host = LogHandlerInterface::GetInstance("");
    host->WriteLine(category, level, text);
}

}  // namespace codec
