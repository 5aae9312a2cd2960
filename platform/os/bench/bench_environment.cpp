// Linked into every benchmark program: the environment a benchmark runs in,
// set before main.
//
// - Modules: a benchmark runs from <build>/bench, the project's modules (the
//   stacks, the drivers, the stand-ins) are in <build>/out, where the tests
//   find them beside themselves. That folder joins the module path, so bare
//   module names resolve for a benchmark as they do for a test, whatever the
//   current folder.
// - Files: nothing is left in the current folder. Log files go to a fresh
//   temporary folder (KV_LOG_DIR, unless the caller set one), removed when the
//   program ends; the protocol analyser does not record (KV_SNIFFER_CAPTURE
//   unset): a benchmark that measures a capture asks for one in a temporary
//   folder of its own.
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/os/library.h"

namespace {

struct BenchEnvironment {
    BenchEnvironment() {
        os::AddModulePath(KV_BENCH_MODULE_DIR);
        ::unsetenv("KV_SNIFFER_CAPTURE");
        const char* logs = std::getenv("KV_LOG_DIR");
        if (logs == nullptr || *logs == '\0') {
            std::string folder = (std::filesystem::temp_directory_path() / "kv-bench-logs-XXXXXX").string();
            if (::mkdtemp(folder.data()) != nullptr) {
                logFolder = folder;
                ::setenv("KV_LOG_DIR", (folder + "/").c_str(), 1);
            }
        }
    }
    ~BenchEnvironment() {
        std::error_code ignored;
        if (!logFolder.empty()) std::filesystem::remove_all(logFolder, ignored);
    }
    std::string logFolder;
};

BenchEnvironment g_environment;

}  // namespace
