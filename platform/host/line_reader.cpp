#include "platform/host/line_reader.h"

#include <cerrno>
#include <unistd.h>

namespace host {

std::optional<std::string> LineReader::Next(bool* tooLong) {
    if (tooLong != nullptr) *tooLong = false;
    if (eof_) return std::nullopt;
    std::string line;
    bool overflow = false;
    bool any = false;
    while (true) {
        char c = 0;
        const ssize_t n = ::read(fd_, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            eof_ = true;
            if (!any) return std::nullopt;
            break;
        }
        any = true;
        if (c == '\n') break;
        if (line.size() >= maxLine_) {
            overflow = true;  // keep reading to the end of the line, keep nothing
            continue;
        }
        line += c;
    }
    ++lineNumber_;
    if (overflow) {
        if (tooLong != nullptr) *tooLong = true;
        return std::nullopt;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

}  // namespace host
