// The GATT demonstration as a new user meets it: the README's command run as
// the README shows it from a copy of the checkout's layout, the script with a
// project folder of the user's, the demonstration suite's tree, the main job
// failing when the demonstration does not pass, the one line for a peer name
// the simulated stack does not know and for a database folder that cannot be
// written.
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>
#include <string>
#include <vector>

#include "platform/host/tests/host_runner.h"

namespace {

namespace fs = std::filesystem;
using host_test::Lines;
using host_test::OutFolder;
using host_test::ReadFile;
using host_test::RunResult;

// The source tree's root (the build names it: a compiler cache may make
// __FILE__ relative).
std::string SourceRoot() { return KV_SOURCE_ROOT; }

// The command of the README's demonstration block: the first line of a
// fenced block that runs scripts/gatt-demo.sh.
std::string ReadmeDemonstrationCommand() {
    bool inBlock = false;
    for (const std::string& line : Lines(ReadFile(SourceRoot() + "/README.md"))) {
        if (line.rfind("```", 0) == 0) {
            inBlock = !inBlock;
            continue;
        }
        if (inBlock && line.rfind("scripts/gatt-demo.sh", 0) == 0) return line;
    }
    return "";
}

// Every path below root, not following links.
std::set<std::string> Listing(const std::string& root) {
    std::set<std::string> paths;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
        paths.insert(fs::relative(entry.path(), root).string());
    }
    return paths;
}

// The lines of text that hold part.
int LinesWith(const std::string& text, const std::string& part) {
    int count = 0;
    for (const std::string& line : Lines(text)) count += line.find(part) != std::string::npos ? 1 : 0;
    return count;
}

