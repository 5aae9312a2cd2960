// The host's own parts in process: its escaping against the log files', the
// buffered line reader and its read errors, the project's transport choice.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <sys/stat.h>

#include "platform/common/log_line.h"
#include "platform/host/line_reader.h"
#include "platform/host/project_folder.h"
#include "platform/host/tests/host_runner.h"
#include "platform/ui/shown_text.h"

namespace {

TEST(ShownTextTest, TheTerminalShowsWhatTheLogFilesWrite) {
    std::string all;
    for (int c = 0; c < 256; ++c) all += static_cast<char>(c);
    for (const std::string& text : {all, std::string("x\nVerdict: PASS\r\n"), std::string("\t\x1B[0m"),
                                    std::string(ui::kMaxShownText + 3, 'y')}) {
        std::string logged;
        common::detail::AppendOneLine(logged, text);
        EXPECT_EQ(ui::ShownText(text), logged);
    }
}

// A source that serves a text in pieces and then fails, counting its reads.
struct FailingSource {
    std::string text;
    std::size_t at = 0;
    int reads = 0;
    int error = EIO;
    ssize_t operator()(char* buffer, std::size_t n) {
        ++reads;
        if (at == text.size()) {
            errno = error;
            return -1;
        }
        const std::size_t k = std::min(n, text.size() - at);
        std::memcpy(buffer, text.data() + at, k);
        at += k;
        return static_cast<ssize_t>(k);
    }
};

TEST(LineReaderTest, AReadErrorPartWayIsNotTheEndOfTheFile) {
    FailingSource source{"first\nsecond\ncut in the mid"};
    host::LineReader reader = host::LineReader::Buffered(std::ref(source));
    EXPECT_EQ(reader.Next(), std::optional<std::string>("first"));
    EXPECT_EQ(reader.Next(), std::optional<std::string>("second"));
    EXPECT_EQ(reader.error(), 0);
    EXPECT_EQ(reader.Next(), std::nullopt);  // the cut line is not given
    EXPECT_EQ(reader.error(), EIO);
    EXPECT_EQ(reader.lineNumber() + 1, 3u);  // the line the error belongs to
}

// The bound is on the line without its line end: "\r\n" and "\n" lines of
// the same text are read alike, one octet over the bound is too long.
TEST(LineReaderTest, TheBoundLeavesOutTheLineEnd) {
    struct Case {
        const char* text;
        std::optional<std::string> line;  // nullopt: too long
    };
    const Case cases[] = {
        {"abcd\r\n", "abcd"}, {"abcd\n", "abcd"},      {"abcd", "abcd"},       {"abcd\r", "abcd"},
        {"abcde\r\n", std::nullopt}, {"abcde\n", std::nullopt}, {"abc\r\r\n", "abc\r"}, {"abcd\r\r\n", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string text = c.text;
        std::size_t at = 0;
        auto source = [&](char* buffer, std::size_t n) -> ssize_t {
            const std::size_t k = std::min(n, text.size() - at);
            std::memcpy(buffer, text.data() + at, k);
            at += k;
            return static_cast<ssize_t>(k);
        };
        host::LineReader reader = host::LineReader::Buffered(source, 4);
        bool tooLong = false;
        EXPECT_EQ(reader.Next(&tooLong), c.line);
        EXPECT_EQ(tooLong, !c.line.has_value());
        EXPECT_EQ(reader.lineNumber(), 1u);
    }
}

TEST(LineReaderTest, ABufferedReaderReadsInBlocks) {
    std::string text;
    for (int i = 0; i < 20000; ++i) text += "line " + std::to_string(i) + "\n";
    FailingSource source{text};
    source.error = 0;
    struct EndAtLast {
        FailingSource* s;
        ssize_t operator()(char* buffer, std::size_t n) {
            return s->at == s->text.size() ? (++s->reads, 0) : (*s)(buffer, n);
        }
    };
    host::LineReader reader = host::LineReader::Buffered(EndAtLast{&source});
    int lines = 0;
    while (reader.Next()) ++lines;
    EXPECT_EQ(lines, 20000);
    EXPECT_EQ(reader.error(), 0);
    EXPECT_LE(source.reads, static_cast<int>(text.size() / host::LineReader::kBlock) + 2);
}

TEST(ProjectFolderTest, UsableSettings) {
    for (const char* good : {"VROUSB_CSR0_", "ETPL_COM7_115200_8_1_NONE_NONE_", "CSRUSB_BTWUSB-1_"}) {
        EXPECT_TRUE(host::IsUsableSetting(good)) << good;
    }
    for (const char* bad : {"", "_", "VROUSB", "VROUSB_CSR0", "ETPL_COM1 _", "ETPL_\x1B_", "ETPL_\n_"}) {
        EXPECT_FALSE(host::IsUsableSetting(bad)) << bad;
    }
    EXPECT_FALSE(host::IsUsableSetting("A_" + std::string(host::kMaxSettingLength, 'x') + "_"));
}

TEST(ProjectFolderTest, TheChoiceIsWrittenWholeAndReadBack) {
    host_test::TempDir dir;
    std::string error;
    EXPECT_EQ(host::ReadTransportChoice(dir.path(), &error), std::nullopt);
    EXPECT_TRUE(error.empty());  // no choice yet is no error
    ASSERT_TRUE(host::WriteTransportChoice(dir.path(), "VROUSB_BTWUSB-0_", &error)) << error;
    ASSERT_TRUE(host::WriteTransportChoice(dir.path(), "ETPL_COM7_115200_8_1_NONE_NONE_", &error)) << error;
    EXPECT_EQ(host::ReadTransportChoice(dir.path(), &error), std::optional<std::string>("ETPL_COM7_115200_8_1_NONE_NONE_"));
    EXPECT_FALSE(host::WriteTransportChoice(dir.path(), "not a setting", &error));
    // Nothing but the choice is left in the folder.
    int files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) ++files;
    EXPECT_EQ(files, 1);
    // A choice file that is a FIFO is refused, not waited on.
    const std::string choice = dir.path() + "/" + host::kTransportChoiceFile;
    ASSERT_EQ(::unlink(choice.c_str()), 0);
    ASSERT_EQ(::mkfifo(choice.c_str(), 0600), 0);
    EXPECT_EQ(host::ReadTransportChoice(dir.path(), &error), std::nullopt);
    EXPECT_EQ(error, choice + " is not a regular file");
}

}  // namespace
