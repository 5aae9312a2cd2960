// Logging: the per-name registry, captured lines, formatting, the log files
// and the tick count.
#include "platform/common/log_handler.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>
#include <set>
#include <thread>
#include <vector>

#include "platform/common/common_test.h"
#include "platform/common/tests/temp_dir.h"
#include "platform/os/clock.h"

namespace {

// Checks logging as its callers see it: lines go in through handler objects and come back as
// captured records, as text in one file per category, or as flags and tick counts. These results
// are shared between the handlers, so several tests write through one name and read through
// another. Each test starts from a reset, and those that look at files point the log folder at a
// TempDir of their own. They mostly read a file straight after the call, without a flush, so they
// rely on lines being on disk when the call returns.
class LogHandlerTest : public ::testing::Test {
protected:
    void SetUp() override { common::test::Reset(); }
    // The speed is put back here and not in the tests, so that a failed assertion cannot leave a
    // fast clock to the next test. A test's local TempDir is already gone at this point.
    void TearDown() override {
        common::test::Reset();
        os::clock::SetSpeed(1);
    }
    LogHandlerInterface* log_ = LogHandlerInterface::GetInstance("");
};

TEST_F(LogHandlerTest, GetInstanceGivesOneObjectPerName) {
    LogHandlerInterface* empty = LogHandlerInterface::GetInstance("");
    LogHandlerInterface* key = LogHandlerInterface::GetInstance("Kolvane");
    ASSERT_NE(empty, nullptr);
    ASSERT_NE(key, nullptr);
    EXPECT_NE(empty, key);
    // Asking again must give the same pointer, not just an equal handler, since callers such as
    // these fixtures keep it.
    EXPECT_EQ(empty, LogHandlerInterface::GetInstance(""));
    EXPECT_EQ(key, LogHandlerInterface::GetInstance("Kolvane"));
    EXPECT_EQ(key->name(), "Kolvane");
}

TEST_F(LogHandlerTest, GetInstanceFromManyThreadsAgrees) {
    constexpr int kThreads = 8;
    // Sized in advance, so each thread writes its own element and no lock is needed.
    std::vector<LogHandlerInterface*> seen(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        // No other test here uses this name, so the threads compete to create the handler and not
        // merely to look it up.
        threads.emplace_back([&seen, i] { seen[i] = LogHandlerInterface::GetInstance("concurrent key"); });
    }
    for (auto& t : threads) t.join();
    // The set merges equal pointers, so a second object made in the race would give a size above
    // 1.
    EXPECT_EQ(std::set<LogHandlerInterface*>(seen.begin(), seen.end()).size(), 1u);
}

TEST_F(LogHandlerTest, WriteVroLogCapturesNameCategoryLevelAndFormattedText) {
    const std::string key = "ETS key";
    LogHandlerInterface::GetInstance(key)->AppSetting_WriteVroLog(kvlog::kExports, kvlog::kEntry,
                                                                  "ExportStartTestCase - testCaseName=%s",
                                                                  std::string("TC_X"));
    // The uint8_t must print as the number 200 and not as a character, and %.4X gives four
    // upper-case hex digits without a prefix of its own.
    log_->AppSetting_WriteVroLog(kvlog::kEngine, kvlog::kDetail, "LoadDatabase(idx=%d) 0x%.4X %u", 3, 0x2A05,
                                 static_cast<uint8_t>(200));
    const auto lines = common::test::LogLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].name, key);
    EXPECT_EQ(lines[0].category, 40);
    EXPECT_EQ(lines[0].level, 1);
    EXPECT_EQ(lines[0].text, "ExportStartTestCase - testCaseName=TC_X");
    // Lines of both handlers land in one list in call order; the name tells them apart, and here
    // it is the empty one.
    EXPECT_EQ(lines[1].name, "");
    EXPECT_EQ(lines[1].text, "LoadDatabase(idx=3) 0x2A05 200");
}

