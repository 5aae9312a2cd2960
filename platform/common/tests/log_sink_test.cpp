// A line no sink takes is never formatted; a line some sink takes is
// formatted once and reaches the sinks that are on.
#include <fmt/printf.h>
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>

#include "platform/common/common_test.h"
#include "platform/common/log_handler.h"
#include "platform/common/tests/temp_dir.h"

namespace {

// Measures when a log line is turned into text and where it then goes. The formatter of
// CountingArg raises this counter and HostLog counts the lines handed to the host, so a test can
// compare the work done with what capture, host and files received. The fixture resets the logging
// settings and both counters before each test. Tests about skipped lines first send one line and
// then clear the counter, because the files may find out only on a first line that they have no
// folder.
std::atomic<int> g_formatted{0};

// An argument that counts how often the formatter turns it into text.
struct CountingArg {
    int value = 0;
};

}  // namespace

// printf-style formatting finds user types through fmt::printf_formatter.
template <>
struct fmt::printf_formatter<CountingArg> {
    // Takes nothing from the format, so the argument has no options of its own.
    constexpr auto parse(format_parse_context& ctx) { return ctx.begin(); }
    template <typename Context>
    auto format(const CountingArg& arg, Context& ctx) const {
        g_formatted.fetch_add(1);
        return fmt::format_to(ctx.out(), "counted {}", arg.value);
    }
};

namespace {

struct HostLog {
    // Static, because the callback is a plain function that gets no HostLog object to count in.
    static inline std::atomic<int> lines{0};
    static void WriteLog(void*, int, int, const char*) { lines.fetch_add(1); }
};

class LogSinkTest : public ::testing::Test {
protected:
    // The counters are cleared after Reset, so that nothing done by the reset is counted.
    void SetUp() override {
        common::test::Reset();
        g_formatted = 0;
        HostLog::lines = 0;
    }
    void TearDown() override { common::test::Reset(); }

    // Passes exactly one CountingArg, so g_formatted goes up by one for each time a line is
    // formatted.
    void Log(int category, int level) {
        log_->AppSetting_WriteVroLog(category, level, "value %s and %d", CountingArg{7}, 3);
    }
    void LinkHostLog() {
        HostCallbacks callbacks;
        callbacks.writeLog = &HostLog::WriteLog;
        const HostCallbackValues values = callbacks.ToValues();
        log_->RTGI_SetCallBack(values.data(), "key");
    }

