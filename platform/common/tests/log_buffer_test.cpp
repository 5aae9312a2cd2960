// Buffered log files: when buffered lines reach their files, whole lines in
// call order from many threads, owner-only files and folders, and an unusable
// folder reported once.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/common/common_test.h"
#include "platform/common/log_files.h"
#include "platform/common/log_handler.h"
#include "platform/common/tests/temp_dir.h"
#include "platform/os/clock.h"
#include "platform/os/handle.h"

namespace {

// Checks when lines held in the log buffer reach their files, using a temporary folder. The
// fixture turns buffering on and gives the flusher an infinite period; a test then writes through
// the handler, triggers one flush point and reads the file back from disk. Tests that need the
// flusher give it a finite period again. The settings live outside the fixture, so SetUp starts
// from a reset and TearDown ends with one. The exit test works without the fixture, because a
// child process writes its line.
bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Buffered as in production, with the flusher held back, so a line reaches
// its file only through the point a test makes.
class LogBufferTest : public ::testing::Test {
protected:
    // Reset leaves the log folder empty, so the folder has to be set after it.
    void SetUp() override {
        common::test::Reset();
        common::test::SetLogFolder(dir_.path());
        common::test::SetLogBuffered(true);
        common::test::SetLogFlushPeriod(os::kInfinite);
    }
    // Runs before the members are destroyed, so dir_ still exists while Reset lets go of the log
    // files.
    void TearDown() override {
        common::test::Reset();
        os::clock::SetSpeed(1);
    }
    // Reads the file from disk at each call, so it shows what was written out and not what still
    // sits in the buffer.
    std::string Engine() const { return ReadFile(dir_.File("category_52.log")); }

