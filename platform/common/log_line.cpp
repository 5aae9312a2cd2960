// Log-line assembly: see log_line.h.
#include "platform/common/log_line.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/common/line_escape.h"

namespace common::detail {

namespace {

void AppendNumber(std::string& out, long long value) {
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, result.ptr);
}

bool IsPlainAscii(unsigned char c) { return c >= 0x20 && c < 0x7F; }

// The length of the run from `from` of printable ASCII, up to end; eight
// bytes at a time (a byte below 0x20, 0x7F or above stops the run).
std::size_t PlainRun(const char* text, std::size_t from, std::size_t end) {
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    constexpr uint64_t kHighs = 0x8080808080808080ull;
    std::size_t i = from;
    for (; i + 8 <= end; i += 8) {
        uint64_t x;
        std::memcpy(&x, text + i, sizeof x);
        const uint64_t below = (x - kOnes * 0x20) & ~x & kHighs;  // some byte < 0x20
        const uint64_t del = x ^ (kOnes * 0x7F);
        const uint64_t isDel = (del - kOnes) & ~del & kHighs;  // some byte == 0x7F
        if ((below | isDel | (x & kHighs)) != 0) break;
    }
    while (i < end && IsPlainAscii(static_cast<unsigned char>(text[i]))) ++i;
    return i - from;
}

}  // namespace

void TimeLabel::Append(std::string& out, std::chrono::system_clock::time_point when) {
    // A label for the reader only; no timing depends on it.
    const auto sinceEpoch = when.time_since_epoch();
    const auto seconds = std::chrono::floor<std::chrono::seconds>(sinceEpoch);
    const int millis =
        static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch - seconds).count());
    if (seconds.count() != second_) {
        const std::time_t t = static_cast<std::time_t>(seconds.count());
        std::tm parts{};
        localtime_r(&t, &parts);
        const int n = std::snprintf(head_, sizeof head_, "%04d-%02d-%02d %02d:%02d:%02d.", parts.tm_year + 1900,
                                    parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
        headLength_ = n < 0 ? 0 : std::min(static_cast<std::size_t>(n), sizeof head_ - 1);
        second_ = seconds.count();
    }
    const char tail[3] = {static_cast<char>('0' + millis / 100), static_cast<char>('0' + millis / 10 % 10),
                          static_cast<char>('0' + millis % 10)};
    out.append(head_, headLength_);
    out.append(tail, sizeof tail);
}

void AppendOneLine(std::string& out, std::string_view text) {
    std::size_t end = text.size();
    while (end > 0 && (text[end - 1] == '\n' || text[end - 1] == '\r')) --end;
    const bool cut = end > kMaxLogTextLength;
    if (cut) end = kMaxLogTextLength;
    // Runs of printable ASCII are copied whole; the other bytes one
    // sequence at a time, escaped where line_escape says so.
    std::size_t i = 0;
    for (;;) {
        const std::size_t run = PlainRun(text.data(), i, end);
        out.append(text.data() + i, run);
        i += run;
        if (i >= end) break;
        i = line_escape::AppendSequence(out, text.data(), i, end);
    }
    if (cut) out += " ...";
}

void AppendLogLine(std::string& out, TimeLabel& label, std::chrono::system_clock::time_point when, int category,
                   int level, std::string_view text) {
    label.Append(out, when);
    out += " [";
    AppendNumber(out, category);
    out += "] [";
    AppendNumber(out, level);
    out += "] ";
    AppendOneLine(out, text);
    out += '\n';
}

void AppendOutputLine(std::string& out, TimeLabel& label, std::chrono::system_clock::time_point when,
                      std::string_view text) {
    label.Append(out, when);
    out += ' ';
    AppendOneLine(out, text);
    out += '\n';
}

}  // namespace common::detail
