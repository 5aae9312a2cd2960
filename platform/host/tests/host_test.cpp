// vro-host as a user runs it: a temporary project folder, piped standard
// input, the real Kolvane.ets and the test-suite build of the plug-in, a
// missing or broken plug-in; and its command line and line reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/host/host_options.h"
#include "platform/host/line_reader.h"
#include "platform/host/tests/host_runner.h"

namespace {

using host_test::HostTest;
using host_test::RunResult;
using host_test::TempDir;

// ---- the real plug-in ---------------------------------------------------------------

TEST_F(HostTest, TreeOfTheSuite) {
    const RunResult r = Host({"tree"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The whole output is compared, so an extra line on standard output fails the test too; the
    // blank before each line end is part of the text.
    EXPECT_EQ(r.out, "START TEST_SUITE \nEND TEST_SUITE \n");
}

TEST_F(HostTest, RunOfTheSuitesOwnTestCase) {
    // No --plugin is given, so this runs in the plug-in that vro-host takes by itself, unlike the
    // tests that go through TestSuite.
    const RunResult r = Host({"run", "Kolvane"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(Has(r.out, "Verdict: NONE\n")) << r.out;
    // The plug-in's logs went to the project folder.
    EXPECT_TRUE(std::filesystem::exists(project_.path() + "/logfiles"));
}

TEST_F(HostTest, SearchOnTheSimulatedStack) {
    // The number after -v picks log levels by bit. The line that names the stack module is looked
    // for among the lines that 8 lets through.
    const RunResult r = Host({"--search-time", "1", "-v", "8", "search", "filter", "mask"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(Has(r.out, "Device search ")) << r.out;
    EXPECT_TRUE(Has(r.out, "sim_stack.so")) << r.out;  // the stack selection's detail line
}

TEST_F(HostTest, SearchPrintsEachDeviceInRangeOnALine) {
    // The default transport setting names CSR0: a simulated controller with
    // the BR/EDR device "KV-Headset" and the LE device "KV-Sensor" in range.
    const RunResult r = Host({"--search-time", "20", "search"}, "", {"KV_DEVICE_MAP=CSR0=sim-nearby"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::string> lines;
    std::istringstream out(r.out);
    for (std::string line; std::getline(out, line);) lines.push_back(line);
    // Sorting makes the test independent of the order in which the devices are found. Digits sort
    // before letters, so the closing "Device search done" line ends up last, and comparing the
    // whole list rules out further lines.
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{"665544332211 KV-Headset", "665544332277 KV-Sensor",
                                               "Device search done: 2 device(s)"}))
        << r.out;
}

TEST_F(HostTest, VerboseShowsTheChosenLevels) {
    const RunResult quiet = Host({"run", "Kolvane"});
    EXPECT_FALSE(Has(quiet.out, "Failed to find the test function."));
    // Log lines carry their level after the colon. With 4 alone "[52:4]" is shown and "[40:1]" is
    // not; -vv below brings in level 1 as well. The quiet run above shows that the error line
    // stays hidden without -v.
    const RunResult errors = Host({"-v", "4", "run", "Kolvane"});
    EXPECT_TRUE(Has(errors.out, "[52:4] Failed to find the test function.")) << errors.out;
    EXPECT_FALSE(Has(errors.out, "[40:1]"));
    const RunResult all = Host({"-vv", "run", "Kolvane"});
    EXPECT_TRUE(Has(all.out, "[40:1] ExportStartTestCase - testCaseName=Kolvane")) << all.out;
}

TEST_F(HostTest, SettingsOnTheTerminal) {
    // Leaving the dialog with cancel is an answer, not a failure, so the exit code stays 0.
    const RunResult r = Host({"settings"}, "cancel\n");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(Has(r.out, "Settings: cancelled")) << r.out;
}

TEST_F(HostTest, StopAndSet) {
    // set takes exactly three arguments, so "v" is the value and "stop" is read as the next
    // command. With no test case running, stop still succeeds.
    const RunResult r = Host({"set", "TSPX_x", "IA5STRING", "v", "stop"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(Has(r.out, "Stop requested.")) << r.out;
}

// ---- plug-ins that do not load ----------------------------------------------------------

TEST_F(HostTest, AMissingPlugInIsReported) {
    const RunResult r = Host({"--plugin", project_.path() + "/nothing/Kolvane.ets", "tree"});
    EXPECT_EQ(r.exitCode, 5);
    EXPECT_TRUE(Has(r.err, "cannot load the plug-in " + project_.path() + "/nothing/Kolvane.ets: no such file"))
        << r.err;
    // The failure leaves standard output empty, so a caller that reads only that stream sees no
    // half-made tree.
    EXPECT_TRUE(r.out.empty());
}

TEST_F(HostTest, ABrokenPlugInIsReportedWithTheReason) {
    const std::string broken = project_.Write("broken.ets", "not a module");
    const RunResult r = Host({"--plugin", broken, "tree"});
    EXPECT_EQ(r.exitCode, 5);
    EXPECT_TRUE(Has(r.err, "cannot load the plug-in " + broken + ": ")) << r.err;
    // The right side is the length of the message with an empty reason. Being longer proves that
    // some reason follows, without tying the test to the wording of the system's loader.
    EXPECT_GT(r.err.size(), std::string("vro-host: cannot load the plug-in " + broken + ": \n").size());
}

TEST_F(HostTest, AModuleWithoutTheExportsIsRefused) {
    // This is a real shared library, so loading it works and the refusal comes from the missing
    // export, not from the loader as in the test before.
    const RunResult r = Host({"--plugin", host_test::OutFolder() + "libplatform_os.so", "tree"});
    EXPECT_EQ(r.exitCode, 5);
    EXPECT_TRUE(Has(r.err, "not a test-suite plug-in (no export ExportSetCallback)")) << r.err;
}

// ---- operator prompts -------------------------------------------------------------------

TEST_F(HostTest, PromptsAnsweredFromPipedInput) {
    struct PromptCase {
        const char* testCase;
        const char* input;
        const char* output;
        const char* verdict;
    };
    // The rows pin down how an answer is read: an empty line takes the default button, one letter
    // is enough, case does not matter, and an unknown word such as "maybe" is passed over for the
    // next line. At the end of input the button prompt counts as Cancel and the text prompt as no
    // answer.
    const PromptCase cases[] = {
        {"TC_PROMPT", "ok\n", "Output: Prompt answer: OK", "Verdict: PASS"},
        {"TC_PROMPT", "\n", "Output: Prompt answer: OK", "Verdict: PASS"},  // the default button
        {"TC_PROMPT", "c\n", "Output: Prompt answer: Cancel", "Verdict: FAIL"},
        {"TC_PROMPT", "maybe\nCANCEL\n", "Output: Prompt answer: Cancel", "Verdict: FAIL"},
        {"TC_PROMPT", "", "Output: Prompt answer: Cancel", "Verdict: FAIL"},  // end of input
        {"TC_EDIT", "pass key 1234\n", "Output: Prompt answer: pass key 1234", "Verdict: PASS"},
        {"TC_EDIT", "", "Output: Prompt answer: (none)", "Verdict: FAIL"},
    };
    for (const PromptCase& c : cases) {
        SCOPED_TRACE(std::string(c.testCase) + " with input \"" + c.input + "\"");
        const RunResult r = Host(TestSuite({"run", c.testCase}), c.input);
        // The exit code is 0 for the FAIL rows too: it says that the command was carried out,
        // while the verdict is told on standard output only.
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_TRUE(Has(r.out, "Operator prompt: Answer the prompt of this test case.\n")) << r.out;
        EXPECT_TRUE(Has(r.out, c.output)) << r.out;
        EXPECT_TRUE(Has(r.out, c.verdict)) << r.out;
    }
}

TEST_F(HostTest, AnswerOptionAnswersEveryPrompt) {
    // Standard input is empty here, and an empty input alone would mean Cancel and FAIL, so the
    // PASS can come only from the option.
    const RunResult ok = Host(TestSuite({"--answer", "ok", "run", "TC_PROMPT"}));
    EXPECT_TRUE(Has(ok.out, "Verdict: PASS")) << ok.out;
    EXPECT_FALSE(Has(ok.out, "Operator prompt:"));
    const RunResult cancel = Host(TestSuite({"--answer", "cancel", "run", "TC_PROMPT"}));
    EXPECT_TRUE(Has(cancel.out, "Verdict: FAIL")) << cancel.out;
    const RunResult text = Host(TestSuite({"--answer", "text:0000", "run", "TC_EDIT"}));
    EXPECT_TRUE(Has(text.out, "Output: Prompt answer: 0000")) << text.out;
}

// ---- parameters and commands in sequence ---------------------------------------------------

TEST_F(HostTest, ParametersFromAFileAndTheCommandLine) {
    // The file mixes in a comment, an empty line, runs of blanks between the fields and blanks at
    // the end. The value keeps its inner blank and loses the trailing ones, giving "two words".
    const std::string params = project_.Write("params.txt", "# PIXIT\n\nTSPX_probe   IA5STRING  two words  \n");
    const RunResult fromFile = Host(TestSuite({"--params", params, "run", "TC_PARAM"}));
    EXPECT_EQ(fromFile.exitCode, 0) << fromFile.err;
    EXPECT_TRUE(Has(fromFile.out, "Output: TSPX_probe=two words\n")) << fromFile.out;

    const RunResult set = Host(TestSuite({"set", "TSPX_probe", "IA5STRING", "x", "run", "TC_PARAM", "tree"}));
    // One search across three commands' output checks that they ran in the order given, in one
    // process, and that the value from set reached the test case.
    EXPECT_TRUE(Has(set.out, "Output: TSPX_probe=x\nVerdict: PASS\nSTART TEST_SUITE Kolvane\n")) << set.out;
}

TEST_F(HostTest, ABadParameterFileStopsBeforeTheCommands) {
    const std::string params = project_.Write("params.txt", "TSPX_ok IA5STRING v\nlonely\n");
    const RunResult r = Host(TestSuite({"--params", params, "run", "TC_PASS"}));
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(Has(r.err, params + ":2: expected \"name type value\"")) << r.err;
    EXPECT_FALSE(Has(r.out, "Verdict:"));

    // The line has 17 + 5000 = 5017 characters. It must stop the program rather than be cut to a
    // shorter value.
    const std::string tooLong = project_.Write("long.txt", "TSPX_a IA5STRING " + std::string(5000, 'x') + "\n");
    EXPECT_EQ(Host(TestSuite({"--params", tooLong, "tree"})).exitCode, 2);
    EXPECT_EQ(Host(TestSuite({"--params", project_.path() + "/none.txt", "tree"})).exitCode, 2);
}

TEST_F(HostTest, BadCommandLines) {
    // In turn: no command, an unknown command, a missing test case, set with two of its three
    // arguments, an unknown answer, a time-out of zero, an unknown option and an empty test case
    // name. Each must end with code 2 and the usage text.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {}, {"fly"}, {"run"}, {"set", "a", "b"}, {"--answer", "maybe", "tree"}, {"--timeout", "0", "tree"},
             {"--bogus", "tree"}, {"run", ""}}) {
        const RunResult r = Host(args);
        EXPECT_EQ(r.exitCode, 2) << (args.empty() ? "(none)" : args[0]);
        EXPECT_TRUE(Has(r.err, "usage: vro-host")) << r.err;
    }
}

// ---- in-process: the command line and the line reader ----------------------------------------

TEST(HostOptionsTest, CommandsAndTheirArguments) {
    std::string error;
    // "-v" is followed by a word that is no number, so it stands alone and gives 12, which is 4 +
    // 8; "search" is then the first command. The second search is followed by two plain words and
    // takes them as its arguments.
    std::optional<host::Options> o = host::ParseOptions(
        {"--key", "K", "-v", "search", "tree", "search", "f", "m", "run", "TC_A", "set", "n", "t", "v w"}, &error);
    ASSERT_TRUE(o) << error;
    EXPECT_EQ(o->key, "K");
    EXPECT_EQ(o->logLevels, 12u);
    ASSERT_EQ(o->commands.size(), 5u);
    EXPECT_TRUE(o->commands[0].args.empty());  // a command follows: no filter and mask
    EXPECT_EQ(o->commands[2].args, (std::vector<std::string>{"f", "m"}));
    EXPECT_EQ(o->commands[3].args, (std::vector<std::string>{"TC_A"}));
    EXPECT_EQ(o->commands[4].args, (std::vector<std::string>{"n", "t", "v w"}));

    // With a number behind it, -v takes that as the mask. Only the first colon of "text:a:b"
    // separates the kind from the text, so an answer may hold colons itself.
    o = host::ParseOptions({"-v", "3", "--answer", "text:a:b", "--timeout", "5", "stop"}, &error);
    ASSERT_TRUE(o) << error;
    EXPECT_EQ(o->logLevels, 3u);
    EXPECT_EQ(o->answer.kind, host::AnswerPolicy::Kind::kText);
    EXPECT_EQ(o->answer.text, "a:b");
    EXPECT_EQ(o->timeoutSeconds, 5u);
}

TEST(LineReaderTest, BoundedLines) {
    TempDir dir;
    const std::string file =
        dir.Write("lines.txt", "one\r\n" + std::string(20, 'x') + "\ntwo\n\nend");
    const int fd = ::open(file.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    host::LineReader reader(fd, 10);
    bool tooLong = false;
    EXPECT_EQ(reader.Next(&tooLong), std::optional<std::string>("one"));
    // An empty result has two meanings, and tooLong tells them apart: true means this line was
    // over the bound of 10 and was skipped, false means the end. A caller that looks only at the
    // result would stop reading here.
    EXPECT_EQ(reader.Next(&tooLong), std::nullopt);
    EXPECT_TRUE(tooLong);
    // Reading goes on at the next line, so the rest of the 20-character line was thrown away, and
    // the flag is set back to false.
    EXPECT_EQ(reader.Next(&tooLong), std::optional<std::string>("two"));
    EXPECT_FALSE(tooLong);
    EXPECT_EQ(reader.Next(), std::optional<std::string>(""));
    EXPECT_EQ(reader.Next(), std::optional<std::string>("end"));  // the last line needs no line end
    EXPECT_EQ(reader.Next(&tooLong), std::nullopt);
    EXPECT_FALSE(tooLong);
    // The too-long line and the empty one are counted, so numbers in messages match the file: one,
    // the long line, two, the empty line, end. The call that met the end added nothing.
    EXPECT_EQ(reader.lineNumber(), 5u);
    ::close(fd);
}

}  // namespace
