// The SCO diagnostics nothing calls.
#include "usbdriver/sco_diagnostics.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace zt {
namespace {

// Writes the whole text to a file opened with the flags; owner-only when made.
bool WriteAll(const char* path, int flags, const std::string& text) {
    // The caller's flags decide what happens to existing content: O_TRUNC replaces it, O_APPEND
    // adds to it. The mode applies only when the file is created, so an existing file keeps its
    // permissions. Missing folders are not made; the open then fails.
    int fd = ::open(path, flags | O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    size_t done = 0;
    while (done < text.size()) {
        // A write may take fewer bytes than asked, so the loop resumes at the first unwritten one.
        // On failure, whatever was already written stays in the file.
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0) {
            ::close(fd);
            return false;
        }
        done += static_cast<size_t>(n);
    }
    // Some file systems report a failed write only at close, so its result counts too.
    return ::close(fd) == 0;
}

}  // namespace

// Reserved up front so that appending under the lock does not reallocate on the way to the limit.
ScoGatherer::ScoGatherer() { bytes_.reserve(kScoGatherSize); }

ScoGatherer& ScoGatherer::Instance() {
    // Never deleted, so it can still be used while other statics are being destroyed.
    static ScoGatherer* gatherer = new ScoGatherer;
    return *gatherer;
}

void ScoGatherer::SetPattern(const std::array<uint8_t, 3>& pattern) {
    std::lock_guard lock(lock_);
    pattern_ = pattern;
}

size_t ScoGatherer::Gathered() const {
    std::lock_guard lock(lock_);
    return bytes_.size();
}

bool ScoGatherer::Written() const {
    std::lock_guard lock(lock_);
    return done_;
}

bool ScoGatherer::Gather(const std::string& caller, const uint8_t* data, size_t length, uint64_t received,
                         uint64_t transmitted) {
    std::string text;
    {
        std::lock_guard lock(lock_);
        if (done_) return false;
        // Comparing with the space left avoids overflow in size + length; the subtraction cannot
        // wrap because the buffer never exceeds the limit. With 153000 bytes held, a piece of 599
        // fits and one of 600 ends the gathering. A null piece ends it too, whatever its length.
        if (data != nullptr && length <= kScoGatherSize - bytes_.size()) {
            bytes_.insert(bytes_.end(), data, data + length);
            return true;
        }
        // Set under the lock, so a single caller renders and writes the file, and the slow file
        // work can happen after the lock is released.
        done_ = true;
        text = Render(caller, bytes_, pattern_, received, transmitted);
        bytes_.clear();
        bytes_.shrink_to_fit();
    }
    WriteAll(kScoGatherFile, O_TRUNC, text);
    return false;
}

std::string ScoGatherer::Render(const std::string& caller, const std::vector<uint8_t>& bytes,
                                const std::array<uint8_t, 3>& pattern, uint64_t received, uint64_t transmitted) {
    std::string text = caller + ": received:" + std::to_string(received) +
                       "  transmitted:" + std::to_string(transmitted) + "\n\n";
    text.reserve(text.size() + bytes.size() * 3 + 64);
    char hex[8];
    for (size_t i = 0; i < bytes.size(); ++i) {
        // Tested at each byte, with the bound keeping the look-ahead inside the buffer. For the
        // pattern 01 02 03, the bytes FF 01 02 03 become "FF ", a blank line, then "01 02 03 ".
        const bool paragraph = i + 2 < bytes.size() && bytes[i] == pattern[0] && bytes[i + 1] == pattern[1] &&
                               bytes[i + 2] == pattern[2];
        std::snprintf(hex, sizeof hex, paragraph ? "\n\n%.2X " : "%.2X ", bytes[i]);
        text += hex;
    }
    return text;
}

// Text and newline go in as one string, so a line is normally a single appending write and
// concurrent callers need no lock here.
bool AppendHackLog(const std::string& text) { return WriteAll(kHackLogFile, O_APPEND, text + "\n"); }

}  // namespace zt
