// File listing by extension.
#include "platform/os/files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/os/tests/temp_dir.h"

namespace {

using os::testing::TempDir;

TEST(ListFiles, ByExtensionInNameOrderWithAndWithoutRecursion) {
    TempDir dir;
    const std::string root = dir / "db";
    // The names probe the matching rule. double.tar.xml counts by its last extension, and a file
    // called just xml matches although it has no dot. Entries starting with a dot are left out,
    // both files and whole folders such as .skipped.
    for (const char* name : {"db/b_db.xml", "db/a_db.xml", "db/.hidden.xml", "db/notes.txt", "db/upper.XML",
                             "db/xml", "db/double.tar.xml", "db/sub/c.xml", "db/sub/deeper/d.xml",
                             "db/.skipped/e.xml", "db/zz/f.xml", "elsewhere/g.xml"}) {
        dir.Write(name, "x");
    }
    // A link to a folder is not entered, so g.xml appears in no expected list. A link to a file is
    // listed under the link's own path, as alias.xml shows.
    std::filesystem::create_directory_symlink(dir / "elsewhere", root + "/linked");
    std::filesystem::create_symlink(root + "/a_db.xml", root + "/alias.xml");

    struct Case {
        const char* name;
        std::string extension;
        bool recurse;
        std::vector<std::string> expected;
    };
    // The lists are compared in order, so sorting is part of the check. In the recursive case the
    // full paths sort together: sub/c.xml falls between double.tar.xml and xml, not after all the
    // top-level files.
    const std::vector<Case> cases = {
        {"flat", "xml", false,
         {root + "/a_db.xml", root + "/alias.xml", root + "/b_db.xml", root + "/double.tar.xml", root + "/xml"}},
        {"recursive, links to folders not followed", "xml", true,
         {root + "/a_db.xml", root + "/alias.xml", root + "/b_db.xml", root + "/double.tar.xml",
          root + "/sub/c.xml", root + "/sub/deeper/d.xml", root + "/xml", root + "/zz/f.xml"}},
        {"case-sensitive extension", "XML", true, {root + "/upper.XML"}},
        {"no match", "csv", true, {}},
        {"extension with its dot never matches", ".xml", false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> found;
        // Zero is returned even when nothing matched, so an empty list is the only sign of no
        // match.
        EXPECT_EQ(os::ListFilesByExtension(found, root, c.extension, c.recurse), 0u);
        EXPECT_EQ(found, c.expected);
    }
}

TEST(ListFiles, AppendsToTheListAndToleratesATrailingSlash) {
    TempDir dir;
    dir.Write("a.xml", "");
    std::vector<std::string> found = {"kept"};
    EXPECT_EQ(os::ListFilesByExtension(found, dir.path() + "/", "xml", false), 0u);
    // The earlier entry stays in front, and the folder's trailing slash is not doubled in the path
    // that is added.
    EXPECT_EQ(found, (std::vector<std::string>{"kept", dir / "a.xml"}));
}

TEST(ListFiles, FolderThatCannotBeOpenedGivesNothing) {
    TempDir dir;
    std::string file = dir.Write("plain.xml", "");
    // A missing folder, a plain file and an empty name are all treated as folders without matches:
    // the result is still zero and not an error code.
    for (const std::string& folder : {dir / "missing", file, std::string()}) {
        SCOPED_TRACE(folder);
        std::vector<std::string> found;
        EXPECT_EQ(os::ListFilesByExtension(found, folder, "xml", true), 0u);
        EXPECT_TRUE(found.empty());
    }
}

// Only backslashes are replaced. A drive letter and a trailing separator stay, and a path without
// backslashes comes back unchanged.
TEST(Paths, WindowsSeparatorsBecomeSlashes) {
    EXPECT_EQ(os::ToNativePath("C:\\vro\\bin\\vro.ini"), "C:/vro/bin/vro.ini");
    EXPECT_EQ(os::ToNativePath("Data\\QELDatabase\\"), "Data/QELDatabase/");
    EXPECT_EQ(os::ToNativePath("/already/native"), "/already/native");
    EXPECT_EQ(os::ToNativePath(""), "");
}

}  // namespace