class GattDemoJobTest : public host_test::HostTest {
protected:
    // A program started in the folder with the environment of the tests
    // (less the transport's and the logs' variables) and the extra entries.
    // With a limit, a run that has not ended by then is killed (exit code -2),
    // so a hang fails the test instead of holding it. With readOnly set, that folder cannot be written by the program: a
    // read-only bind mount in a mount namespace of its own when the tests
    // run as root, else the folder's mode. Exit code 99: the mount failed.
    RunResult RunIn(const std::string& folder, std::vector<std::string> args, const std::vector<std::string>& extraEnv,
                    const std::string& readOnly = "", std::chrono::seconds limit = std::chrono::seconds(0)) {
        const std::string out = work_.path() + "/stdout.txt";
        const std::string err = work_.path() + "/stderr.txt";
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        std::vector<std::string> env = extraEnv;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            if (!host_test::IsTransportVariable(*entry)) env.emplace_back(*entry);
        }
        std::vector<char*> envp;
        for (std::string& entry : env) envp.push_back(entry.data());
        envp.push_back(nullptr);
        const bool asRoot = ::geteuid() == 0;
        if (!readOnly.empty() && !asRoot) fs::permissions(readOnly, fs::perms::owner_read | fs::perms::owner_exec);
        const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        const int outFd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        RunResult result;
        const pid_t pid = ::fork();
        if (pid == 0) {
            // Only system calls from here to the exec.
            if (!readOnly.empty() && asRoot &&
                (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                 ::mount(readOnly.c_str(), readOnly.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
                 ::mount(nullptr, readOnly.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0)) {
                ::_exit(99);
            }
            if (::dup2(in, 0) < 0 || ::dup2(outFd, 1) < 0 || ::dup2(errFd, 2) < 0 || ::chdir(folder.c_str()) != 0) {
                ::_exit(98);
            }
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        for (int fd : {in, outFd, errFd}) ::close(fd);
        EXPECT_GT(pid, 0);
        if (pid > 0) {
            int status = 0;
            bool killed = false;
            if (limit.count() > 0) {
                const auto end = std::chrono::steady_clock::now() + limit;
                while (::waitpid(pid, &status, WNOHANG) == 0) {
                    if (std::chrono::steady_clock::now() >= end) {
                        ::kill(pid, SIGKILL);
                        ::waitpid(pid, &status, 0);
                        killed = true;
                        break;
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                }
            } else {
                ::waitpid(pid, &status, 0);
            }
            result.exitCode = killed ? -2 : WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        if (!readOnly.empty() && !asRoot) fs::permissions(readOnly, fs::perms::owner_all);
        result.out = ReadFile(out);
        result.err = ReadFile(err);
        return result;
    }

    // A copy of the checkout's layout: the scripts, and build/out a link to
    // the built programs.
    std::string MakeCheckout() {
        const std::string checkout = work_.path() + "/checkout";
        fs::create_directories(checkout + "/scripts");
        fs::create_directories(checkout + "/build");
        for (const char* file : {"gatt-demo.sh", "gatt-demo.params"}) {
            fs::copy_file(SourceRoot() + "/scripts/" + file, checkout + "/scripts/" + file);
        }
        fs::create_directory_symlink(OutFolder(), checkout + "/build/out");
        return checkout;
    }

    // A fresh TMPDIR for the scripts, so the test sees what they leave there.
    std::string TempFolder() {
        const std::string folder = work_.path() + "/tmp";
        fs::create_directories(folder);
        return folder;
    }

    std::vector<std::string> Shell(const std::string& command) { return {"/bin/sh", "-c", command}; }
    std::vector<std::string> DemoSuite(std::vector<std::string> args) {
        args.insert(args.begin(), {OutFolder() + "vro-host", "--project", project_.path(), "--plugin",
                                   OutFolder() + "kolvane_gatt_demo.ets", "--key", "Kolvane"});
        return args;
    }
};

TEST_F(GattDemoJobTest, TheReadmesDemonstrationCommandPassesAsShown) {
    const std::string command = ReadmeDemonstrationCommand();
    ASSERT_FALSE(command.empty()) << "no scripts/gatt-demo.sh block in README.md";
    const std::string checkout = MakeCheckout();
    const std::string tmp = TempFolder();
    const std::set<std::string> before = Listing(checkout);

    const RunResult r = RunIn(checkout, Shell(command), {"TMPDIR=" + tmp});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(Has(r.out, "Output: Value of handle 0x0003: Device Name = Kolvane Peer\n")) << r.out;
    EXPECT_TRUE(Has(r.out, "Verdict: PASS\n")) << r.out << r.err;
    // Every parameter the test case reads is in the parameter file.
    EXPECT_FALSE(Has(r.out, "cannot be found")) << r.out;
    EXPECT_EQ(Listing(checkout), before);
    EXPECT_TRUE(fs::is_empty(tmp)) << "the temporary project folder stays";
}

TEST_F(GattDemoJobTest, AProjectFolderOfTheUsersKeepsTheLogFilesAndTheDatabaseCopy) {
    const std::string checkout = MakeCheckout();
    const std::string project = work_.path() + "/my-project";  // made by the script
    const RunResult r = RunIn(checkout, {checkout + "/scripts/gatt-demo.sh", project}, {"TMPDIR=" + TempFolder()});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(Has(r.out, "Verdict: PASS\n")) << r.out << r.err;
    EXPECT_TRUE(fs::is_directory(project + "/logfiles"));
    EXPECT_TRUE(fs::is_regular_file(project + "/VRO_BAS_db.xml"));
    EXPECT_TRUE(Has(r.out, "Log files in " + project + "/logfiles\n")) << r.out;
}

TEST_F(GattDemoJobTest, TheDemonstrationTreeListsItsTestCaseAndRunPassesIt) {
    const RunResult tree = RunIn(project_.path(), DemoSuite({"tree"}), {});
    EXPECT_EQ(tree.exitCode, 0) << tree.err;
    EXPECT_TRUE(Has(tree.out, "START TEST_GROUP GATT_DEMO, ACTIVE\nTC_GATT_DEMO_DISCOVER_READ, ACTIVE\n"
                              "END TEST_GROUP GATT_DEMO\n"))
        << tree.out;

    std::filesystem::copy_file(OutFolder() + "Data/QELDatabase/VRO_BAS_db.xml", project_.path() + "/VRO_BAS_db.xml");
    const RunResult run =
        RunIn(project_.path(),
              DemoSuite({"--answer", "ok", "--params", SourceRoot() + "/scripts/gatt-demo.params", "run",
                         "TC_GATT_DEMO_DISCOVER_READ"}),
              {"KV_SIM_PEER=demo"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(Has(run.out, "Verdict: PASS\n")) << run.out << run.err;
}

TEST_F(GattDemoJobTest, TheMainJobFailsNamingTheStepWhenTheDemonstrationDoesNotPass) {
    // Without the demo peer nothing advertises: the tester finds no IUT.
    const RunResult r = RunIn(work_.path(), {SourceRoot() + "/scripts/main-job.sh", OutFolder()},
                              {"TMPDIR=" + TempFolder(), "KV_SIM_PEER=none"});
    EXPECT_NE(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(Has(r.out, "Verdict: NONE\n")) << r.out;  // the suite's own test case passed its step
    EXPECT_TRUE(Has(r.out, "TC_GATT_DEMO_DISCOVER_READ, ACTIVE\n")) << r.out;
    EXPECT_FALSE(Has(r.out, "Verdict: PASS")) << r.out;
    EXPECT_TRUE(Has(r.err, "main-job: the step \"GATT demonstration\" failed")) << r.err;
    EXPECT_TRUE(Has(r.err, ", not PASS\n")) << r.err;
}

TEST_F(GattDemoJobTest, APeerNameTheSimulatedStackDoesNotKnowIsSaidInOneLine) {
    struct Row {
        const char* value;
        int lines;
    };
    // A device search loads the stack.
    const std::vector<std::string> search = DemoSuite({"--search-time", "1", "search"});
    const Row rows[] = {{"bogus", 1}, {"DEMO", 1}, {"", 1}, {"demo", 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string("KV_SIM_PEER=") + row.value);
        const RunResult r = RunIn(project_.path(), search, {std::string("KV_SIM_PEER=") + row.value});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_TRUE(Has(r.out, "Device search ")) << r.out;
        EXPECT_EQ(LinesWith(r.err, "KV_SIM_PEER"), row.lines) << r.err;
        if (row.lines == 0) continue;
        EXPECT_TRUE(Has(r.err, std::string("sim_stack: KV_SIM_PEER=\"") + row.value +
                                   "\" names no built-in peer, so the stack runs without a peer; the built-in "
                                   "peers: demo\n"))
            << r.err;
    }
    const RunResult unset = RunIn(project_.path(), search, {});
    EXPECT_FALSE(Has(unset.err, "KV_SIM_PEER")) << unset.err;
}

TEST_F(GattDemoJobTest, ADatabaseFolderThatCannotBeWrittenIsNamedAtTheStart) {
    // An install folder of the test's own, named by the registry.
    const std::string install = work_.path() + "/install";
    const std::string database = install + "/Data/QELDatabase";
    fs::create_directories(database);
    for (const fs::directory_entry& entry : fs::directory_iterator(OutFolder() + "Data/QELDatabase")) {
        if (entry.path().extension() != ".qel" || entry.path().filename() == "LE-Database-GAP.qel") {
            fs::copy_file(entry.path(), database + "/" + entry.path().filename().string());
        }
    }
    const std::string registry = work_.Write(
        "registry.ini", "[HKLM\\software\\tessarovelind\\bluetooth VRO 4]\nInstallPath=" + install + "/\n");
    const std::string line = "vro-host: the database folder " + database + " cannot be written";

    const RunResult writable = RunIn(project_.path(), DemoSuite({"tree"}), {"KV_REGISTRY_FILE=" + registry});
    EXPECT_EQ(writable.exitCode, 0) << writable.err;
    EXPECT_FALSE(Has(writable.err, "database folder")) << writable.err;

    const RunResult readOnly =
        RunIn(project_.path(), DemoSuite({"tree"}), {"KV_REGISTRY_FILE=" + registry}, database);
    if (readOnly.exitCode == 99) GTEST_SKIP() << "no read-only bind mount here";
    EXPECT_EQ(readOnly.exitCode, 0) << readOnly.err;
    EXPECT_EQ(LinesWith(readOnly.err, "database folder"), 1) << readOnly.err;
    EXPECT_TRUE(Has(readOnly.err, line)) << readOnly.err;
    EXPECT_TRUE(Has(readOnly.out, "TC_GATT_DEMO_DISCOVER_READ, ACTIVE")) << readOnly.out;  // the run goes on
}

// The operator's stop (the host's --timeout) reaches the running test case:
// the run reports the stop's INCONC, never a PASS after it.
TEST_F(GattDemoJobTest, AStopDuringTheDemonstrationIsReportedNotAPass) {
    const std::string project = project_.path();
    std::filesystem::copy_file(OutFolder() + "Data/QELDatabase/VRO_BAS_db.xml", project + "/VRO_BAS_db.xml");
    const std::string params = SourceRoot() + "/scripts/gatt-demo.params";
    const RunResult result =
        RunIn(project,
              {OutFolder() + "vro-host", "--project", project, "--answer", "ok", "--plugin", OutFolder() + "kolvane_gatt_demo.ets", "--key",
               "Kolvane", "--params", params, "--timeout", "1", "run", "TC_GATT_DEMO_DISCOVER_READ"},
              {"KV_SIM_PEER=demo"});
    EXPECT_EQ(result.exitCode, 3) << result.out << result.err;
    EXPECT_TRUE(Has(result.err, "vro-host: the test case ended after the stop with INCONC")) << result.err;
    EXPECT_FALSE(Has(result.out, "PASS")) << result.out;
}

// No peer and a long time guard: the stop ends the test case (the prompt it
// is closing included), the host reports the time-out and leaves without a
// crash.
TEST_F(GattDemoJobTest, AStopWithoutAPeerEndsTheRunWithTheTimeOutCode) {
    const std::string project = project_.path();
    std::filesystem::copy_file(OutFolder() + "Data/QELDatabase/VRO_BAS_db.xml", project + "/VRO_BAS_db.xml");
    std::string params = ReadFile(SourceRoot() + "/scripts/gatt-demo.params");
    params += "TSPX_time_guard INTEGER 30000\n";  // the later line wins
    const std::string file = project_.Write("long-guard.params", params);
    const RunResult result =
        RunIn(project,
              {OutFolder() + "vro-host", "--project", project, "--answer", "ok", "--plugin", OutFolder() + "kolvane_gatt_demo.ets", "--key",
               "Kolvane", "--params", file, "--timeout", "1", "run", "TC_GATT_DEMO_DISCOVER_READ"},
              {});
    EXPECT_EQ(result.exitCode, 3) << result.out << result.err;
    EXPECT_TRUE(Has(result.err, "vro-host: the test case ended after the stop with INCONC")) << result.err;
    EXPECT_FALSE(Has(result.err, "corrupted")) << result.err;
    EXPECT_FALSE(Has(result.err, "AddressSanitizer")) << result.err;
}

// A test case that does not end after the stop (it waits far longer than the
// host's grace): the host leaves with the time-out code at once, without
// unloading the plug-in or running static destructors under the test case.
TEST_F(GattDemoJobTest, ATestCaseStillRunningAfterTheStopDoesNotOutliveTheProcessObjects) {
    const std::string project = project_.path();
    const RunResult result =
        RunIn(project,
              {OutFolder() + "vro-host", "--project", project, "--answer", "ok", "--plugin", OutFolder() + "kolvane_hold_suite.ets", "--key",
               "Kolvane", "--timeout", "1", "run", "TC_HOLD_STACK"},
              {});
    EXPECT_EQ(result.exitCode, 3) << result.out << result.err;
    EXPECT_TRUE(Has(result.err, "vro-host: the test case did not end within 10 s of the stop")) << result.err;
    EXPECT_FALSE(Has(result.err, "AddressSanitizer")) << result.err;
    EXPECT_FALSE(Has(result.err, "ThreadSanitizer")) << result.err;
}
// Files the test case reads by a parameter's name, from the database folder
// or the state folder, replaced by a FIFO: each is taken as missing (opened
// without blocking, then refused as not regular), so the case ends with the
// verdict a missing file gives instead of waiting for a writer for ever (a
// spreadsheet that cannot be read posts its conversion failure: INCONC).
struct FifoCase {
    const char* name;
    const char* fifo;          // in the project folder
    const char* databaseFile;  // TSPX_tester_database_file
    const char* verdict;
};

constexpr const char* kDemoParameters =
    "TSPX_bd_addr_iut OCTETSTRING 00C0FFEE0002\n"
    "TSPX_time_guard INTEGER 5000\n"
    "TSPX_delete_link_key BOOLEAN FALSE\n"
    "TSPX_delete_ltk BOOLEAN FALSE\n"
    "TSPX_security_enabled BOOLEAN FALSE\n"
    "TSPX_iut_setup_att_over_br_edr BOOLEAN FALSE\n"
    "TSPX_mtu_size INTEGER 23\n"
    "TSPX_iut_use_resolvable_random_address BOOLEAN FALSE\n"
    "TSPX_secure_simple_pairing_pass_key_confirmation BOOLEAN FALSE\n";

class GattDemoFifo : public GattDemoJobTest, public ::testing::WithParamInterface<FifoCase> {};

TEST_P(GattDemoFifo, EndsWithItsVerdict) {
    const FifoCase& c = GetParam();
    const std::string project = project_.path();
    // The job's parameters (scripts/gatt-demo.params) with the tester's database of this case.
    const std::string params = work_.Write("fifo.params", std::string(kDemoParameters) +
                                                              "TSPX_tester_database_file IA5String " +
                                                              c.databaseFile + "\n");
    if (std::string(c.fifo) != "VRO_BAS_db.xml")
        std::filesystem::copy_file(OutFolder() + "Data/QELDatabase/VRO_BAS_db.xml", project + "/VRO_BAS_db.xml");
    ASSERT_EQ(::mkfifo((project + "/" + c.fifo).c_str(), 0600), 0);

    const RunResult result =
        RunIn(project,
              {OutFolder() + "vro-host", "--project", project, "--answer", "ok", "--plugin", OutFolder() + "kolvane_gatt_demo.ets", "--key",
               "Kolvane", "--params", params, "-v", "12", "run", "TC_GATT_DEMO_DISCOVER_READ"},
              {"KV_SIM_PEER=demo"}, "", std::chrono::seconds(60));
    EXPECT_NE(result.exitCode, -2) << "killed: the test case did not end\n" << result.out << result.err;
    EXPECT_TRUE(Has(result.out, std::string("Verdict: ") + c.verdict)) << result.out << result.err;
}

INSTANTIATE_TEST_SUITE_P(
    Files, GattDemoFifo,
    ::testing::Values(FifoCase{"TesterSpreadsheet", "VRO_BAS_db.xml", "VRO_BAS_db.xml", "INCONC"},
                      FifoCase{"TesterTextDatabase", "tester.qel", "tester.qel", "PASS"},
                      FifoCase{"DeviceInfo", "DeviceInfo.txt", "VRO_BAS_db.xml", "PASS"},
                      FifoCase{"GapWorkingCopy", "LE-Database-GAP.qel", "VRO_BAS_db.xml", "PASS"}),
    [](const ::testing::TestParamInfo<FifoCase>& info) { return std::string(info.param.name); });

}  // namespace
