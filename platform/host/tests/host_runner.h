// Running vro-host as a user does, for the host tests: a temporary project
// folder, standard input from a text (or a pipe held open, as a terminal
// nobody types on), standard output and error kept apart; no shell.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Runs vro-host as a child process and hands back its exit code, its two output streams and its
// running time. A test calls Host, which fills a Spawn for Run, or fills one itself. Run writes
// the input to a file, points descriptors 0 to 2 at files, spawns, waits and reads the output
// files back. The fixture's two folders keep the project under test apart from these files. Run
// uses the same file names each time, so calls in one fixture must follow one another, not
// overlap.
extern char** environ;

namespace host_test {

// The folder of the running test executable with its final slash: "/out/tests" gives "/out/".
// readlink writes no terminating zero, so the length comes from n. When it fails the path is
// empty, rfind gives npos, npos + 1 wraps to 0 and the result is "".
inline std::string OutFolder() {
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    const std::string path(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
    return path.substr(0, path.rfind('/') + 1);
}

class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "kv_host_test_XXXXXX").string();
        // mkdtemp overwrites the six X in place, so it needs the string's own writable buffer;
        // path_ stays empty when it fails.
        if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        // The owner's rights come back first, since a test may have taken them away and the
        // entries could then not be removed. The error_code overloads keep the destructor from
        // throwing.
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    const std::string& path() const { return path_; }
    std::string Write(const std::string& name, const std::string& content) const {
        const std::string file = path_ + "/" + name;
        // The unnamed stream is closed at the end of this statement, so the content is on file
        // before the path is handed out.
        std::ofstream(file, std::ios::binary) << content;
        return file;
    }

private:
    std::string path_;
};

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

struct RunResult {
    int exitCode = -1;
    std::string out;
    std::string err;
    std::chrono::steady_clock::duration took{};
};

// Variables of the transport and the logs that a test sets itself; the
// environment the tests run in never hands them to vro-host.
inline bool IsTransportVariable(const std::string& entry) {
    // The "=" belongs to each name, so the prefix test matches the whole name: "KV_LOG_DIR=x" is
    // dropped, "KV_LOG_DIRS=x" would be kept.
    for (const char* name : {"KV_DEVICE_MAP=", "KV_TRANSPORT_SETTING=", "KV_COM_PORTS=", "KV_LOG_DIR=", "KV_STACK_LIB="}) {
        if (entry.rfind(name, 0) == 0) return true;
    }
    return false;
}

class HostTest : public ::testing::Test {
protected:
    struct Spawn {
        std::vector<std::string> args;
        std::string input;
        std::vector<std::string> env;
        std::string project;      // empty: the temporary project folder
        bool inputStaysOpen = false;  // standard input: a pipe nobody writes to or closes
    };

    RunResult Host(std::vector<std::string> args, const std::string& input = "",
                   const std::vector<std::string>& extraEnv = {}) {
        return Run({std::move(args), input, extraEnv, "", false});
    }

    RunResult Run(Spawn spawn) {
        std::vector<std::string> args = spawn.args;
        args.insert(args.begin(),
                    {OutFolder() + "vro-host", "--project", spawn.project.empty() ? project_.path() : spawn.project});
        const std::string in = work_.Write("stdin.txt", spawn.input);
        const std::string out = work_.path() + "/stdout.txt";
        const std::string err = work_.path() + "/stderr.txt";
        int held[2] = {-1, -1};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // O_CLOEXEC keeps both pipe ends out of the child, while the dup2 copy on descriptor 0
        // survives the exec. The runner alone then holds the write end.
        if (spawn.inputStaysOpen && ::pipe2(held, O_CLOEXEC) == 0) {
            posix_spawn_file_actions_adddup2(&actions, held[0], 0);
        } else {
            posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
        }
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::vector<char*> argv;
        // argv points into args, so args must not change from here until the spawn.
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        RunResult result;
        pid_t pid = 0;
        std::vector<std::string> env = spawn.env;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            if (!IsTransportVariable(*entry)) env.emplace_back(*entry);
        }
        std::vector<char*> envp;
        for (std::string& entry : env) envp.push_back(entry.data());
        envp.push_back(nullptr);
        const auto started = std::chrono::steady_clock::now();
        const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        EXPECT_EQ(spawned, 0);
        if (held[0] >= 0) ::close(held[0]);
        if (spawned == 0) {
            int status = 0;
            ::waitpid(pid, &status, 0);
            result.took = std::chrono::steady_clock::now() - started;
            result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        // Closed only after the wait: closing it earlier would give the child an end of input.
        if (held[1] >= 0) ::close(held[1]);
        result.out = ReadFile(out);
        result.err = ReadFile(err);
        return result;
    }
    // The test-suite build of the plug-in, under the suite's key.
    static std::vector<std::string> TestSuite(std::vector<std::string> args) {
        args.insert(args.begin(), {"--plugin", OutFolder() + "kolvane_test_suite.ets", "--key", "Kolvane"});
        return args;
    }
    static bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

    TempDir project_;
    TempDir work_;  // the runner's own files, outside the project
};

}  // namespace host_test
