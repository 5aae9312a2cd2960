#include "events/state_files.h"

#include <cstdlib>
#include <mutex>

namespace events {

namespace {

std::mutex g_lock;
std::optional<std::string> g_override;  // guarded by g_lock

std::string WithSlash(std::string folder) {
    if (!folder.empty() && folder.back() != '/') folder.push_back('/');
    return folder;
}

}  // namespace

std::string StateFolder() {
    {
        std::lock_guard<std::mutex> guard(g_lock);
        if (g_override) return WithSlash(*g_override);
    }
    // Only an absolute folder is taken: a relative one would depend on the
    // current directory anyway, which is the default.
    const char* folder = std::getenv("KV_STATE_DIR");
    if (folder != nullptr && folder[0] == '/') return WithSlash(folder);
    return std::string();
}

std::string StateFilePath(const std::string& fileName) { return StateFolder() + fileName; }

namespace test {
void SetStateFolder(std::optional<std::string> folder) {
    std::lock_guard<std::mutex> guard(g_lock);
    g_override = std::move(folder);
}
}  // namespace test

}  // namespace events
