/*
 * Collects new content in a temporary file beside the target and puts it in place with one rename.
 * Open creates the file, Write appends to it, and Commit syncs, closes and renames; the destructor
 * abandons whatever was not committed. Commit does not know of a failed Write, so the caller must
 * skip it then, as ReplaceFileContent does.
 */
#include "platform/os/replacing_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

namespace os {

namespace {
// Shared by all objects, so threads of one process get different names; the process id separates
// processes.
std::atomic<unsigned> sequence{0};
}  // namespace

ReplacingFile::~ReplacingFile() { Abandon(); }

bool ReplacingFile::Open(const std::string& target, mode_t mode) {
    Abandon();
    if (target.empty()) {
        errno = ENOENT;
        return false;
    }
    target_ = target;
    // A fresh name beside the target, created exclusively: an existing file
    // or link of that name is never opened.
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::string name = target + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(sequence++);
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0) {
            fd_ = fd;
            temporary_ = name;
            return true;
        }
        // Only a name already taken is worth another try, with the next sequence number.
        if (errno != EEXIST) return false;
    }
    errno = EEXIST;
    return false;
}

bool ReplacingFile::Write(std::string_view bytes) {
    if (fd_ < 0) {
        errno = EBADF;
        return false;
    }
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // A write may take only part of the bytes; the loop goes on with the rest.
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

bool ReplacingFile::Commit() {
    if (fd_ < 0) {
        errno = EBADF;
        return false;
    }
    const int fd = fd_;
    // Given up before the close, so a later Abandon cannot close a descriptor number that has
    // since been reused.
    fd_ = -1;
    // Synced before the rename, so the target's name is not moved to content that has not reached
    // the disk.
    bool ok = ::fsync(fd) == 0;
    int error = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok && std::rename(temporary_.c_str(), target_.c_str()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        ::unlink(temporary_.c_str());
        temporary_.clear();
        errno = error;
        return false;
    }
    temporary_.clear();
    return true;
}

void ReplacingFile::Abandon() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temporary_.empty()) {
        // Keeps the unlink from replacing the errno the caller is about to read.
        const int error = errno;
        ::unlink(temporary_.c_str());
        errno = error;
        temporary_.clear();
    }
}

bool ReplaceFileContent(const std::string& target, std::string_view content, mode_t mode) {
    ReplacingFile file;
    return file.Open(target, mode) && file.Write(content) && file.Commit();
}

}  // namespace os
