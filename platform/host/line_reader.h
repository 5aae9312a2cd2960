// LineReader: reads lines with a bound on their length.
//
// Two ways of reading: unbuffered (one byte per read, so nothing past the
// line's end is taken from the descriptor and standard input stays usable by
// whoever reads next) and buffered (a file of its own, read in large
// blocks). A read error is reported as such (error()), never taken as the
// end of the input.
//
// Ownership: the descriptor is not owned or closed.
// THREAD-SAFETY: one reader per thread, or the caller locks.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace host {

class LineReader {
public:
    static constexpr std::size_t kMaxLine = 4096;
    static constexpr std::size_t kBlock = 64 * 1024;
    // Reads up to n octets into buffer: the count, 0 at the end, -1 with errno.
    using Source = std::function<ssize_t(char* buffer, std::size_t n)>;

    // Unbuffered over a descriptor or any source.
    explicit LineReader(int fd, std::size_t maxLine = kMaxLine);
    static LineReader Unbuffered(Source source, std::size_t maxLine = kMaxLine);
    // Buffered over a descriptor or any source.
    static LineReader Buffered(int fd, std::size_t maxLine = kMaxLine);
    static LineReader Buffered(Source source, std::size_t maxLine = kMaxLine);

    // The next line without its line end ("\n" or "\r\n"), or nullopt at the
    // end of the input or on a read error (error() then says which). A line
    // longer than the bound is consumed whole and given as nullopt with
    // *tooLong set.
    std::optional<std::string> Next(bool* tooLong = nullptr);
    // Lines read so far (for messages); a read error belongs to line
    // lineNumber() + 1.
    std::size_t lineNumber() const { return lineNumber_; }
    // The errno of a read error; 0 when none happened.
    int error() const { return error_; }

private:
    LineReader(Source source, std::size_t maxLine, std::size_t block);
    // The next octet; false at the end of the input or on an error.
    bool NextChar(char* c);

    Source source_;
    std::size_t maxLine_;
    std::vector<char> buffer_;
    std::size_t position_ = 0;
    std::size_t filled_ = 0;
    std::size_t lineNumber_ = 0;
    bool eof_ = false;
    int error_ = 0;
};

}  // namespace host
