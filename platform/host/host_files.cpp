/*
 * Opens a path and checks the kind of file on the open descriptor, not on the path, so what was
 * checked is what gets read. The whole-file reader goes through the same open, refuses the same
 * files and closes the descriptor on each way out. A caller of the plain open gets the descriptor
 * and must close it.
 */
#include "platform/host/host_files.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace host {

std::string ErrorText(int code) { return std::strerror(code); }

int OpenRegularFile(const std::string& path, std::string* error) {
    // Non-blocking, so that opening a FIFO without a writer returns at once.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        *error = path + ": " + ErrorText(errno);
        return -1;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        *error = path + " is not a regular file";
        return -1;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

std::optional<std::string> ReadSmallRegularFile(const std::string& path, std::size_t maxSize, std::string* error) {
    const int fd = OpenRegularFile(path, error);
    if (fd < 0) return std::nullopt;
    std::string text;
    char buffer[4096];
    while (true) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *error = path + ": " + ErrorText(errno);
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        // Tested before the append, so text never grows past maxSize, and a file of exactly
        // maxSize octets passes. With maxSize 5000, a read of 4096 fits and a next one of 905 is
        // refused.
        if (text.size() + static_cast<std::size_t>(n) > maxSize) {
            *error = path + " is larger than " + std::to_string(maxSize) + " octets";
            ::close(fd);
            return std::nullopt;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return text;
}

}  // namespace host