    TempDir dir_;
    LogHandlerInterface* log_ = LogHandlerInterface::GetInstance("");
};

TEST_F(LogBufferTest, BufferedLineWaitsUntilSomethingWritesItOut) {
    log_->AppSetting_WriteVroLog(kvlog::kEngine, kvlog::kDetail, "buffered %d", 1);
    // Shows that the line is still held back; without this check an unbuffered writer would pass
    // the test too.
    EXPECT_FALSE(Contains(Engine(), "buffered 1"));
    common::detail::LogFiles::Instance().Flush();
    // Matching starts at the bracket that closes the category, so level 8 is checked together with
    // the text and its line end.
    EXPECT_TRUE(Contains(Engine(), "] [8] buffered 1\n"));
}

TEST_F(LogBufferTest, EachFlushPointWritesOutWhatWasBufferedBeforeIt) {
    struct Case {
        const char* name;
        std::function<void(LogHandlerInterface*)> point;
    };
    // Several points touch another category than the ones checked, or none: the error line goes to
    // kDatabase, yet the waiting kEngine and kStartup lines must come out with it.
    const Case cases[] = {
        {"error-level line", [](LogHandlerInterface* l) { l->WriteLine(kvlog::kDatabase, kvlog::kError, "failed"); }},
        {"output-window line", [](LogHandlerInterface* l) { l->RTI_SendLogToOutputWindow("shown %d", 2); }},
        {"final verdict", [](LogHandlerInterface* l) { l->RTGI_SendFinalVerdictToGui("PASS"); }},
        {"test case log start", [](LogHandlerInterface* l) { l->AppSetting_StartTestCaseLog(true); }},
        {"log closed", [](LogHandlerInterface* l) { l->AppSetting_CloseLog(kvlog::kStartup); }},
        {"host link ended (unload)", [](LogHandlerInterface* l) { l->RTGI_CleanAtExit(); }},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The files keep the lines of earlier rounds, so the number makes each round's text new;
        // otherwise the check before the point would find the old line.
        const std::string line = "before the point " + std::to_string(++n);
        log_->WriteLine(kvlog::kEngine, kvlog::kDetail, line);
        log_->WriteLine(kvlog::kStartup, kvlog::kEntry, line);
        ASSERT_FALSE(Contains(Engine(), line));
        c.point(log_);
        EXPECT_TRUE(Contains(Engine(), line));
        EXPECT_TRUE(Contains(ReadFile(dir_.File("category_35.log")), line));
    }
}

TEST_F(LogBufferTest, ErrorLineAndVerdictAreInTheirFilesWhenTheCallReturns) {
    // No flush stands between this write and the read: the error level alone has to bring the line
    // to disk.
    log_->AppSetting_WriteVroLog(kvlog::kEngine, kvlog::kError, "error %s", std::string("now"));
    EXPECT_TRUE(Contains(Engine(), "] [4] error now\n"));
    log_->RTGI_SendFinalVerdictToGui("INCONC");
    // Output-window lines carry no category or level, so the text follows the time label directly.
    EXPECT_TRUE(Contains(ReadFile(dir_.File("output_window.log")), " Final verdict: INCONC\n"));
}

TEST_F(LogBufferTest, FullBufferIsWrittenOut) {
    const std::string text(1000, 'x');
    std::size_t written = 0;
    while (written < common::detail::kFlushSize) {
        log_->WriteLine(kvlog::kDatabase, kvlog::kDetail, text);
        // Counts the text alone. The time label, brackets and line end make the real lines longer,
        // so the buffer reaches kFlushSize no later than this count does.
        written += text.size();
    }
    EXPECT_GE(ReadFile(dir_.File("category_68.log")).size(), common::detail::kFlushSize);
}

TEST_F(LogBufferTest, FlusherWritesWithinItsPeriod) {
    os::clock::SetSpeed(10);
    common::test::SetLogFlushPeriod(std::nullopt);  // 100 ms of system time
    log_->WriteLine(kvlog::kEngine, kvlog::kDetail, "flushed by time");
    // Unsigned, so the differences below stay right when the count wraps past zero. The 20000
    // limit turns a flusher that does nothing into a failed check instead of a hang.
    const uint32_t start = os::clock::TickCount();
    while (!Contains(Engine(), "flushed by time") && os::clock::TickCount() - start < 20000) os::clock::Sleep(10);
    EXPECT_TRUE(Contains(Engine(), "flushed by time"));
    // A line written straight through would be found at the first look, with hardly any ticks
    // gone.
    EXPECT_GE(os::clock::TickCount() - start, 50u);  // gathered, not written line by line
}

TEST_F(LogBufferTest, LinesOfManyThreadsArriveWholeAndInPerThreadOrder) {
    // Keeps 80000 lines from also being collected in memory.
    common::test::SetCapture(false);
    common::test::SetLogFlushPeriod(std::nullopt);  // the flusher runs too
    constexpr int kThreads = 8;
    constexpr int kLines = 10000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            LogHandlerInterface* log = LogHandlerInterface::GetInstance("");
            for (int i = 0; i < kLines; ++i) {
                // Every thousandth line of a thread is an error, at i = 999, 1999 and so on. These
                // ten lines per thread force writes in the middle of the run, next to those of the
                // flusher and of full buffers.
                log->AppSetting_WriteVroLog(kvlog::kEngine, i % 1000 == 999 ? kvlog::kError : kvlog::kDetail,
                                            "thread %d line %d of the run", t, i);
            }
        });
    }
    for (auto& th : threads) th.join();
    // Must follow the joins: a line buffered after this flush could be missing from the text read
    // below.
    common::detail::LogFiles::Instance().Flush();

    const std::string text = Engine();
    // The next line number expected from each thread. Threads may mix freely in the file; the
    // order is checked within a thread.
    std::vector<int> next(kThreads, 0);
    std::size_t start = 0;
    int count = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        // Also guards the loop: npos + 1 wraps to 0, which would start the scan over without end.
        ASSERT_NE(end, std::string::npos) << "unterminated last line";
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        const std::size_t body = line.find("] thread ");
        ASSERT_NE(body, std::string::npos) << line;
        int t = -1;
        int i = -1;
        char tail[16] = {};
        // Three conversions mean both numbers and the last word were found; %15s leaves room in
        // tail for the terminating zero.
        ASSERT_EQ(std::sscanf(line.c_str() + body, "] thread %d line %d of the %15s", &t, &i, tail), 3) << line;
        ASSERT_STREQ(tail, "run") << line;
        // Has to come before t is used as an index into next.
        ASSERT_TRUE(t >= 0 && t < kThreads) << line;
        // Equality catches a lost line, a repeated one and two in the wrong order.
        ASSERT_EQ(i, next[t]) << "thread " << t << " out of order: " << line;
        ++next[t];
        ++count;
    }
    // Lines missing at the end of a thread leave no gap in its numbers, so the total is needed to
    // notice them.
    EXPECT_EQ(count, kThreads * kLines);
}

