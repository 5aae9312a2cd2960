// CStackCollection: see stack_collection.h.
#include "platform/common/stack_collection.h"

#include <cstdlib>
#include <fstream>
#include <optional>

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

// The configured module for the selection, or nullopt when the file is
// missing, unreadable or has no matching line.
std::optional<std::string> ConfiguredModule(const std::string& family, int index, const std::string& version) {
    const std::string path = ConfigFilePath();
    if (path.empty()) return std::nullopt;
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    std::string text(common::kMaxStackConfigSize + 1, '\0');
    file.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(file.gcount()));
    if (text.size() > common::kMaxStackConfigSize) {
        Log()->AppSetting_WriteVroLog(kvlog::kEngine, kvlog::kError,
                                      "CStackCollection: %s is larger than %d octets and is not read.", path,
                                      static_cast<int>(common::kMaxStackConfigSize));
        return std::nullopt;
    }
    const common::StackConfig config = common::ParseStackConfig(text);
    for (const auto& problem : config.problems) {
        Log()->AppSetting_WriteVroLog(kvlog::kEngine, kvlog::kError, "CStackCollection: %s %s skipped.", path,
                                      problem);
    }
    return common::FindStackModule(config, family, index, version);
}

// The module name for the selection, by the order in the header.
std::string ChooseModule(const std::string& family, int index, const std::string& version) {
    if (auto scripted = common::detail::ScriptedStackModule(index, version)) return *scripted;
    if (const char* env = std::getenv(common::kStackLibEnv); env != nullptr && env[0] != '\0') return env;
    if (auto configured = ConfiguredModule(family, index, version)) return *configured;
    return common::kDefaultStackModule;
}

}  // namespace

os::Module CStackCollection::SelectStack(const std::string& family, int index, const std::string& version) {
    if (index < 0) {
        Log()->AppSetting_WriteVroLog(kvlog::kEngine, kvlog::kError,
                                      "CStackCollection: Stack selection failed: negative stack index %d.", index);
        return nullptr;
    }
    const std::string module = ChooseModule(family, index, version);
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
