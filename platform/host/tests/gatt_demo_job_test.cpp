// The main job's GATT demonstration step, run as the job runs it: vro-host
// with the demonstration suite, the job's parameter file and the simulated
// stack's demo peer, in the project folder that holds the tester's database
// copy. The output carries the read Device Name and the PASS verdict. A FIFO
// in place of a file the test case reads ends the case with its verdict all
// the same.
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <string>
#include <vector>

#include "platform/host/tests/host_runner.h"

namespace {

using host_test::OutFolder;
using host_test::ReadFile;

// The source tree's root (the build gives it: __FILE__ may be relative to a
// compiler cache's base folder).
std::string SourceRoot() { return KV_SOURCE_ROOT; }

class GattDemoJobTest : public host_test::HostTest {
protected:
    // vro-host started in the folder, with the extra environment entries.
    // With a limit, a run that has not ended by then is killed (exit code -2),
    // so a hang fails the test instead of holding it.
    host_test::RunResult RunIn(const std::string& folder, const std::vector<std::string>& arguments,
                               const std::vector<std::string>& extraEnv,
                               std::chrono::seconds limit = std::chrono::seconds(0)) {
        std::vector<std::string> args = arguments;
        args.insert(args.begin(), OutFolder() + "vro-host");
        const std::string out = work_.path() + "/stdout.txt";
        const std::string err = work_.path() + "/stderr.txt";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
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
        host_test::RunResult result;
        pid_t pid = 0;
        const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        EXPECT_EQ(spawned, 0);
        if (spawned == 0) {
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
        result.out = ReadFile(out);
        result.err = ReadFile(err);
        return result;
    }
};

TEST_F(GattDemoJobTest, TheMainJobsDemonstrationStepPasses) {
    const std::string project = project_.path();
    const std::string params = SourceRoot() + "/scripts/gatt-demo.params";
    ASSERT_TRUE(std::filesystem::exists(params)) << params;
    // The job's working copy of the tester's database.
    std::filesystem::copy_file(OutFolder() + "Data/QELDatabase/VRO_BAS_db.xml", project + "/VRO_BAS_db.xml");

    const host_test::RunResult result =
        RunIn(project,
              {"--project", project, "--answer", "ok", "--plugin", OutFolder() + "kolvane_gatt_demo.ets", "--key",
               "Kolvane", "--params", params, "-v", "12", "run", "GATT_DEMO_DISCOVER_READ"},
              {"KV_SIM_PEER=demo"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(Has(result.out, "Kolvane Peer")) << result.out;
    EXPECT_TRUE(Has(result.out, "Verdict: PASS")) << result.out << result.err;
}

// The operator's stop (the host's --timeout) reaches the running test case:
// the run reports the stop's INCONC, never a PASS after it.
TEST_F(GattDemoJobTest, AStopDuringTheDemonstrationIsReportedNotAPass) {
    const std::string project = project_.path();
    std::filesystem::copy_file(OutFolder() + "Data/QELDatabase/VRO_BAS_db.xml", project + "/VRO_BAS_db.xml");
    const std::string params = SourceRoot() + "/scripts/gatt-demo.params";
    const host_test::RunResult result =
        RunIn(project,
              {"--project", project, "--answer", "ok", "--plugin", OutFolder() + "kolvane_gatt_demo.ets", "--key",
               "Kolvane", "--params", params, "--timeout", "1", "run", "GATT_DEMO_DISCOVER_READ"},
              {"KV_SIM_PEER=demo"});
    EXPECT_EQ(result.exitCode, 3) << result.out << result.err;
    EXPECT_TRUE(Has(result.out, "vro-host: the test case ended after the stop with INCONC")) << result.out;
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
    const host_test::RunResult result =
        RunIn(project,
              {"--project", project, "--answer", "ok", "--plugin", OutFolder() + "kolvane_gatt_demo.ets", "--key",
               "Kolvane", "--params", file, "--timeout", "1", "run", "GATT_DEMO_DISCOVER_READ"},
              {});
    EXPECT_EQ(result.exitCode, 3) << result.out << result.err;
    EXPECT_TRUE(Has(result.out, "vro-host: the test case ended after the stop with INCONC")) << result.out;
    EXPECT_FALSE(Has(result.err, "corrupted")) << result.err;
    EXPECT_FALSE(Has(result.err, "AddressSanitizer")) << result.err;
}

// A test case that does not end after the stop (it waits far longer than the
// host's grace): the host leaves with the time-out code at once, without
// unloading the plug-in or running static destructors under the test case.
TEST_F(GattDemoJobTest, ATestCaseStillRunningAfterTheStopDoesNotOutliveTheProcessObjects) {
    const std::string project = project_.path();
    const host_test::RunResult result =
        RunIn(project,
              {"--project", project, "--answer", "ok", "--plugin", OutFolder() + "kolvane_hold_suite.ets", "--key",
               "Kolvane", "--timeout", "1", "run", "TC_HOLD_STACK"},
              {});
    EXPECT_EQ(result.exitCode, 3) << result.out << result.err;
    EXPECT_TRUE(Has(result.out, "vro-host: the test case did not end within 10 s of the stop")) << result.out;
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

    const host_test::RunResult result =
        RunIn(project,
              {"--project", project, "--answer", "ok", "--plugin", OutFolder() + "kolvane_gatt_demo.ets", "--key",
               "Kolvane", "--params", params, "-v", "12", "run", "GATT_DEMO_DISCOVER_READ"},
              {"KV_SIM_PEER=demo"}, std::chrono::seconds(60));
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
