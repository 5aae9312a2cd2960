// CStackCollection: see stack_collection.h.
#include "platform/common/stack_collection.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/common/common_state.h"
#include "platform/common/log_handler.h"
#include "platform/common/stack_config.h"

namespace {

LogHandlerInterface* Log() { return LogHandlerInterface::GetInstance(""); }

// The configuration file beside this library (or the one a test set).
std::string ConfigFilePath() {
    if (auto scripted = common::detail::StackConfigFileOverride()) return *scripted;
    const std::string folder = os::ModuleFolderOf(reinterpret_cast<const void*>(&ConfigFilePath));
    if (folder.empty()) return {};
    return folder + common::kStackConfigFileName;
}

// The configuration file's text; nullopt when it is missing, not a regular
// file (a FIFO or device is never waited on), unreadable or too large.
std::optional<std::string> ReadConfigFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        Log()->AppSetting_WriteVroLog(kvlog::kEngine, kvlog::kError,
                                      "CStackCollection: %s is not a regular file and is skipped.", path);
        return std::nullopt;
    }
    std::string text;
    char buffer[4096];
    while (text.size() <= common::kMaxStackConfigSize) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int error = errno;
            ::close(fd);
            Log()->AppSetting_WriteVroLog(kvlog::kEngine, kvlog::kError,
                                          "CStackCollection: %s cannot be read (%s) and is skipped.", path,
                                          std::strerror(error));
            return std::nullopt;
        }
        if (n == 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    if (text.size() > common::kMaxStackConfigSize) {
        Log()->AppSetting_WriteVroLog(kvlog::kEngine, kvlog::kError,
                                      "CStackCollection: %s is larger than %d octets and is not read.", path,
                                      static_cast<int>(common::kMaxStackConfigSize));
        return std::nullopt;
    }
    return text;
}

// The configured module for the selection, or nullopt when the file is
// missing, unreadable or has no matching line.
std::optional<std::string> ConfiguredModule(const std::string& family, int index, const std::string& version) {
    const std::string path = ConfigFilePath();
    if (path.empty()) return std::nullopt;
    const std::optional<std::string> text = ReadConfigFile(path);
    if (!text) return std::nullopt;
    const common::StackConfig config = common::ParseStackConfig(*text);
    for (const auto& problem : config.problems) {
        Log()->AppSetting_WriteVroLog(kvlog::kEngine, kvlog::kError, "CStackCollection: %s %s skipped.", path,
                                      problem);
    }
    return common::FindStackModule(config, family, index, version);
}

struct Choice {
    std::string module;
    bool fromSetting = false;  // KV_STACK_LIB or stacks.conf: checked to be a stack
};

// The module name for the selection, by the order in the header.
Choice ChooseModule(const std::string& family, int index, const std::string& version) {
    if (auto scripted = common::detail::ScriptedStackModule(index, version)) return {*scripted, false};
    if (const char* env = std::getenv(common::kStackLibEnv); env != nullptr && env[0] != '\0') return {env, true};
    if (auto configured = ConfiguredModule(family, index, version)) return {*configured, true};
    return {common::kDefaultStackModule, false};
}

}  // namespace

os::Module CStackCollection::SelectStack(const std::string& family, int index, const std::string& version) {
    if (index < 0) {
        Log()->AppSetting_WriteVroLog(kvlog::kEngine, kvlog::kError,
                                      "CStackCollection: Stack selection failed: negative stack index %d.", index);
        return nullptr;
    }
    const Choice choice = ChooseModule(family, index, version);
    const std::string& module = choice.module;
    if (!common::IsBareModuleName(module)) {
        Log()->AppSetting_WriteVroLog(kvlog::kEngine, kvlog::kError,
                                      "CStackCollection: Stack selection failed: \"%s\" is not a bare module name.",
                                      module);
        return nullptr;
    }

    os::Module result = nullptr;
    std::string failure;
    {
        std::lock_guard<std::mutex> guard(lock_);
        const bool heldLoaded = selected_ != nullptr && !os::ModuleFileName(selected_).empty();
        if (heldLoaded && module == selectedName_) return selected_;
        os::Module loaded = os::LoadLibrary(module);
        if (loaded == nullptr) {
            failure = os::LastLoadError();
        } else if (choice.fromSetting && os::GetProcAddress(loaded, common::kStackMarkerExport) == nullptr) {
            // A module named by a setting that does not serve the stack's
            // entry points would fail every later call.
            failure = "not a protocol stack (it has no " + std::string(common::kStackMarkerExport) + ")";
            os::FreeLibrary(loaded);  // the held module keeps its own reference
        } else {
            // Another name for the module held now keeps its one reference.
            if (loaded == selected_ && heldLoaded) os::FreeLibrary(loaded);
            selected_ = loaded;
            selectedName_ = module;
            result = loaded;
        }
    }
    // Logged without the lock: the host's log callback may run.
    if (result == nullptr) {
        Log()->AppSetting_WriteVroLog(
            kvlog::kEngine, kvlog::kError,
            "CStackCollection: Failed to load the stack module %s for %s stack index %d, version \"%s\": %s", module,
            family, index, version, failure);
        return nullptr;
    }
    Log()->AppSetting_WriteVroLog(kvlog::kEngine, kvlog::kDetail,
                                  "CStackCollection: Selected the stack module %s for %s stack index %d, version \"%s\".",
                                  os::ModuleFileName(result), family, index, version);
    return result;
}

os::Module CStackCollection::GetSelectedStack() const {
    std::lock_guard<std::mutex> guard(lock_);
    return selected_;
}

void CStackCollection::UpdateStackInfo(const std::string& /*technology*/, const std::string& /*key*/,
                                       StackInfoMap& map) {
    for (auto& [testCase, target] : map) {
        if (target.first != nullptr) *target.first = 0;
        if (target.second != nullptr) *target.second = CStackVersion();
    }
}