TEST_F(LogHandlerTest, FormattingErrorsAreLoggedAsTheFormatterErrorText) {
    struct Case {
        const char* format;
        std::string expected;
    };
    const Case cases[] = {
        {"value=%d", "ERROR IN formatStdString: value=%d"},  // too few arguments
        {"%s and %s", "ERROR IN formatStdString: %s and %s"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        common::test::ClearCaptured();
        // The format goes in without arguments. The failure does not reach the caller; the logged
        // line holds the error prefix and the raw format, so the place of the mistake can still be
        // found.
        log_->AppSetting_WriteVroLog(kvlog::kEngine, kvlog::kError, c.format);
        EXPECT_TRUE(common::test::HasLogLine(kvlog::kEngine, kvlog::kError, c.expected));
    }
}

TEST_F(LogHandlerTest, SurplusArgumentsAreIgnored) {
    // Three arguments meet two placeholders: the last word of the format has no %s, so "3" is
    // dropped and the line is still logged as usual.
    log_->AppSetting_WriteVroLog(kvlog::kExports, kvlog::kEntry,
                                 "ExportStartDeviceSearchEx - filter=%s, mask=%s, deviceTypeFilter", std::string("f"),
                                 std::string("m"), std::string("3"));
    EXPECT_TRUE(common::test::HasLogLine(40, 1, "ExportStartDeviceSearchEx - filter=f, mask=m, deviceTypeFilter"));
}

TEST_F(LogHandlerTest, OutsideTextPassedAsArgumentIsNotInterpreted) {
    // Text from outside goes in behind a fixed "%s". Used as the format itself, its %d would ask
    // for an argument that is not there.
    log_->AppSetting_WriteVroLog(kvlog::kEngine, kvlog::kDetail, "%s", std::string("100%d %s %n"));
    EXPECT_TRUE(common::test::HasLogLine(52, 8, "100%d %s %n"));
}

TEST_F(LogHandlerTest, LinesGoToOneFilePerCategoryInTheLogFolder) {
    TempDir dir;
    common::test::SetLogFolder(dir.path() + "nested/logs");  // created on demand
    log_->AppSetting_WriteVroLog(kvlog::kEngine, kvlog::kError, "first %d", 1);
    // The file is chosen by category and not by handler name, so this line must stay out of the
    // engine file even though it is written between two engine lines.
    LogHandlerInterface::GetInstance("other")->AppSetting_WriteVroLog(kvlog::kStartup, kvlog::kDetail, "start-up");
    log_->AppSetting_WriteVroLog(kvlog::kEngine, kvlog::kExit, "second");

    const std::string engine = ReadFile(dir.path() + "nested/logs/category_52.log");
    const std::string startup = ReadFile(dir.path() + "nested/logs/category_35.log");
    const std::regex engineLines(
        R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3} \[52\] \[4\] first 1\n)"
        R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3} \[52\] \[2\] second\n)");
    // regex_match has to cover the entire file, so it also proves that there are exactly two
    // lines, in call order.
    EXPECT_TRUE(std::regex_match(engine, engineLines)) << engine;
    EXPECT_NE(startup.find("[35] [8] start-up\n"), std::string::npos) << startup;
}

TEST_F(LogHandlerTest, OneCallStaysOneLineInTheFile) {
    TempDir dir;
    common::test::SetLogFolder(dir.path());
    log_->WriteLine(kvlog::kEngine, kvlog::kEntry, " Test case - TC_A, ACTIVE\n");
    // The literal is split because "\x01d" would be read as the single character 0x1D.
    log_->WriteLine(kvlog::kEngine, kvlog::kDetail, std::string("a\nb\tc\x01") + "d");
    const std::string text = ReadFile(dir.File("category_52.log"));
    // Two spaces: one separates the level from the text, the other is the text's own first
    // character. The line feed at the end of the text is dropped and not escaped.
    EXPECT_NE(text.find("[1]  Test case - TC_A, ACTIVE\n"), std::string::npos) << text;
    // Line feeds, tabs and control characters inside the text become visible escapes, so one call
    // cannot look like two lines.
    EXPECT_NE(text.find("[8] a\\nb\\tc\\x01d\n"), std::string::npos) << text;
    // The captured text and the host's copy keep the line feed.
    EXPECT_TRUE(common::test::HasLogLine(52, 1, " Test case - TC_A, ACTIVE\n"));
}

