// The file writer that replaces a target only on Commit.
#include "platform/os/replacing_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/os/tests/temp_dir.h"

namespace {

using os::testing::TempDir;

// Checks that a replaced file changes in one step: the target keeps its old content until Commit,
// and giving up leaves no trace. Tests write through os::ReplacingFile or the one-call
// ReplaceFileContent, then look at the folder with Content, Names and ModeOf. Content gives an
// empty string for a missing file, so a target that does not exist yet compares equal to "". Names
// lists the whole folder, which is how a leftover temporary file would show up.
std::string Content(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    // Directory iteration has no fixed order, so sorting makes the lists comparable.
    std::sort(names.begin(), names.end());
    return names;
}

mode_t ModeOf(const std::string& path) {
    struct stat info {};
    // A file that cannot be examined gives 0, which matches none of the expected modes.
    return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 0777) : 0;
}

// A fixed umask for the mode checks, put back afterwards.
class Umask {
public:
    // umask returns the mask it replaces, so a single call both sets the new one and saves the old
    // one for the destructor.
    explicit Umask(mode_t mask) : old_(::umask(mask)) {}
    ~Umask() { ::umask(old_); }

private:
    mode_t old_;
};

TEST(ReplacingFile, CommitReplacesTheTargetWithTheModeLessTheUmask) {
    // With mask 022 a requested 0666 becomes 0644, while 0600 has no bits to lose. Without a fixed
    // mask the result would depend on the user's environment.
    const Umask mask(022);
    struct Case {
        const char* name;
        bool existing;
        mode_t mode;
        mode_t expected;
    };
    const Case cases[] = {
        {"new file, default mode", false, 0666, 0644},
        {"new file, owner only", false, 0600, 0600},
        {"existing file replaced", true, 0600, 0600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string target = dir / "state.txt";
        // The old text is longer than the new, so overwriting in place would leave its tail
        // behind.
        if (c.existing) dir.Write("state.txt", "old text that is longer\n");
        os::ReplacingFile file;
        ASSERT_TRUE(file.Open(target, c.mode));
        EXPECT_TRUE(file.IsOpen());
        ASSERT_TRUE(file.Write("new "));
        ASSERT_TRUE(file.Write("text\n"));
        // Until the commit, the target is as it was.
        EXPECT_EQ(Content(target), c.existing ? "old text that is longer\n" : "");
        ASSERT_TRUE(file.Commit());
        EXPECT_FALSE(file.IsOpen());
        EXPECT_EQ(Content(target), "new text\n");
        EXPECT_EQ(ModeOf(target), c.expected);
        EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"state.txt"});
    }
}

TEST(ReplacingFile, AbandonAndDestructionLeaveTheTargetAndNoTemporary) {
    TempDir dir;
    const std::string target = dir.Write("state.txt", "kept\n");
    {
        os::ReplacingFile file;
        ASSERT_TRUE(file.Open(target));
        ASSERT_TRUE(file.Write("lost"));
        // The target and the temporary file stand side by side in the same folder while the writer
        // is open.
        EXPECT_EQ(Names(dir.path()).size(), 2u);
        file.Abandon();
        EXPECT_FALSE(file.IsOpen());
        // Abandon ends the writer, so a later Commit fails with EBADF instead of touching the
        // target.
        EXPECT_FALSE(file.Commit());
        EXPECT_EQ(errno, EBADF);
    }
    {
        os::ReplacingFile file;
        ASSERT_TRUE(file.Open(target));
        // The writer goes out of scope here without Commit or Abandon, and its destructor has to
        // remove the temporary file.
        ASSERT_TRUE(file.Write("lost"));
    }
    EXPECT_EQ(Content(target), "kept\n");
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"state.txt"});
}

TEST(ReplacingFile, ALinkAtTheTargetIsReplacedAndItsTargetLeftAlone) {
    TempDir dir;
    const std::string elsewhere = dir.Write("elsewhere.txt", "not ours\n");
    const std::string target = dir / "state.txt";
    std::filesystem::create_symlink(elsewhere, target);
    ASSERT_TRUE(os::ReplaceFileContent(target, "ours\n", 0600));
    // The link itself gives way to a regular file, so the new text never reaches the file it
    // pointed to.
    EXPECT_FALSE(std::filesystem::is_symlink(target));
    EXPECT_EQ(Content(target), "ours\n");
    EXPECT_EQ(Content(elsewhere), "not ours\n");
}

TEST(ReplacingFile, FailuresLeaveNothingAndSetErrno) {
    TempDir dir;
    struct Case {
        const char* name;
        std::string target;
        int error;
    };
    const Case cases[] = {
        {"empty name", "", ENOENT},
        {"missing folder", dir / "missing/state.txt", ENOENT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        errno = 0;
        EXPECT_FALSE(os::ReplaceFileContent(c.target, "text"));
        EXPECT_EQ(errno, c.error);
    }
    // A folder at the target: the rename fails and the temporary goes.
    std::filesystem::create_directory(dir / "folder");
    ASSERT_FALSE(os::ReplaceFileContent(dir / "folder", "text"));
    // errno must still hold the error of the failed rename, even though the temporary file is
    // removed after it.
    EXPECT_EQ(errno, EISDIR);
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"folder"});
    os::ReplacingFile file;
    // A writer that was never opened refuses data with the same error as one that has been
    // abandoned.
    EXPECT_FALSE(file.Write("x"));
    EXPECT_EQ(errno, EBADF);
}

}  // namespace
