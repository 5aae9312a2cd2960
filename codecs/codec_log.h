// The codecs' log seam. Lines go to the host library's log (category and
// level as given); tests may observe them instead.
//
// THREAD-SAFETY: Log may be called from any thread. SetLogObserver is meant
// for test set-up, before codecs run on other threads.
#pragma once

#include <string>

#include "platform/common/format_std_string.h"

namespace codec {

using LogObserver = void (*)(void* context, int category, int level, const std::string& text);

// Routes every codec log line to observer (null: back to the host log).
void SetLogObserver(LogObserver observer, void* context);

void WriteLogLine(int category, int level, const std::string& text);

template <typename... Args>
void Log(int category, int level, const char* format, const Args&... args) {
    WriteLogLine(category, level, formatStdString(format, args...));
}

}  // namespace codec
