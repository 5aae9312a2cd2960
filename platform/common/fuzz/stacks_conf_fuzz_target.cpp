// Fuzz entry for stacks.conf: any file text through the stack collection's
// reader, a selection by it, and the parser's entries.
// Built with libFuzzer under clang (FUZZ=ON); other builds replay the seed
// corpus in common_stacks_conf_fuzz_replay.
//
// Input: octet 0 the stack index of the selection (0..255; above 250 a
// negative index), octets 1-2 its version text's choice ("", "*", "5.0" or
// the version of the file's first entry), the rest (at most 80 KiB, past the
// reader's cap) the file's text, written into a temporary folder and named
// to the collection as its configuration file.
//
// Checked: no sanitizer report; every entry the parser keeps has a family,
// an index of 0 or more, a version and a bare module name; the collection
// selects what the parsed file chooses. The selection goes through the
// collection (its file reader, the choice, the load) only when the file's
// choice is one of the simulated stacks or nothing: an input never runs the
// start-up of another module beside this library.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>

#include "platform/common/common_test.h"
#include "platform/common/stack_collection.h"
#include "platform/common/stack_config.h"
#include "platform/os/library.h"
#include "platform/os/tests/temp_dir.h"

namespace {

constexpr std::size_t kMostText = 80 * 1024;

const std::string& FilePath() {
    static const std::string path = [] {
        common::test::Reset();
        common::test::SetCapture(false);
        ::unsetenv(common::kStackLibEnv);
        const std::string file = os::testing::ProcessTempFolder("kv-fuzz-stacks-conf-") + "/" + common::kStackConfigFileName;
        common::test::SetStackConfigFile(file);
        return file;
    }();
    return path;
}

bool IsSimulatedStack(const std::string& module) { return module == "sim_stack.so" || module == "sim_stack_lite.so"; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = FilePath();
    std::size_t at = 0;
    auto next = [&] { return at < size ? data[at++] : uint8_t{0}; };
    const uint8_t indexChoice = next();
    const uint8_t versionChoice = next();
    const std::string text(reinterpret_cast<const char*>(data) + at, std::min(size - at, kMostText));

    const common::StackConfig config = common::ParseStackConfig(text);
    for (const common::StackConfigEntry& entry : config.entries) {
        if (entry.family.empty() || entry.index < 0 || entry.version.empty() ||
            !common::IsBareModuleName(entry.module)) {
            std::abort();
        }
    }
    const int index = indexChoice > 250 ? 250 - indexChoice : indexChoice % 4;
    std::string version;
    switch (versionChoice % 4) {
        case 0: break;
        case 1: version = common::kAnyStackVersion; break;
        case 2: version = "5.0"; break;
        default: version = config.entries.empty() ? std::string() : config.entries.front().version;
    }
    // The reader takes no file above its cap: then nothing is configured.
    const std::optional<std::string> chosen =
        text.size() > common::kMaxStackConfigSize ? std::nullopt : common::FindStackModule(config, "LE", index, version);
    if (chosen && !common::IsBareModuleName(*chosen)) std::abort();
    if (chosen && !IsSimulatedStack(*chosen)) return 0;

    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out) return 0;  // no room for the input: nothing to check
    }
    CStackCollection collection("fuzz-stacks-conf");
    const os::Module selected = collection.SelectStack("LE", index, version);
    if (index < 0) {
        if (selected != nullptr) std::abort();
        return 0;
    }
    // A simulated stack, or the default when nothing matched.
    if (selected == nullptr) return 0;  // not built beside this library
    const std::string expected = chosen ? *chosen : std::string(common::kDefaultStackModule);
    if (os::ModuleFileName(selected).find("/" + expected) == std::string::npos) std::abort();
    os::FreeLibrary(selected);
    return 0;
}
