// File listing and path helpers.
#include "platform/os/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace os {
namespace {

// Only the last dot counts: "a.tar.gz" gives "gz", "Makefile" gives "Makefile", and "name." gives
// an empty string.
std::string ExtensionOf(const std::string& name) {
    auto dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(dot + 1);
}

std::string JoinPath(const std::string& folder, const std::string& name) {
    if (!folder.empty() && folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

}  // namespace

int OpenRegularFile(const std::string& path, int accessMode) {
    const int fd = ::open(path.c_str(), accessMode | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return -1;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        // The code is chosen before close, which may change errno. info starts zeroed, so a failed
        // fstat is reported as EINVAL too.
        const int error = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
        ::close(fd);
        errno = error;
        return -1;
    }
    // The current flags are read first so that F_SETFL drops O_NONBLOCK alone and keeps the other
    // status flags.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

std::FILE* OpenRegularFileStream(const std::string& path, const char* mode) {
    const std::string text = mode == nullptr ? std::string() : std::string(mode);
    const bool update = text.find('+') != std::string::npos;
    // Only modes that start with 'r' pass, so a call never creates or truncates a file. A null
    // mode became empty text above and is refused here, before fdopen could see it.
    if (text.empty() || text[0] != 'r') {
        errno = EINVAL;
        return nullptr;
    }
    const int fd = OpenRegularFile(path, update ? O_RDWR : O_RDONLY);
    if (fd < 0) return nullptr;
    // On success the stream owns the descriptor and fclose closes it; on failure it still belongs
    // to this function.
    std::FILE* file = ::fdopen(fd, mode);
    if (file == nullptr) {
        const int error = errno;
        ::close(fd);
        errno = error;
    }
    return file;
}

uint32_t ListFilesByExtension(std::vector<std::string>& out, const std::string& folder,
                              const std::string& extension, bool recurse) {
    // An empty folder names nothing (never the current directory).
    if (folder.empty()) return 0;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return 0;
    std::vector<std::string> names;
    uint32_t error = 0;
    for (;;) {
        // readdir returns null both at the end and on an error; only an errno cleared beforehand
        // tells them apart.
        errno = 0;
        dirent* entry = ::readdir(dir);
        if (entry == nullptr) {
            error = static_cast<uint32_t>(errno);
            break;
        }
        if (entry->d_name[0] == '.') continue;
        names.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    if (error != 0) return error;
    // The folder is already closed here, so recursion holds one open directory at a time, however
    // deep the tree. Order is by byte value: "B.txt" comes before "a.txt".
    std::sort(names.begin(), names.end());

    for (const auto& name : names) {
        const std::string path = JoinPath(folder, name);
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) continue;  // gone meanwhile
        if (S_ISDIR(st.st_mode)) {
            if (!recurse) continue;
            uint32_t result = ListFilesByExtension(out, path, extension, true);
            // An error below ends the whole search, but paths appended so far stay in out.
            if (result != 0) return result;
            continue;
        }
        if (S_ISLNK(st.st_mode)) {
            // A link counts as the file it names; a link to a folder is never followed.
            if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        } else if (!S_ISREG(st.st_mode)) {
            continue;
        }
        if (ExtensionOf(name) == extension) out.push_back(path);
    }
    return 0;
}

std::string ToNativePath(const std::string& path) {
    std::string native = path;
    // Only separators change: "C:\a\b" becomes "C:/a/b", drive letter included.
    std::replace(native.begin(), native.end(), '\\', '/');
    return native;
}

}  // namespace os
