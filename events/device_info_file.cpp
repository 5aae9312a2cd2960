#include "events/device_info_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/common/format_std_string.h"

namespace events {

std::string DeviceInfoLine(bool enabled) {
    return formatStdString(enabled ? "%s 1\n" : "%s 0\n", kServiceChangedWord);
}

bool WriteDeviceInfoFile(const std::string& path, bool enabled) {
    static std::atomic<unsigned> counter{0};
    const std::string text = DeviceInfoLine(enabled);
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temporary = formatStdString("%s.%d.%u.tmp", path.c_str(), static_cast<int>(::getpid()), counter.fetch_add(1));
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) return false;
    std::size_t done = 0;
    bool written = true;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            written = false;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    written = written && ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    if (!written || !closed || ::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace events