TEST_F(LogBufferTest, FilesAndFoldersAreCreatedOwnerOnly) {
    // With this mask, plain 0777 and 0666 requests would give 0755 and 0644, so the modes expected
    // below must come from the logging code. The mask belongs to the whole process and is put back
    // afterwards.
    const mode_t previous = ::umask(022);
    common::test::SetLogFolder(dir_.path() + "made/logs");
    log_->WriteLine(kvlog::kEngine, kvlog::kError, "secret key 0011");
    log_->RTI_SendLogToOutputWindow("PIN %s", std::string("0000"));
    ::umask(previous);
    struct Case {
        std::string path;
        mode_t mode;
    };
    const Case cases[] = {
        {dir_.path() + "made", 0700},
        {dir_.path() + "made/logs", 0700},
        {dir_.path() + "made/logs/category_52.log", 0600},
        {dir_.path() + "made/logs/output_window.log", 0600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        struct stat st {};
        ASSERT_EQ(::stat(c.path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, c.mode);
    }
}

TEST_F(LogBufferTest, UnusableFolderIsReportedOnceAndStopsFormattingForFiles) {
    // A regular file in place of a parent folder makes creation fail even for root, which missing
    // permissions would not.
    WriteFile(dir_.File("plain_file"), "x");
    common::test::SetLogFolder(dir_.File("plain_file") + "/logs");
    common::test::SetCapture(false);
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < 50; ++i) log_->AppSetting_WriteVroLog(kvlog::kEngine, kvlog::kError, "line %d", i);
    for (int i = 0; i < 50; ++i) log_->RTI_SendLogToOutputWindow("output %d", i);
    const std::string errors = ::testing::internal::GetCapturedStderr();
    // The exact comparison means one message for 100 failed lines, although they were meant for
    // two different files.
    EXPECT_EQ(errors, "Common: log files cannot be written in " + dir_.File("plain_file") +
                          "/logs/: cannot make the folder: Not a directory\n");
    // With this bit clear, a line that only the files would take need not be formatted.
    EXPECT_EQ(common::detail::LogSinks() & common::detail::kSinkFiles, 0u);
    // A folder that works turns the files on again.
    common::test::SetLogFolder(dir_.path());
    log_->WriteLine(kvlog::kEngine, kvlog::kError, "back");
    EXPECT_TRUE(Contains(Engine(), "] [4] back\n"));
}

// A line buffered just before the process ends normally is in its file. The
// child runs this test again from the start ("threadsafe" death tests) and
// finds the parent's folder in the environment.
TEST(LogBufferExitTest, LineBufferedBeforeANormalExitIsInTheFile) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    constexpr const char* kFolderEnv = "KV_LOG_EXIT_TEST_DIR";
    std::optional<TempDir> dir;  // made by the parent only
    // The child finds the variable set and leaves dir empty, so it uses the parent's folder and
    // does not remove it when it ends.
    if (std::getenv(kFolderEnv) == nullptr) {
        dir.emplace();
        ::setenv(kFolderEnv, dir->path().c_str(), 1);
    }
    // Copied, because the pointer from getenv may not outlive the unsetenv below.
    const std::string folder = std::getenv(kFolderEnv);
    // std::exit runs static destructors and exit handlers but no destructors of locals. With the
    // flusher held back, the line can reach the file only through that shutdown work.
    EXPECT_EXIT(
        {
            common::test::Reset();
            common::test::SetLogFolder(folder);
            common::test::SetLogBuffered(true);
            common::test::SetLogFlushPeriod(os::kInfinite);
            LogHandlerInterface::GetInstance("")->AppSetting_WriteVroLog(kvlog::kEngine, kvlog::kDetail,
                                                                         "last words %d", 42);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    ::unsetenv(kFolderEnv);
    EXPECT_TRUE(Contains(ReadFile(folder + "category_52.log"), "] [8] last words 42\n"));
}

}  // namespace
