// vro-host: the host program of a test-suite plug-in, on a terminal. It
// loads the plug-in (Kolvane.ets beside the program unless --plugin names
// another), links itself to it, initiates it for a project folder and runs
// the commands of its command line in order (see host_options.h).
//
// Exit codes: 0 every command done (a test case gave a verdict), 1 a command
// failed, 2 a bad command line, parameter file or plug-in, 3 no verdict in time.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/host/host_options.h"
#include "platform/host/plugin_session.h"

namespace {

constexpr int kExitUsage = 2;
constexpr const char* kDefaultPlugin = "Kolvane.ets";

std::string CurrentFolder() {
    char buffer[PATH_MAX];
    return ::getcwd(buffer, sizeof buffer) != nullptr ? std::string(buffer) : std::string(".");
}

std::string ProgramFolder() {
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return CurrentFolder() + "/";
    const std::string path(buffer, static_cast<std::size_t>(n));
    return path.substr(0, path.rfind('/') + 1);
}

// A path from the command line, made absolute against the current folder.
std::string Absolute(const std::string& path) { return path.empty() || path[0] == '/' ? path : CurrentFolder() + "/" + path; }

// The plug-in file's name without folder and extension.
std::string BaseName(const std::string& path) {
    std::string name = path.substr(path.rfind('/') + 1);
    const std::size_t dot = name.find('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string error;
    std::optional<host::Options> parsed = host::ParseOptions(args, &error);
    if (!parsed) {
        std::fprintf(stderr, "vro-host: %s\n%s", error.c_str(), host::UsageText().c_str());
        return kExitUsage;
    }
    host::Options options = std::move(*parsed);
    if (options.help) {
        std::fputs(host::UsageText().c_str(), stdout);
        return 0;
    }
    const std::string plugin = options.plugin.empty() ? ProgramFolder() + kDefaultPlugin : Absolute(options.plugin);
    const std::string project = options.project.empty() ? CurrentFolder() : Absolute(options.project);
    const std::string key = options.key.empty() ? BaseName(plugin) : options.key;
    // The plug-in's log files go to the project folder unless told otherwise.
    ::setenv("KV_LOG_DIR", (project + "/logfiles").c_str(), /*overwrite=*/0);

    host::PluginSession session(options);
    if (!session.Load(plugin, &error)) {
        std::fprintf(stderr, "vro-host: cannot load the plug-in %s: %s\n", plugin.c_str(), error.c_str());
        return kExitUsage;
    }
    if (!session.Start(key, project, options.userDll)) {
        std::fprintf(stderr, "vro-host: the plug-in reported a failed initiation for the project %s\n",
                     project.c_str());
    }
    int result = 0;
    if (!options.paramsFile.empty()) result = session.SetFromFile(Absolute(options.paramsFile));
    for (const host::Command& command : options.commands) {
        if (result != 0) break;
        if (command.name == "tree") result = session.Tree();
        if (command.name == "set") result = session.Set(command.args[0], command.args[1], command.args[2]);
        if (command.name == "run") result = session.Run(command.args[0]);
        if (command.name == "search") {
            result = command.args.empty() ? session.Search("", "") : session.Search(command.args[0], command.args[1]);
        }
        if (command.name == "stop") result = session.Stop();
        if (command.name == "settings") result = session.Settings();
    }
    return result;
}
