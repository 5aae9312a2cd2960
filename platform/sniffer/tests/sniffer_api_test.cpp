// The analyser stand-in: it records only when a capture file is asked for,
// never in the current folder, into an owner-only file that is never reached
// through a link and stops at its size limit with one closing line.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/library.h"

namespace {

namespace fs = std::filesystem;

struct Sniffer {
    using NoArgs = int (*)();
    using TestCaseStarted = int (*)(const char*, const char*);
    using TestCaseEnded = int (*)(const char*, int, int);
    using LogHci = int (*)(int, int, const uint8_t*, int, int);
    using LogVerdict = int (*)(const char*, int, int);

    Sniffer() {
        module = os::LoadLibrary("SnifferAPI.so");
        if (module == nullptr) return;
        initialize = os::GetProc<NoArgs>(module, "SnifferInitialize");
        terminate = os::GetProc<NoArgs>(module, "SnifferTerminate");
        testCaseStarted = os::GetProc<TestCaseStarted>(module, "SnifferTestCaseStarted");
        testCaseEnded = os::GetProc<TestCaseEnded>(module, "SnifferTestCaseEnded");
        logHci = os::GetProc<LogHci>(module, "SnifferLogHci");
        logVerdict = os::GetProc<LogVerdict>(module, "SnifferLogVerdictDescription");
    }
    ~Sniffer() { os::FreeLibrary(module); }
    bool Bound() const { return initialize && terminate && testCaseStarted && testCaseEnded && logHci && logVerdict; }
    // One call of every kind that records.
    void CallEverything() const {
        static const uint8_t kReset[] = {0x03, 0x0C, 0x00};
        terminate();
        testCaseStarted("TC", "GATT");
        logHci(0, 0, kReset, 3, 1);
        testCaseEnded("TC", 0, 2);
        logVerdict("why", 0, 3);
    }

    os::Module module = nullptr;
    NoArgs initialize = nullptr;
    NoArgs terminate = nullptr;
    TestCaseStarted testCaseStarted = nullptr;
    TestCaseEnded testCaseEnded = nullptr;
    LogHci logHci = nullptr;
    LogVerdict logVerdict = nullptr;
};

std::vector<std::string> Lines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A fresh folder made the current one for the test, removed afterwards; the
// capture settings are cleared before and after, and the analyser initialised
// again, so it closes a capture a test opened.
class SnifferTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sniffer_.Bound()) << os::LastLoadError();
        std::string pattern = (fs::temp_directory_path() / "kv-sniffer-test-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        previous_ = fs::current_path();
        fs::current_path(dir_);
        ClearSettings();
    }
    void TearDown() override {
        ClearSettings();
        std::error_code ignored;
        fs::current_path(previous_, ignored);
        fs::remove_all(dir_, ignored);
    }
    void ClearSettings() {
        ::unsetenv("KV_SNIFFER_CAPTURE");
        ::unsetenv("KV_SNIFFER_CAPTURE_LIMIT");
        sniffer_.initialize();
    }
    // Asks for a capture into the file and starts the analyser on it.
    void StartCapture(const std::string& path, const char* limit = nullptr) {
        ::setenv("KV_SNIFFER_CAPTURE", path.c_str(), 1);
        if (limit != nullptr) ::setenv("KV_SNIFFER_CAPTURE_LIMIT", limit, 1);
        sniffer_.initialize();
    }
    std::vector<std::string> Entries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename().string());
        return names;
    }

    Sniffer sniffer_;
    std::string dir_;
    fs::path previous_;
};

TEST_F(SnifferTest, DefaultEnvironmentLeavesNoFile) {
    EXPECT_EQ(sniffer_.initialize(), 0);
    sniffer_.CallEverything();
    EXPECT_TRUE(Entries().empty());
}

// Only an absolute name asks for a capture: a relative one would put it in
// whatever folder the process runs in.
TEST_F(SnifferTest, EmptyOrRelativeNameRecordsNothing) {
    for (const char* name : {"", "capture.txt", "./capture.txt", "sub/capture.txt"}) {
        SCOPED_TRACE(name);
        StartCapture(name);
        sniffer_.CallEverything();
        EXPECT_TRUE(Entries().empty());
    }
}

TEST_F(SnifferTest, CaptureHoldsALinePerCall) {
    const std::string capture = dir_ + "/capture.txt";
    StartCapture(capture);
    sniffer_.CallEverything();
    const uint8_t none[] = {0};
    sniffer_.logHci(1, 2, none, 0, 4);
    sniffer_.testCaseStarted("two\nlines", nullptr);
    EXPECT_EQ(Lines(capture), (std::vector<std::string>{
                                  "Initialize",
                                  "Terminate",
                                  "TestCaseStarted name=TC profile=GATT",
                                  "LogHci dir=0 type=0 len=3 ms=1 data=03 0C 00",
                                  "TestCaseEnded name=TC verdict=0 ms=2",
                                  "LogVerdictDescription verdict=0 ms=3 text=why",
                                  "LogHci dir=1 type=2 len=0 ms=4 data=",
                                  "TestCaseStarted name=two lines profile=(none)",
                              }));
}