TEST_F(LogHandlerTest, CloseLogThenLogAgainAppends) {
    TempDir dir;
    common::test::SetLogFolder(dir.path());
    log_->WriteLine(kvlog::kStartup, kvlog::kDetail, "before close");
    log_->AppSetting_CloseLog(kvlog::kStartup);
    log_->AppSetting_CloseLog(kvlog::kSettingsLog);  // never opened: nothing happens
    // Opens the file a second time, which must add to it and not empty it.
    log_->WriteLine(kvlog::kStartup, kvlog::kDetail, "after close");
    const std::string text = ReadFile(dir.File("category_35.log"));
    const auto before = text.find("before close");
    const auto after = text.find("after close");
    ASSERT_NE(before, std::string::npos);
    // Needed before the comparison: npos is the largest value, so a missing second line would pass
    // as coming later.
    ASSERT_NE(after, std::string::npos);
    EXPECT_LT(before, after);
}

TEST_F(LogHandlerTest, LogFolderComesFromTheEnvironmentWhenNotSetByATest) {
    TempDir dir;
    ASSERT_EQ(::setenv("KV_LOG_DIR", dir.path().c_str(), 1), 0);
    // With nullopt the folder comes from KV_LOG_DIR, while an empty string means no folder at all.
    // The variable is therefore set before this call.
    common::test::SetLogFolder(std::nullopt);
    log_->WriteLine(kvlog::kTransport, kvlog::kDetail, "from env");
    common::test::SetLogFolder(std::string());  // closes the file
    ::unsetenv("KV_LOG_DIR");
    EXPECT_NE(ReadFile(dir.File("category_34.log")).find("from env"), std::string::npos);
}

TEST_F(LogHandlerTest, UnusableLogFolderNeitherThrowsNorLosesTheCapture) {
    TempDir dir;
    WriteFile(dir.File("plain_file"), "x");
    common::test::SetLogFolder(dir.File("plain_file") + "/logs");  // below a regular file
    EXPECT_NO_THROW(log_->WriteLine(kvlog::kEngine, kvlog::kError, "nowhere to go"));
    // An unusable folder does not count as a failed start: the result is still true.
    EXPECT_TRUE(log_->InitializeLog());
    // Capture works apart from the files, so the line is kept although it could not be written.
    EXPECT_TRUE(common::test::HasLogLine(52, 4, "nowhere to go"));
}

TEST_F(LogHandlerTest, LogFileBehindASymbolicLinkIsNotWritten) {
    TempDir dir;
    WriteFile(dir.File("target"), "untouched");
    // The link takes the exact name the engine file would have, so opening that name without a
    // check would follow it to the target.
    ASSERT_EQ(::symlink(dir.File("target").c_str(), dir.File("category_52.log").c_str()), 0);
    common::test::SetLogFolder(dir.path());
    log_->WriteLine(kvlog::kEngine, kvlog::kError, "must not reach the target");
    // Comparing the full content catches added text as well as a target that was emptied on
    // opening.
    EXPECT_EQ(ReadFile(dir.File("target")), "untouched");
}

TEST_F(LogHandlerTest, InitializeLogCreatesTheFolderAndCanBeScripted) {
    TempDir dir;
    common::test::SetLogFolder(dir.path() + "made");
    EXPECT_TRUE(log_->InitializeLog());
    struct stat st {};
    EXPECT_EQ(::stat((dir.path() + "made").c_str(), &st), 0);
    // The folder exists by now, so the false below can only come from the scripted result.
    common::test::SetInitializeLogResult(false);
    EXPECT_FALSE(log_->InitializeLog());
}

TEST_F(LogHandlerTest, StartTestCaseLogKeepsTheFlagAndMarksTheStartInTheFile) {
    TempDir dir;
    common::test::SetLogFolder(dir.path());
    // Three states: nullopt until the first StartTestCaseLog, then the flag of the latest call.
    EXPECT_EQ(common::test::MaximumLogging(), std::nullopt);
    log_->WriteLine(kvlog::kEngine, kvlog::kDetail, "before");
    log_->AppSetting_StartTestCaseLog(true);
    EXPECT_EQ(common::test::MaximumLogging(), std::optional<bool>(true));
    log_->WriteLine(kvlog::kEngine, kvlog::kDetail, "during");
    log_->AppSetting_StartTestCaseLog(false);
    EXPECT_EQ(common::test::MaximumLogging(), std::optional<bool>(false));

    const std::string text = ReadFile(dir.File("category_52.log"));
    const auto before = text.find("] before\n");
    // The marker is written to the engine file, so it can be placed between the lines logged
    // before and after the call.
    const auto marker = text.find("] ---- Test case log started, maximum logging on ----\n");
    const auto during = text.find("] during\n");
    ASSERT_NE(marker, std::string::npos) << text;
    // A missing "before" line fails here too, as npos is larger than the marker's position.
    EXPECT_LT(before, marker);
    EXPECT_LT(marker, during);
    EXPECT_NE(text.find("maximum logging off"), std::string::npos);
    // The marker is for the file's reader only.
    EXPECT_EQ(common::test::LogTexts(kvlog::kEngine), (std::vector<std::string>{"before", "during"}));
}

