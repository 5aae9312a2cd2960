// vro-host with bad input and faults, as a careful user meets it: files
// that are not regular files, project and log folders that do not work, the
// exit codes, escaped outside text, a time-out while a prompt waits, and a
// user implicit-send library.
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "platform/host/exit_codes.h"
#include "platform/host/tests/host_runner.h"

namespace {

using host_test::HostTest;
using host_test::Lines;
using host_test::OutFolder;
using host_test::RunResult;

// Drives vro-host through refusals and faults and checks which exit code it gives, which stream
// names the cause and whether the commands still ran. Tests lay their files in work_, outside the
// project folder, and hand them over by option, by environment variable or as the project path.
// TestSuite selects the plug-in with the TC_ test cases; runs without it take another one. Tests
// that need their own project folder or an open standard input fill a Spawn for Run, the others
// call Host.
class HostUserTest : public HostTest {};

// ---- files and folders --------------------------------------------------------------------

TEST_F(HostUserTest, AParameterFileThatIsNoRegularFileIsRefusedAtOnce) {
    // Opening a FIFO for reading waits until someone opens it for writing, which nobody does here.
    // If vro-host opened it in the plain way, the runner's wait would hang with it.
    const std::string fifo = work_.path() + "/params.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Three ways for a read to go wrong: the FIFO blocks, /dev/zero has neither a line end nor an
    // end of file, and a folder can be opened but not read. One check of the file type covers them
    // all.
    for (const std::string& path : {fifo, std::string("/dev/zero"), work_.path()}) {
        SCOPED_TRACE(path);
        const RunResult r = Host(TestSuite({"--params", path, "run", "TC_PASS"}));
        EXPECT_EQ(r.exitCode, host::kExitUsage);
        EXPECT_TRUE(Has(r.err, "vro-host: cannot read the parameter file: " + path + " is not a regular file\n"))
            << r.err;
        // No verdict shows that the parameter file is dealt with before the first command is run.
        EXPECT_FALSE(Has(r.out, "Verdict:"));
    }
}

TEST_F(HostUserTest, AReadErrorIsReportedWithTheFileAndLine) {
    // Reading this file from its start fails with EIO.
    const RunResult r = Host(TestSuite({"--params", "/proc/self/mem", "run", "TC_PASS"}));
    EXPECT_EQ(r.exitCode, host::kExitUsage);
    EXPECT_TRUE(Has(r.err, "vro-host: /proc/self/mem:1: read error: Input/output error")) << r.err;
    EXPECT_FALSE(Has(r.out, "Verdict:"));
}

TEST_F(HostUserTest, ALargeParameterFileIsReadToItsEnd) {
    const std::string path = work_.path() + "/large.txt";
    {
        // The inner block closes the stream, so all of the file is written before vro-host opens
        // it.
        std::ofstream out(path, std::ios::binary);
        const std::string comment = "# " + std::string(97, '-') + "\n";  // 100 octets
        // 409600 lines of 100 octets make 40960000 octets, all of them comments.
        for (int i = 0; i < 400 * 1024; ++i) out << comment;             // 40 MiB
        // The only parameter stands on the last line, number 409601, so its value can reach the
        // output only if everything before it was read.
        out << "TSPX_probe IA5String after forty megabytes\n";
    }
    const RunResult r = Host(TestSuite({"--params", path, "run", "TC_PARAM"}));
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(Has(r.out, "Output: TSPX_probe=after forty megabytes\n")) << r.out;
    // The time is printed for the reader and not checked, so a slow machine cannot fail the test.
    std::printf("a 40 MiB parameter file took %lld ms\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(r.took).count()));
}

TEST_F(HostUserTest, TheProjectFolderMustBeAFolderWithAParent) {
    const std::string file = work_.Write("a-file", "x");
    // The fields go by position: arguments, input, environment, project folder, input stays open.
    // Host leaves the project empty, so these tests call Run.
    const RunResult asFile = Run({{"tree"}, "", {}, file, false});
    EXPECT_EQ(asFile.exitCode, host::kExitUsage);
    EXPECT_TRUE(Has(asFile.err, "vro-host: the project folder " + file + " is not a folder")) << asFile.err;

    // Three levels are missing. vro-host makes the last one at most, so the message names
    // "/no/such", the direct parent.
    const std::string missing = work_.path() + "/no/such/project";
    const RunResult noParent = Run({{"tree"}, "", {}, missing, false});
    EXPECT_EQ(noParent.exitCode, host::kExitUsage);
    EXPECT_TRUE(Has(noParent.err, "its parent folder " + work_.path() + "/no/such does not exist")) << noParent.err;
    // A refused path must leave nothing behind, not even its first level.
    EXPECT_FALSE(std::filesystem::exists(work_.path() + "/no"));

    // Here only the last level is missing, so the folder is made and the run goes on. The second
    // run finds it in place and has nothing to tell.
    const std::string fresh = work_.path() + "/fresh";
    const RunResult made = Run({{"tree"}, "", {}, fresh, false});
    EXPECT_EQ(made.exitCode, 0) << made.err;
    EXPECT_TRUE(Has(made.err, "vro-host: made the project folder " + fresh + "\n")) << made.err;
    EXPECT_TRUE(std::filesystem::is_directory(fresh));
    const RunResult again = Run({{"tree"}, "", {}, fresh, false});
    EXPECT_FALSE(Has(again.err, "made the project folder")) << again.err;
}

TEST_F(HostUserTest, ALogFolderThatCannotBeMadeIsReportedOnceAndTheRunGoesOn) {
    // A plain file stands where the parent of the log folder should be, so making the folder fails
    // whatever rights the user running the tests has.
    const std::string file = work_.Write("not-a-folder", "x");
    const RunResult r = Host(TestSuite({"-vv", "tree", "run", "TC_PASS"}), "", {"KV_LOG_DIR=" + file + "/logs"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(Has(r.out, "Verdict: PASS")) << r.out;
    // The lines are counted, since a plain search would also pass if each of the two commands gave
    // the warning again.
    int warnings = 0;
    for (const std::string& line : Lines(r.err)) warnings += Has(line, "log files cannot be written") ? 1 : 0;
    EXPECT_EQ(warnings, 1) << r.err;
}

// ---- exit codes and messages --------------------------------------------------------------

TEST_F(HostUserTest, EachFailureHasItsExitCode) {
    struct Row {
        const char* what;
        std::vector<std::string> args;
        std::vector<std::string> env;
        int exitCode;
        const char* message;  // in standard output or error
    };
    // Each row fails at another stage: the run of a test case, the value type of a parameter, the
    // command line, the loading of the plug-in and the start of the transport.
    const Row rows[] = {
        {"a test case that does not exist", TestSuite({"run", "TC_NONE"}), {}, host::kExitNoTestCase,
         "vro-host: the test case TC_NONE does not exist"},
        {"an unknown parameter type", TestSuite({"set", "TSPX_a", "STRING", "v"}), {}, host::kExitUsage,
         "the parameter TSPX_a has the unknown type STRING; the types are BOOLEAN, INTEGER, IA5String, OCTETSTRING"},
        {"a bad command line", {"fly"}, {}, host::kExitUsage, "unknown command fly"},
        {"a plug-in that is a folder", {"--plugin", "/tmp", "tree"}, {}, host::kExitPlugin,
         "cannot load the plug-in /tmp: it is a folder, not a plug-in file"},
        {"a transport that cannot be started", {"--search-time", "30", "search"},
         {"KV_TRANSPORT_SETTING=SOCKET_10.0.0.1_5000_"}, host::kExitTransport,
         "vro-host: the device search could not be started: the transport could not be started"},
    };
    // No verdict in time (kExitTimeOut): ATimeOutCancelsThePromptWaitingOnTheTerminal.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const RunResult r = Host(row.args, "", row.env);
        EXPECT_EQ(r.exitCode, row.exitCode) << r.out << r.err;
        // Both streams are joined because this test is about code and wording; the next one checks
        // which stream a message goes to.
        EXPECT_TRUE(Has(r.out + r.err, row.message)) << r.out << r.err;
    }
}

TEST_F(HostUserTest, WarningsAndErrorsGoToStandardErrorAndVerdictsToStandardOutput) {
    struct Row {
        const char* what;
        std::vector<std::string> args;
        std::string paramsFile;   // written to the work folder and given with --params when not empty
        const char* message;      // the host's line, in standard error only
        const char* result;       // in standard output only; null: none
    };
    // A null message marks the good run, whose standard error must be empty. A null result means
    // that no text is expected on standard output, as for the faults that stop vro-host before it
    // runs a test case. A test case that does not exist still gets a "Verdict: " line beside its
    // error.
    const Row rows[] = {
        {"a malformed parameter line", TestSuite({"run", "TC_PASS"}), "lonely\n", ":1: expected \"name type value\"",
         nullptr},
        {"a parameter of an unknown type", TestSuite({"run", "TC_PASS"}), "TSPX_b TEXT v\n",
         ":1: the parameter TSPX_b has the unknown type TEXT", nullptr},
        {"an unknown type given with set", TestSuite({"set", "TSPX_a", "STRING", "v"}), "",
         "vro-host: the parameter TSPX_a has the unknown type STRING", nullptr},
        {"a test case that does not exist", TestSuite({"run", "TC_NONE"}), "",
         "vro-host: the test case TC_NONE does not exist", "Verdict: "},
        {"a search without a transport", {"--search-time", "1", "search"}, "", "vro-host: no transport is given",
         "Device search "},
        {"a good run", TestSuite({"run", "TC_PASS"}), "TSPX_ok IA5STRING v\n", nullptr, "Verdict: PASS\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::vector<std::string> args = row.args;
        if (!row.paramsFile.empty()) {
            // Options must stand before the command, so --params goes to the front. The file is
            // written anew for each such row.
            args.insert(args.begin(), {"--params", work_.Write("params.txt", row.paramsFile)});
        }
        const RunResult r = Host(args);
        if (row.message != nullptr) {
            EXPECT_TRUE(Has(r.err, row.message)) << r.err;
            // Finding the message in one stream is not enough: it must also be absent from the
            // other, or a line printed to both would pass.
            EXPECT_FALSE(Has(r.out, row.message)) << r.out;
        } else {
            EXPECT_EQ(r.err, "");
        }
        // rfind with position 0 returns 0 only if the line starts with the prefix. This catches
        // any host message on standard output, also one that the row does not name.
        for (const std::string& line : Lines(r.out)) EXPECT_NE(line.rfind("vro-host: ", 0), 0u) << line;
        if (row.result != nullptr) {
            EXPECT_TRUE(Has(r.out, row.result)) << r.out;
            EXPECT_FALSE(Has(r.err, row.result)) << r.err;
        }
    }
}

TEST_F(HostUserTest, AParameterFileWithAnUnknownTypeNamesTheLine) {
    // The good first line makes sure that the number in the message is counted and not simply
    // always 1.
    const std::string params = work_.Write("params.txt", "TSPX_a IA5STRING ok\nTSPX_b TEXT v\n");
    const RunResult r = Host(TestSuite({"--params", params, "tree"}));
    EXPECT_EQ(r.exitCode, host::kExitUsage);
    EXPECT_TRUE(Has(r.err, params + ":2: the parameter TSPX_b has the unknown type TEXT; the types are ")) << r.err;
}

TEST_F(HostUserTest, ATimeOutVerdictIsShownAsSuch) {
    const RunResult r = Host(TestSuite({"run", "TC_TIMEOUT"}));
    // A verdict that reads "(time-out)" is still a verdict, so the command is done and the code is
    // 0. kExitTimeOut is for a run that gives no verdict within --timeout.
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(Has(r.out, "Verdict: (time-out)\n")) << r.out;
}

TEST_F(HostUserTest, AStackModuleThatIsNoStackIsNamedSo) {
    // The library named here exists and can be loaded but is no stack. The reason is looked for on
    // standard output, where -v 4 shows the log lines of level 4.
    const RunResult r = Host({"-v", "4", "--search-time", "1", "search"}, "", {"KV_STACK_LIB=libplatform_os.so"});
    EXPECT_TRUE(Has(r.out, "not a protocol stack")) << r.out;
}

TEST_F(HostUserTest, OutsideTextIsEscaped) {
    // Printed as it is, the line feed in this name would start a line that reads like a verdict,
    // and the escape octet would reach the terminal as a control sequence.
    const RunResult r = Host(TestSuite({"run", "TC\nVerdict: PASS\x1B[1m"}));
    EXPECT_EQ(r.exitCode, host::kExitNoTestCase) << r.out;
    // The doubled backslashes stand for visible text: the line feed appears as a backslash and an
    // n, the escape octet as the four characters \x1B.
    EXPECT_TRUE(Has(r.err, "the test case TC\\nVerdict: PASS\\x1B[1m does not exist")) << r.err;
    for (const std::string& line : Lines(r.out + r.err)) EXPECT_NE(line, "Verdict: PASS\x1B[1m");
    EXPECT_EQ((r.out + r.err).find('\x1B'), std::string::npos) << r.out << r.err;
}

TEST_F(HostUserTest, ASearchWithoutATransportSaysHowToGiveItOne) {
    // The runner drops inherited transport variables, so this run has no transport even if the
    // shell that started the tests has one set.
    const RunResult r = Host({"--search-time", "1", "search"});
    EXPECT_TRUE(Has(r.err, "give it one with a device map (KV_DEVICE_MAP) or a transport setting")) << r.err;
}

TEST_F(HostUserTest, HelpListsTheEnvironmentAndTheExitCodes) {
    const RunResult r = Host({"--help"});
    EXPECT_EQ(r.exitCode, 0);
    for (const char* variable : {"KV_LOG_DIR", "KV_TRANSPORT_SETTING", "KV_DEVICE_MAP", "KV_COM_PORTS", "KV_STACK_LIB",
                                 "KV_MODULE_PATH", "KV_REGISTRY_FILE", "KV_SNIFFER_CAPTURE", "KV_SNIFFER_INIT_STATUS",
                                 "KV_SIM_PEER", "KV_STATE_DIR"}) {
        // The line feed, two blanks and the blank behind ask for an entry of its own in the list;
        // a mention in running text or a longer name with the same start does not count.
        EXPECT_TRUE(Has(r.out, std::string("\n  ") + variable + " ")) << variable;
    }
    // One entry for each code from 0 to 6, so dropping one from the help fails the test; only the
    // start of each entry is fixed.
    for (const char* code : {"0 done", "1 a command failed", "2 a command-line", "3 no verdict", "4 the test case",
                             "5 the plug-in", "6 the transport"}) {
        EXPECT_TRUE(Has(r.out, code)) << code;
    }
}

// ---- a time-out while a prompt waits on the terminal ------------------------------------------

TEST_F(HostUserTest, ATimeOutCancelsThePromptWaitingOnTheTerminal) {
    // Standard input stays open and nobody types: the prompt waits.
    const RunResult r = Run({TestSuite({"--timeout", "1", "run", "TC_PROMPT"}), "", {}, "", true});
    EXPECT_EQ(r.exitCode, host::kExitTimeOut) << r.out << r.err;
    EXPECT_TRUE(Has(r.err, "vro-host: no verdict within 1 s; the prompt waiting for an answer is cancelled and the "
                           "test case is stopped\n"))
        << r.err;
    // The prompt is closed with Cancel like one that was answered, so the output shows how it
    // ended.
    EXPECT_TRUE(Has(r.out, "Prompt: Answer the prompt of this test case. -> Cancel\n")) << r.out;
    // In a build with the leak checker, a prompt or a test case that is given up must not leave a
    // report; in other builds this holds by itself.
    EXPECT_FALSE(Has(r.err, "LeakSanitizer")) << r.err;
    // The time-out and the stop (about 1 s), not a wait for someone to type
    // or for the stop's grace of 10 s; the bound leaves room for a loaded
    // machine.
    EXPECT_LT(r.took, std::chrono::seconds(1 + 4)) << "took "
        << std::chrono::duration_cast<std::chrono::milliseconds>(r.took).count() << " ms";
}

// ---- a user implicit-send library -----------------------------------------------------------

TEST_F(HostUserTest, AUserImplicitSendLibraryAnswersThePrompts) {
    const std::string library = OutFolder() + "host_test_implicit_send.so";
    struct Row {
        const char* testCase;
        const char* output;
        const char* verdict;
    };
    const Row rows[] = {
        {"TC_PROMPT", "Output: Prompt answer: OK\n", "Verdict: PASS\n"},
        {"TC_EDIT", "Output: Prompt answer: typed by the user library\n", "Verdict: PASS\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.testCase);
        // Neither --answer nor any input is given. The host alone would take the end of input as
        // Cancel or as no answer and the verdict would be FAIL, so PASS shows that the library
        // answered.
        const RunResult r = Host(TestSuite({"--user-dll", library, "run", row.testCase}));
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_TRUE(Has(r.out, row.output)) << r.out;
        EXPECT_TRUE(Has(r.out, row.verdict)) << r.out;
        EXPECT_FALSE(Has(r.out, "Operator prompt:")) << r.out;  // the host left it to the library
        EXPECT_FALSE(Has(r.out, "\nPrompt:")) << r.out;
    }
}

TEST_F(HostUserTest, AUserLibraryThatDoesNotLoadAsksAsThePromptsAreAnswered) {
    const std::string missing = work_.path() + "/no_such_library.so";
    // The question whether to use the default library is a prompt too, so --answer decides it.
    // Cancel declines the fallback, and the plug-in then reports that its initiation failed.
    const RunResult declined = Host(TestSuite({"--answer", "cancel", "--user-dll", missing, "tree"}));
    EXPECT_TRUE(Has(declined.out, "Message \"User dll\": Failed to load the Implicit Send dll.\\nUse the default dll? -> "
                                  "Cancel\n"))
        << declined.out;
    EXPECT_TRUE(Has(declined.err, "the plug-in reported a failed initiation")) << declined.err;

    // With OK the plug-in falls back to its default, and the test case runs as if no library had
    // been named.
    const RunResult accepted = Host(TestSuite({"--answer", "ok", "--user-dll", missing, "run", "TC_PASS"}));
    EXPECT_TRUE(Has(accepted.out, "Use the default dll? -> OK\n")) << accepted.out;
    EXPECT_FALSE(Has(accepted.err, "failed initiation")) << accepted.err;
    EXPECT_TRUE(Has(accepted.out, "Verdict: PASS")) << accepted.out;
}

}  // namespace