TEST_F(SnifferTest, CaptureFileIsOwnerOnly) {
    const std::string made = dir_ + "/made.txt";
    const std::string existing = dir_ + "/existing.txt";
    std::ofstream(existing) << "Initialize\n";
    fs::permissions(existing, fs::perms(0644));
    const mode_t umask = ::umask(0);  // the mode must not depend on the caller's mask
    for (const std::string& path : {made, existing}) {
        SCOPED_TRACE(path);
        StartCapture(path);
        sniffer_.CallEverything();
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        EXPECT_GT(st.st_size, 0);
    }
    ::umask(umask);
}

// A link in the capture's place (to a file of the user's, or dangling) is
// neither followed nor replaced; a FIFO is not opened for writing.
TEST_F(SnifferTest, CaptureIsNotWrittenThroughALinkOrIntoAFifo) {
    const std::string target = dir_ + "/target.txt";
    std::ofstream(target) << "kept\n";
    const std::string link = dir_ + "/capture.txt";
    fs::create_symlink(target, link);
    const std::string dangling = dir_ + "/dangling.txt";
    fs::create_symlink(dir_ + "/nowhere.txt", dangling);
    const std::string fifo = dir_ + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {link, dangling, fifo}) {
        SCOPED_TRACE(path);
        StartCapture(path);
        sniffer_.CallEverything();
    }
    EXPECT_EQ(Lines(target), std::vector<std::string>{"kept"});
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_FALSE(fs::exists(dir_ + "/nowhere.txt"));
}

TEST_F(SnifferTest, CaptureStopsAtItsLimitWithOneClosingLine) {
    const std::string capture = dir_ + "/capture.txt";
    StartCapture(capture, "1000");
    std::vector<uint8_t> packet(40, 0xAB);
    for (int i = 0; i < 100; ++i) sniffer_.logHci(0, 2, packet.data(), static_cast<int>(packet.size()), i);
    const auto size = fs::file_size(capture);
    EXPECT_LE(size, 1000u);
    EXPECT_GT(size, 800u);  // lines were written up to the limit
    std::vector<std::string> lines = Lines(capture);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines.back(), "CaptureStopped limit=1000");
    for (size_t i = 1; i + 1 < lines.size(); ++i) EXPECT_EQ(lines[i].rfind("LogHci dir=0 type=2 len=40 ", 0), 0u);
    // Nothing more, also after the same capture is asked for again.
    sniffer_.CallEverything();
    sniffer_.initialize();
    sniffer_.CallEverything();
    EXPECT_EQ(fs::file_size(capture), size);
}

// The settings are read when the analyser is initialised; a change takes
// effect at the next initialisation, which opens the newly named file.
TEST_F(SnifferTest, SettingsAreReadWhenTheAnalyserIsInitialised) {
    const std::string first = dir_ + "/first.txt";
    const std::string second = dir_ + "/second.txt";
    StartCapture(first);
    ::setenv("KV_SNIFFER_CAPTURE", second.c_str(), 1);
    sniffer_.terminate();
    EXPECT_FALSE(fs::exists(second));
    sniffer_.initialize();
    sniffer_.terminate();
    ::unsetenv("KV_SNIFFER_CAPTURE");
    sniffer_.terminate();  // still into the open file
    sniffer_.initialize();
    sniffer_.terminate();  // no capture asked for: nothing
    EXPECT_EQ(Lines(first), (std::vector<std::string>{"Initialize", "Terminate"}));
    EXPECT_EQ(Lines(second), (std::vector<std::string>{"Initialize", "Terminate", "Terminate"}));
}

// Threads that record at the same time each write whole lines.
TEST_F(SnifferTest, ConcurrentCallsWriteWholeLines) {
    const std::string capture = dir_ + "/capture.txt";
    StartCapture(capture);
    constexpr int kThreads = 4;
    constexpr int kCalls = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            std::vector<uint8_t> packet(static_cast<size_t>(100 + t), static_cast<uint8_t>(t));
            for (int i = 0; i < kCalls; ++i) sniffer_.logHci(t % 2, t, packet.data(), static_cast<int>(packet.size()), i);
        });
    }
    for (auto& thread : threads) thread.join();
    std::vector<std::string> lines = Lines(capture);
    ASSERT_EQ(lines.size(), 1u + kThreads * kCalls);
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        const int type = line[18] - '0';  // "LogHci dir=N type=N"
        ASSERT_EQ(line.rfind("LogHci dir=", 0), 0u) << line;
        const std::string data = line.substr(line.find("data=") + 5);
        EXPECT_EQ(data.size(), 3u * (100 + type) - 1) << line;
    }
}

}  // namespace
