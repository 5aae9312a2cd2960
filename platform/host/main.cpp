// vro-host: the host program of a test-suite plug-in, on a terminal. It
// loads the plug-in (Kolvane.ets beside the program unless --plugin names
// another), links itself to it, initiates it for a project folder and runs
// the commands of its command line in order (see host_options.h; exit codes
// in exit_codes.h).
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/common/log_handler.h"
#include "platform/host/exit_codes.h"
#include "platform/host/host_files.h"
#include "platform/host/host_options.h"
#include "platform/host/plugin_session.h"
#include "platform/host/project_folder.h"
#include "platform/os/profile.h"

namespace {

constexpr const char* kDefaultPlugin = "Kolvane.ets";
constexpr const char* kTransportSettingVariable = "KV_TRANSPORT_SETTING";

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

void Warn(const std::string& text) { std::fprintf(stderr, "vro-host: %s\n", text.c_str()); }

// Every load of the GATT database converts the spreadsheets of the install's
// database folder into .qel files beside them, so a folder that cannot be
// written fails those loads; said once, at the start.
void WarnIfDatabaseFolderIsReadOnly() {
    const std::string folder = os::InstallPath() + "Data/QELDatabase";
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return;
    if (::access(folder.c_str(), W_OK) == 0) return;
    Warn("the database folder " + host::Shown(folder) +
         " cannot be written; the loads convert its spreadsheets into .qel files beside them, so GATT test "
         "cases end INCONC (give write access to the folder)");
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string error;
    std::optional<host::Options> parsed = host::ParseOptions(args, &error);
    if (!parsed) {
        std::fprintf(stderr, "vro-host: %s\n%s", host::Shown(error).c_str(), host::UsageText().c_str());
        return host::kExitUsage;
    }
    host::Options options = std::move(*parsed);
    if (options.help) {
        std::fputs(host::UsageText().c_str(), stdout);
        return host::kExitOk;
    }
    const std::string plugin = options.plugin.empty() ? ProgramFolder() + kDefaultPlugin : Absolute(options.plugin);
    const std::string project = options.project.empty() ? CurrentFolder() : Absolute(options.project);
    const std::string key = options.key.empty() ? BaseName(plugin) : options.key;

    switch (host::PrepareProjectFolder(project, &error)) {
        case host::ProjectFolder::kRefused: Warn(host::Shown(error)); return host::kExitUsage;
        case host::ProjectFolder::kMade: Warn("made the project folder " + host::Shown(project)); break;
        case host::ProjectFolder::kExists: break;
    }
    WarnIfDatabaseFolderIsReadOnly();
    // The plug-in's log files go to the project folder unless told otherwise.
    ::setenv("KV_LOG_DIR", (project + "/logfiles").c_str(), /*overwrite=*/0);
    // A log folder that cannot be made or written is reported once by the
    // host library, and the run goes on without log files.

    // The transport: the user's environment, else the project's choice.
    host::TransportOrigin origin;
    origin.project = project;
    origin.fromEnvironment = std::getenv(kTransportSettingVariable) != nullptr;
    error.clear();
    if (!origin.fromEnvironment) {
        if (std::optional<std::string> choice = host::ReadTransportChoice(project, &error)) {
            ::setenv(kTransportSettingVariable, choice->c_str(), 1);
        } else if (!error.empty()) {
            Warn(host::Shown(error) + "; the project's transport choice is not used");
        }
    }

    host::PluginSession session(options);
    if (!session.Load(plugin, &error)) {
        Warn("cannot load the plug-in " + host::Shown(plugin) + ": " + error);
        return host::kExitPlugin;
    }
    std::string userDll = options.userDll;
    if (userDll.find('/') != std::string::npos) userDll = Absolute(userDll);
    if (!session.Start(key, origin, userDll)) {
        Warn("the plug-in reported a failed initiation for the project " + host::Shown(project));
    }
    int result = host::kExitOk;
    if (!options.paramsFile.empty()) result = session.SetFromFile(Absolute(options.paramsFile));
    for (const host::Command& command : options.commands) {
        if (result != host::kExitOk) break;
        if (command.name == "tree") result = session.Tree();
        if (command.name == "set") result = session.Set(command.args[0], command.args[1], command.args[2]);
        if (command.name == "run") result = session.Run(command.args[0]);
        if (command.name == "search") {
            result = command.args.empty() ? session.Search("", "") : session.Search(command.args[0], command.args[1]);
        }
        if (command.name == "stop") result = session.Stop();
        if (command.name == "settings") result = session.Settings();
    }
    if (session.TestCaseStillRunning()) {
        // The test case's thread still runs inside the plug-in: unloading the
        // plug-in or running the static destructors would pull its objects
        // away under it. The lines written so far go out, and the process
        // leaves at once.
        LogHandlerInterface::FlushLogFiles();
        std::fflush(stdout);
        std::fflush(stderr);
        ::_exit(result);
    }
    return result;
}