TEST_F(LogHandlerTest, PostLoggingFlagIsKept) {
    EXPECT_FALSE(common::test::PostLogging());
    // Set through one handler and cleared through another, which shows that the flag does not
    // belong to a single object.
    LogHandlerInterface::GetInstance("Kolvane")->RTI_SetPostLogging(true);
    EXPECT_TRUE(common::test::PostLogging());
    log_->RTI_SetPostLogging(false);
    EXPECT_FALSE(common::test::PostLogging());
}

TEST_F(LogHandlerTest, TickCountRunsFromTheLastReset) {
    // A fast clock keeps the sleep of 2000 ms from holding up the test.
    os::clock::SetSpeed(1000);
    EXPECT_TRUE(log_->RTI_ResetTickCount());
    const uint32_t start = log_->RTI_GetETSTickCount();
    os::clock::Sleep(2000);
    // Read through another handler: the reset made through log_ applies to it as well.
    const uint32_t later = LogHandlerInterface::GetInstance("Kolvane")->RTI_GetETSTickCount();
    EXPECT_GE(later - start, 2000u);
    EXPECT_TRUE(log_->RTI_ResetTickCount());
    EXPECT_LT(log_->RTI_GetETSTickCount(), later);
}

TEST_F(LogHandlerTest, RefusedTickCountResetLeavesTheCountRunning) {
    os::clock::SetSpeed(1000);
    ASSERT_TRUE(log_->RTI_ResetTickCount());
    os::clock::Sleep(2000);
    common::test::SetResetTickCountResult(false);
    EXPECT_FALSE(log_->RTI_ResetTickCount());
    // Had the refused reset restarted the count, it would have lost the 2000 ms slept before it.
    EXPECT_GE(log_->RTI_GetETSTickCount(), 2000u);
}

TEST_F(LogHandlerTest, CaptureOffRecordsNothing) {
    common::test::SetCapture(false);
    log_->WriteLine(kvlog::kEngine, kvlog::kError, "not captured");
    // Capture is turned on again before looking, so an empty list means the line was not recorded,
    // not that it was merely hidden.
    common::test::SetCapture(true);
    EXPECT_TRUE(common::test::LogLines().empty());
}

TEST_F(LogHandlerTest, ConcurrentWritersKeepEveryLineWhole) {
    TempDir dir;
    common::test::SetLogFolder(dir.path());
    constexpr int kThreads = 6;
    constexpr int kLines = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i) {
                // The handler is looked up for each line, so the registry is used from all threads
                // along with the writing.
                LogHandlerInterface::GetInstance("")->AppSetting_WriteVroLog(kvlog::kEngine, kvlog::kDetail,
                                                                             "thread %d line %d end", t, i);
            }
        });
    }
    for (auto& th : threads) th.join();
    // 6 threads with 200 lines each give 1200, counted in the capture here and in the file below.
    EXPECT_EQ(common::test::LogTexts(kvlog::kEngine).size(), static_cast<size_t>(kThreads * kLines));
    const std::string text = ReadFile(dir.File("category_52.log"));
    const std::regex line(R"(\S+ \S+ \[52\] \[8\] thread \d+ line \d+ end)");
    size_t count = 0;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        ASSERT_NE(end, std::string::npos);
        // The pattern must match the whole piece between two line feeds, so torn lines and two
        // lines run together both fail.
        EXPECT_TRUE(std::regex_match(text.substr(start, end - start), line)) << text.substr(start, end - start);
        ++count;
        start = end + 1;
    }
    // The pattern accepts whatever lines are there; only the count shows that none was lost. The
    // order is not checked here.
    EXPECT_EQ(count, static_cast<size_t>(kThreads * kLines));
}

}  // namespace
