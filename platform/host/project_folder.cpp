/*
 * Makes or accepts the project folder and keeps one transport setting in a small file inside it.
 * Reading and writing share one validity check, so a setting that cannot be read back is refused
 * before the file is touched. Failures are reported through the error string, which is left alone
 * when no choice file exists.
 */
#include "platform/host/project_folder.h"

#include <cerrno>
#include <sys/stat.h>

#include "platform/host/host_files.h"
#include "platform/os/replacing_file.h"

namespace host {
namespace {

constexpr std::size_t kMaxChoiceFile = 1024;

std::string ParentOf(const std::string& path) {
    // Trailing slashes go first, so "a/b/" gives "a" and not "a/b"; "/" itself stays.
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    const std::size_t slash = trimmed.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : trimmed.substr(0, slash);
}

}  // namespace

ProjectFolder PrepareProjectFolder(const std::string& path, std::string* error) {
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) return ProjectFolder::kExists;
        *error = "the project folder " + path + " is not a folder";
        return ProjectFolder::kRefused;
    }
    if (errno != ENOENT) {
        *error = "the project folder " + path + ": " + ErrorText(errno);
        return ProjectFolder::kRefused;
    }
    const std::string parent = ParentOf(path);
    if (::stat(parent.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        *error = "the project folder " + path + " is not made: its parent folder " + parent + " does not exist";
        return ProjectFolder::kRefused;
    }
    // EEXIST passes because the name may have appeared since the stat above.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        *error = "the project folder " + path + " cannot be made: " + ErrorText(errno);
        return ProjectFolder::kRefused;
    }
    return ProjectFolder::kMade;
}

bool IsUsableSetting(const std::string& setting) {
    if (setting.empty() || setting.size() > kMaxSettingLength) return false;
    for (char c : setting) {
        // Bytes above 0x7F fail whether char is signed (negative, so below the blank) or unsigned
        // (above '~').
        if (c <= ' ' || c > '~') return false;
    }
    const std::size_t prefixEnd = setting.find('_');
    // One '_' can serve as both prefix end and final character: "A_" passes, "_" and "_A_" do not.
    return prefixEnd != std::string::npos && prefixEnd > 0 && setting.back() == '_';
}

std::optional<std::string> ReadTransportChoice(const std::string& project, std::string* error) {
    const std::string path = project + "/" + kTransportChoiceFile;
    struct stat info {};
    // lstat looks at the link itself, so a dangling link does not count as no choice made.
    if (::lstat(path.c_str(), &info) != 0 && errno == ENOENT) return std::nullopt;
    std::optional<std::string> text = ReadSmallRegularFile(path, kMaxChoiceFile, error);
    if (!text) return std::nullopt;
    // Drops the newline that WriteTransportChoice appends, which the check would refuse.
    std::string setting = *text;
    while (!setting.empty() && (setting.back() == '\n' || setting.back() == '\r')) setting.pop_back();
    if (!IsUsableSetting(setting)) {
        *error = path + " holds no transport setting";
        return std::nullopt;
    }
    return setting;
}

bool WriteTransportChoice(const std::string& project, const std::string& setting, std::string* error) {
    if (!IsUsableSetting(setting)) {
        *error = "not a transport setting";
        return false;
    }
    const std::string path = project + "/" + kTransportChoiceFile;
    os::ReplacingFile file;  // owner-only, never through a link
    if (!file.Open(path, 0600) || !file.Write(setting + "\n") || !file.Commit()) {
        *error = path + ": " + ErrorText(errno);
        return false;
    }
    return true;
}

}  // namespace host
