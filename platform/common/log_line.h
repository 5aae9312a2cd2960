// Assembly of one log-file line straight into a buffer:
//   "YYYY-MM-DD HH:MM:SS.mmm [<category>] [<level>] <text>\n"   (log lines)
//   "YYYY-MM-DD HH:MM:SS.mmm <text>\n"                          (output window)
// The text loses its trailing line ends, its other control characters (C0,
// DEL, and C1 bytes outside valid UTF-8) are escaped ("\n", "\r", "\t",
// "\xNN"; line_escape.h) and it is cut at kMaxLogTextLength (" ..." marks
// the cut), so one call stays one line.
//
// TimeLabel keeps the local-time split of the current second, so the date
// and time are worked out once per second, not once per line.
//
// THREAD-SAFETY: the free functions may be called from any thread; one
// TimeLabel is used by one thread at a time (its owner's lock).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace common::detail {

// Longest text written to a file in one line; the rest is cut off.
inline constexpr std::size_t kMaxLogTextLength = 64 * 1024;

class TimeLabel {
public:
    // Appends "YYYY-MM-DD HH:MM:SS.mmm" for when, in local time.
    void Append(std::string& out, std::chrono::system_clock::time_point when);

private:
    int64_t second_ = INT64_MIN;  // the second head_ was made for
    char head_[48] = {};          // "YYYY-MM-DD HH:MM:SS."
    std::size_t headLength_ = 0;
};

// Appends the text made safe for one line (see above).
void AppendOneLine(std::string& out, std::string_view text);
void AppendLogLine(std::string& out, TimeLabel& label, std::chrono::system_clock::time_point when, int category,
                   int level, std::string_view text);
void AppendOutputLine(std::string& out, TimeLabel& label, std::chrono::system_clock::time_point when,
                      std::string_view text);

}  // namespace common::detail
