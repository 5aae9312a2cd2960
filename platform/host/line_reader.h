// LineReader: reads lines from a file descriptor with a bound on their
// length, one byte at a time, so nothing past the line's end is taken from
// the descriptor (standard input stays usable by whoever reads next).
//
// Ownership: the descriptor is not owned or closed.
// THREAD-SAFETY: one reader per thread, or the caller locks.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace host {

class LineReader {
public:
    static constexpr std::size_t kMaxLine = 4096;

    explicit LineReader(int fd, std::size_t maxLine = kMaxLine) : fd_(fd), maxLine_(maxLine) {}

    // The next line without its line end ("\n" or "\r\n"), or nullopt at the
    // end of the input. A line longer than the bound is consumed whole and
    // given as nullopt with *tooLong set.
    std::optional<std::string> Next(bool* tooLong = nullptr);
    // Lines read so far (for messages).
    std::size_t lineNumber() const { return lineNumber_; }

private:
    int fd_;
    std::size_t maxLine_;
    std::size_t lineNumber_ = 0;
    bool eof_ = false;
};

}  // namespace host