    LogHandlerInterface* log_ = LogHandlerInterface::GetInstance("");
};

TEST_F(LogSinkTest, CountingArgumentFormatsThroughTheLogger) {
    Log(kvlog::kEngine, kvlog::kDetail);  // capture is on after Reset
    EXPECT_EQ(g_formatted.load(), 1);
    EXPECT_TRUE(common::test::HasLogLine(52, 8, "value counted 7 and 3"));
}

TEST_F(LogSinkTest, LineWithoutAnySinkIsNeverFormatted) {
    common::test::SetCapture(false);  // log folder "" and no host after Reset
    for (int i = 0; i < 100; ++i) Log(kvlog::kEngine, kvlog::kDetail);
    // The first line may be formatted while the files find out there is no folder.
    EXPECT_LE(g_formatted.load(), 1);
    g_formatted = 0;
    // Another category and the error level: what the files found out before must hold for these
    // lines too.
    for (int i = 0; i < 100; ++i) Log(kvlog::kDatabase, kvlog::kError);
    EXPECT_EQ(g_formatted.load(), 0);
}

TEST_F(LogSinkTest, HostWithoutLogCallbackIsNoSink) {
    common::test::SetCapture(false);
    Log(kvlog::kEngine, kvlog::kDetail);  // lets the files find out
    g_formatted = 0;
    HostCallbacks callbacks;  // a host link without writeLog
    const HostCallbackValues values = callbacks.ToValues();
    // Linked after the files have given up, so the zero below shows that a host without writeLog
    // does not turn formatting on again.
    log_->RTGI_SetCallBack(values.data(), "key");
    Log(kvlog::kEngine, kvlog::kDetail);
    EXPECT_EQ(g_formatted.load(), 0);
}

TEST_F(LogSinkTest, EachSinkAloneMakesTheLineFormattedOnce) {
    struct Case {
        const char* name;
        bool capture;
        bool host;
        bool folder;
    };
    const Case cases[] = {
        {"capture", true, false, false},
        {"host", false, true, false},
        {"folder", false, false, true},
        {"all", true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Needed in each round: the host linked in one case would otherwise still receive lines in
        // the next.
        common::test::Reset();
        TempDir dir;
        // Reset turns capture on, so the cases without it have to switch it off.
        common::test::SetCapture(c.capture);
        if (c.host) LinkHostLog();
        if (c.folder) common::test::SetLogFolder(dir.path());
        g_formatted = 0;
        HostLog::lines = 0;
        Log(kvlog::kEngine, kvlog::kDetail);
        // In the "all" case three sinks take the line, but they share one formatted text.
        EXPECT_EQ(g_formatted.load(), 1);
        EXPECT_EQ(common::test::LogLines().size(), c.capture ? 1u : 0u);
        EXPECT_EQ(HostLog::lines.load(), c.host ? 1 : 0);
        common::test::SetLogFolder(std::string());  // writes and closes the file
        // The TempDir exists in every case, so the test also shows that nothing is written there
        // when it was not set as the log folder.
        EXPECT_EQ(ReadFile(dir.File("category_52.log")).find("value counted 7 and 3") != std::string::npos, c.folder);
    }
}

TEST_F(LogSinkTest, LevelFilterDropsLinesBeforeFormattingInEverySink) {
    TempDir dir;
    common::test::SetLogFolder(dir.path());
    LinkHostLog();
    // The levels are bits: 1 | 4 lets entry and error lines through, while exit (2) and detail (8)
    // are dropped.
    common::test::SetLogLevels(kvlog::kDatabase, kvlog::kEntry | kvlog::kError);
    Log(kvlog::kDatabase, kvlog::kDetail);  // dropped
    // WriteLine takes finished text and does not touch g_formatted; the host, capture and file
    // checks below are what would reveal this line.
    log_->WriteLine(kvlog::kDatabase, kvlog::kExit, "dropped too");
    EXPECT_EQ(g_formatted.load(), 0);
    Log(kvlog::kDatabase, kvlog::kError);  // written
    Log(kvlog::kEngine, kvlog::kDetail);   // another category: no filter
    EXPECT_EQ(g_formatted.load(), 2);
    EXPECT_EQ(HostLog::lines.load(), 2);
    const auto lines = common::test::LogLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].category, 68);
    EXPECT_EQ(lines[0].level, 4);
    // nullopt removes the filter, so the detail line that was dropped above is now formatted as
    // the third.
    common::test::SetLogLevels(kvlog::kDatabase, std::nullopt);
    Log(kvlog::kDatabase, kvlog::kDetail);
    EXPECT_EQ(g_formatted.load(), 3);
    common::test::SetLogFolder(std::string());
    EXPECT_EQ(ReadFile(dir.File("category_68.log")).find("dropped"), std::string::npos);
}

TEST_F(LogSinkTest, FilesComeBackWhenAFolderIsSetAfterRunningWithout) {
    common::test::SetCapture(false);
    Log(kvlog::kEngine, kvlog::kDetail);
    // By this second line the files have found that there is no folder, so setting one must
    // actively turn them on again.
    Log(kvlog::kEngine, kvlog::kDetail);
    TempDir dir;
    common::test::SetLogFolder(dir.path());
    log_->AppSetting_WriteVroLog(kvlog::kEngine, kvlog::kDetail, "after %s", std::string("folder"));
    common::test::SetLogFolder(std::string());
    EXPECT_NE(ReadFile(dir.File("category_52.log")).find("] after folder\n"), std::string::npos);
}

}  // namespace
