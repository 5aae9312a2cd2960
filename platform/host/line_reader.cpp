#include "platform/host/line_reader.h"

#include <cerrno>
#include <unistd.h>

namespace host {
namespace {

LineReader::Source FromDescriptor(int fd) {
    return [fd](char* buffer, std::size_t n) { return ::read(fd, buffer, n); };
}

}  // namespace

LineReader::LineReader(Source source, std::size_t maxLine, std::size_t block)
    : source_(std::move(source)), maxLine_(maxLine), buffer_(block) {}

LineReader::LineReader(int fd, std::size_t maxLine) : LineReader(FromDescriptor(fd), maxLine, 1) {}

LineReader LineReader::Unbuffered(Source source, std::size_t maxLine) {
    return LineReader(std::move(source), maxLine, 1);
}

LineReader LineReader::Buffered(int fd, std::size_t maxLine) { return Buffered(FromDescriptor(fd), maxLine); }

LineReader LineReader::Buffered(Source source, std::size_t maxLine) {
    return LineReader(std::move(source), maxLine, kBlock);
}

bool LineReader::NextChar(char* c) {
    while (position_ == filled_) {
        if (eof_) return false;
        const ssize_t n = source_(buffer_.data(), buffer_.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) error_ = errno != 0 ? errno : EIO;
        if (n <= 0) {
            eof_ = true;
            return false;
        }
        position_ = 0;
        filled_ = static_cast<std::size_t>(n);
    }
    *c = buffer_[position_++];
    return true;
}

std::optional<std::string> LineReader::Next(bool* tooLong) {
    if (tooLong != nullptr) *tooLong = false;
    if (eof_ && position_ == filled_) return std::nullopt;
    std::string line;
    bool overflow = false;
    bool any = false;
    char c = 0;
    while (true) {
        if (!NextChar(&c)) {
            // A line cut by a read error is not a line.
            if (!any || error_ != 0) return std::nullopt;
            break;
        }
        any = true;
        if (c == '\n') break;
        // One octet past the bound is kept: it may be the "\r" of a "\r\n"
        // line end, which does not count.
        if (line.size() > maxLine_) {
            overflow = true;  // keep reading to the end of the line, keep nothing
            continue;
        }
        line += c;
    }
    ++lineNumber_;
    if (!overflow && !line.empty() && line.back() == '\r') line.pop_back();
    if (overflow || line.size() > maxLine_) {
        if (tooLong != nullptr) *tooLong = true;
        return std::nullopt;
    }
    return line;
}

}  // namespace host
