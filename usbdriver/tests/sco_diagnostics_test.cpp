// The SCO gatherer and the hack-log appender, in a fresh current folder.
#include "usbdriver/sco_diagnostics.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "usbdriver/tests/sco_test_support.h"

namespace {

using zt_test::TempCwd;

// Checks the two text files the SCO diagnostics write: a one-time dump of gathered bytes and a log
// that grows by a line per call. Both go under the current folder, so the tests that touch disk
// create a TempCwd first and then read the files back through Read.
std::string Read(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(ScoGatherer, RendersTotalsBytesAndParagraphsAtThePattern) {
    // The pattern 23 00 30 occurs at offsets 1 and 5 and gets a blank line in front each time. The
    // 23 00 at the end is incomplete and starts no paragraph.
    const std::vector<uint8_t> bytes{0x01, 0x23, 0x00, 0x30, 0xAA, 0x23, 0x00, 0x30, 0x23, 0x00};
    EXPECT_EQ(zt::ScoGatherer::Render("caller", bytes, {0x23, 0x00, 0x30}, 3060, 1530),
              "caller: received:3060  transmitted:1530\n\n"
              "01 \n\n23 00 30 AA \n\n23 00 30 23 00 ");
}

TEST(ScoGatherer, WritesOnceWhenAPieceWouldNotFitAndGathersNothingAfter) {
    TempCwd cwd;
    zt::ScoGatherer gatherer;
    gatherer.SetPattern({0x23, 0x00, 0x30});
    const std::vector<uint8_t> piece(51 * 30, 0x11);
    size_t pieces = 0;
    while (gatherer.Gather("sco", piece.data(), piece.size(), 1, 2)) ++pieces;
    EXPECT_EQ(pieces, zt::kScoGatherSize / piece.size());
    EXPECT_TRUE(gatherer.Written());
    const std::string text = Read(cwd.dir() + "/mbuf_log.txt");
    const std::string head = "sco: received:1  transmitted:2\n\n";
    ASSERT_EQ(text.substr(0, head.size()), head);
    // Each byte takes three characters. The piece that was refused is not in the file.
    EXPECT_EQ(text.size(), head.size() + pieces * piece.size() * 3);
    EXPECT_EQ(std::filesystem::status(cwd.dir() + "/mbuf_log.txt").permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    // With the file removed, a second write would show up as a new file.
    std::filesystem::remove(cwd.dir() + "/mbuf_log.txt");
    EXPECT_FALSE(gatherer.Gather("sco", piece.data(), 1, 1, 2));
    EXPECT_FALSE(std::filesystem::exists(cwd.dir() + "/mbuf_log.txt"));
}

TEST(HackLog, AppendsOneLinePerCallIntoTheLogFolder) {
    TempCwd cwd;
    // A missing folder makes the call fail; it is not created.
    EXPECT_FALSE(zt::AppendHackLog("no folder yet"));
    std::filesystem::create_directory(cwd.dir() + "/logfiles");
    EXPECT_TRUE(zt::AppendHackLog("first"));
    // The text is written as it is, so %s is not taken as a format.
    EXPECT_TRUE(zt::AppendHackLog("second %s"));
    EXPECT_EQ(Read(cwd.dir() + "/logfiles/hacklog.txt"), "first\nsecond %s\n");
}

}  // namespace
