// INI files and the registry stand-in.
#include "platform/os/profile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/os/library.h"
#include "platform/os/tests/temp_dir.h"

namespace {

using os::testing::TempDir;

// Exercises INI reads and writes, and the registry lookups backed by such a file, against real
// files in a temporary folder per test. Read tests go through the profile calls, while write tests
// compare the raw bytes from ReadFile, so line ends and blanks count too. The registry tests name
// their file in KV_REGISTRY_FILE before asking InstallPath or RegQueryString. That variable
// belongs to the whole process, so each of them unsets it at the end.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Several tests rely on the details here: CRLF line ends, blanks around a key and a value, a value
// that contains '=', and a blank line between the two sections.
const char* kIni =
    "; the levels\r\n"
    "[logging]\r\n"
    "Log_transport = 2\r\n"
    "Log_mmi=7\r\n"
    "Log_text=  spaced value  \r\n"
    "Log_eq=a=b\r\n"
    "\r\n"
    "[Online]\r\n"
    "PV=1\r\n"
    "Connection=-4\r\n"
    "LogSettingType=x\r\n";

TEST(Ini, ReadsIgnoreCaseOfSectionsAndKeys) {
    TempDir dir;
    std::string file = dir.Write("bin/vro.ini", kIni);
    struct Case {
        const char* section;
        const char* key;
        const char* expected;
    };
    // A line splits at its first '=', so Log_eq reads as a=b. Blanks around the key and the value
    // are dropped, which turns "  spaced value  " into "spaced value".
    const Case cases[] = {
        {"logging", "Log_transport", "2"},
        {"LOGGING", "log_TRANSPORT", "2"},
        {"Logging", "Log_mmi", "7"},
        {"logging", "Log_text", "spaced value"},
        {"logging", "Log_eq", "a=b"},
        {"online", "pv", "1"},
        {"logging", "PV", "fallback"},        // key of another section
        {"logging", "Log_missing", "fallback"},
        {"nosection", "Log_mmi", "fallback"},
        {"logging", "; the levels", "fallback"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.section) + "/" + c.key);
        EXPECT_EQ(os::GetProfileString(c.section, c.key, "fallback", file), c.expected);
    }
    // Windows separators in the file name are read in '/' form.
    std::string windowsName = dir.path() + "\\bin\\vro.ini";
    EXPECT_EQ(os::GetProfileString("logging", "Log_mmi", "", windowsName), "7");
}

TEST(Ini, IntegerReadsAndTruncatedCopies) {
    TempDir dir;
    std::string file = dir.Write("vro.ini", kIni);
    EXPECT_EQ(os::GetPrivateProfileInt("logging", "Log_mmi", -1, file), 7);
    EXPECT_EQ(os::GetPrivateProfileInt("online", "Connection", 0, file), -4);
    // A value that is present but not numeric gives 0. The default is kept for a missing key, as
    // the next check shows.
    EXPECT_EQ(os::GetPrivateProfileInt("online", "LogSettingType", -1, file), 0);  // not a number
    EXPECT_EQ(os::GetPrivateProfileInt("online", "missing", -1, file), -1);

    // Six bytes hold five characters and the NUL, so "spaced value" is cut to "space" and the
    // return value is 5, the characters copied without the NUL.
    char buffer[6] = "xxxxx";
    EXPECT_EQ(os::GetPrivateProfileString("logging", "Log_text", "", buffer, sizeof buffer, file), 5u);
    EXPECT_STREQ(buffer, "space");
    // The default goes through the same truncation as a stored value: "01-01-2005" becomes
    // "01-01".
    EXPECT_EQ(os::GetPrivateProfileString("logging", "missing", "01-01-2005", buffer, sizeof buffer, file), 5u);
    EXPECT_STREQ(buffer, "01-01");
    // A size of 0 or a null buffer copies nothing and returns 0.
    EXPECT_EQ(os::GetPrivateProfileString("logging", "Log_mmi", "", buffer, 0, file), 0u);
    EXPECT_EQ(os::GetPrivateProfileString("logging", "Log_mmi", "", nullptr, 10, file), 0u);
}

TEST(Ini, MissingEmptyOrUnreadableFileReadsAsEmpty) {
    TempDir dir;
    // A folder with an INI name exists but has no content to read, so it is a different failure
    // from a missing file.
    std::filesystem::create_directories(dir / "folder.ini");
    for (const std::string& file : {dir / "missing.ini", std::string(), dir / "folder.ini"}) {
        SCOPED_TRACE(file);
        EXPECT_EQ(os::GetProfileString("logging", "Log_mmi", "none", file), "none");
        EXPECT_EQ(os::GetPrivateProfileInt("logging", "Log_mmi", 12, file), 12);
    }
    EXPECT_FALSE(os::WritePrivateProfileString("logging", "Log_mmi", "1", ""));
    // A write creates the file but not the folders above it.
    EXPECT_FALSE(os::WritePrivateProfileString("logging", "Log_mmi", "1", dir / "no/such/folder/x.ini"));
}

TEST(Ini, WritesCreateFileAndSectionAndReplaceValues) {
    TempDir dir;
    std::string file = dir / "vro.ini";
    EXPECT_TRUE(os::WritePrivateProfileString("logging", "Log_transport", "2", file));
    EXPECT_TRUE(os::WritePrivateProfileString("Online", "PV", "1", file));
    // The section is matched without regard to case, so this key joins [logging] instead of
    // starting a second section, and the header keeps its first spelling.
    EXPECT_TRUE(os::WritePrivateProfileString("LOGGING", "log_mmi", "6", file));
    // Replacing a value keeps the line's place but takes the spelling of the key from the latest
    // write.
    EXPECT_TRUE(os::WritePrivateProfileString("logging", "LOG_TRANSPORT", "3", file));
    EXPECT_TRUE(os::WritePrivateProfileString("Online", "last_update", " 1- 2-2024", file));

    // log_mmi was written after [Online] existed, yet it stands in the first section, ahead of the
    // blank line that separates the two.
    EXPECT_EQ(ReadFile(file),
              "[logging]\nLOG_TRANSPORT=3\nlog_mmi=6\n\n[Online]\nPV=1\nlast_update= 1- 2-2024\n");
    EXPECT_EQ(os::GetPrivateProfileInt("logging", "log_transport", 0, file), 3);
    // Leading blanks of a value are trimmed on reading, as in any INI file.
    EXPECT_EQ(os::GetProfileString("online", "last_update", "", file), "1- 2-2024");

    // No temporary files are left behind.
    size_t entries = 0;
    for (auto& e : std::filesystem::directory_iterator(dir.path())) {
        (void)e;
        ++entries;
    }
    // Only vro.ini itself may remain after five writes.
    EXPECT_EQ(entries, 1u);
}

TEST(Ini, WritesKeepOtherLinesAndPermissions) {
    TempDir dir;
    std::string file = dir.Write("vro.ini", kIni);
    ::chmod(file.c_str(), 0600);
    // One write replaces an existing line and the next adds a key, so both ways of editing are
    // checked for line ends and permissions.
    EXPECT_TRUE(os::WritePrivateProfileString("logging", "Log_mmi", "1", file));
    EXPECT_TRUE(os::WritePrivateProfileString("logging", "Log_new", "5", file));
    std::string text = ReadFile(file);
    // The file's own line ends stay.
    EXPECT_NE(text.find("; the levels\r\n"), std::string::npos);
    // Log_mmi changes in place, the blanks in Log_text stay as they were, and Log_new goes after
    // the section's last entry but before the blank line.
    EXPECT_NE(text.find("Log_mmi=1\r\nLog_text=  spaced value  \r\nLog_eq=a=b\r\nLog_new=5\r\n\r\n[Online]"),
              std::string::npos)
        << text;
    // Looks at every line end, so an added line with a bare '\n' in a CRLF file is caught wherever
    // it lands. The test i > 0 keeps text[i - 1] inside the string.
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n') {
            EXPECT_TRUE(i > 0 && text[i - 1] == '\r') << "a bare line end at " << i;
        }
    }
    EXPECT_EQ(os::GetProfileString("online", "PV", "", file), "1");
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // The mask drops the file type bits, leaving the permissions set before the writes.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(Ini, AFileWithPlainLineEndsKeepsThem) {
    TempDir dir;
    std::string file = dir.Write("plain.ini", "[logging]\nLog_mmi=7\n");
    EXPECT_TRUE(os::WritePrivateProfileString("logging", "Log_new", "5", file));
    // The added line takes '\n' from the file, the counterpart of the CRLF case above.
    EXPECT_EQ(ReadFile(file), "[logging]\nLog_mmi=7\nLog_new=5\n");
}

TEST(Ini, AFileThatIsASymbolicLinkIsNotReplaced) {
    TempDir dir;
    std::string target = dir.Write("real.ini", "[logging]\nLog_mmi=7\n");
    std::string link = dir.path() + "/vro.ini";
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    EXPECT_EQ(os::GetPrivateProfileInt("logging", "Log_mmi", -1, link), 7);  // it is read through the link
    // Cleared first, so that ELOOP can only come from the refused write.
    errno = 0;
    EXPECT_FALSE(os::WritePrivateProfileString("logging", "Log_mmi", "1", link));
    EXPECT_EQ(errno, ELOOP);
    struct stat st {};
    // lstat describes the link itself, where stat would follow it and miss a link replaced by a
    // plain file.
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(ReadFile(target), "[logging]\nLog_mmi=7\n");
}

TEST(Ini, OversizedFileReadsAsEmptyAndIsNotRewritten) {
    TempDir dir;
    // The 20 bytes of section and key come first and 1 MiB of ';' follows, 1048596 bytes in all. A
    // reader that merely cut the file short would still find 7, so the -1 below shows that the
    // whole file is turned down.
    std::string big = "[logging]\nLog_mmi=7\n" + std::string(1u << 20, ';');
    std::string file = dir.Write("big.ini", big);
    EXPECT_EQ(os::GetPrivateProfileInt("logging", "Log_mmi", -1, file), -1);
    EXPECT_FALSE(os::WritePrivateProfileString("logging", "Log_mmi", "1", file));
    // An unchanged size shows that the refused write did not cut the file down to the part it
    // could handle.
    EXPECT_EQ(std::filesystem::file_size(file), big.size());
}

TEST(Ini, WritesThatWouldBreakTheFileAreRefused) {
    TempDir dir;
    std::string file = dir.Write("vro.ini", "[a]\nk=v\n");
    struct Case {
        const char* section;
        const char* key;
        const char* value;
    };
    // Each of these would read back as something else. "a]" closes the header early, "k=x" would
    // be read as key k, a line break in the value would start section [b], and the blank in " k"
    // would be trimmed on reading.
    const Case cases[] = {
        {"", "k", "v"}, {"a", "", "v"}, {"a]", "k", "v"}, {"a", "k=x", "v"}, {"a", "k", "v\n[b]"},
        {"a\nb", "k", "v"}, {"a", " k", "v"},
        // A key the reader would take for a comment or a section header.
        {"a", ";k", "v"}, {"a", "[b]k", "v"}, {"a", "[k", "v"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.section) + "/" + c.key + "/" + c.value);
        EXPECT_FALSE(os::WritePrivateProfileString(c.section, c.key, c.value, file));
    }
    // Checked once after all the cases, so a single refused write that still touched the file
    // fails here.
    EXPECT_EQ(ReadFile(file), "[a]\nk=v\n");
}

TEST(Ini, ConcurrentWritesLoseNothing) {
    TempDir dir;
    std::string file = dir / "vro.ini";
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop changes it while the threads run; the path is
        // only read, so a reference will do.
        writers.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i) {
                // All 100 keys go into one section of one file. A write has to keep what the
                // others stored, so two writers starting from the same old content would lose a
                // key.
                os::WritePrivateProfileString("s", "k" + std::to_string(t) + "_" + std::to_string(i),
                                              std::to_string(i), file);
            }
        });
    }
    // The threads use the file name and folder of this test, and the reads below need every write
    // finished.
    for (auto& w : writers) w.join();
    for (int t = 0; t < 4; ++t) {
        for (int i = 0; i < 25; ++i) {
            EXPECT_EQ(os::GetPrivateProfileInt("s", "k" + std::to_string(t) + "_" + std::to_string(i), -1, file), i);
        }
    }
}

TEST(Registry, InstallPathDefaultsToTheFolderOfThePlatformLibrary) {
    TempDir dir;
    ::setenv("KV_REGISTRY_FILE", (dir / "missing.ini").c_str(), 1);
    // The address of InstallPath itself identifies the module, so the expected folder is that of
    // the library holding the function, not that of the test program.
    std::string libraryFolder = os::ModuleFolderOf(reinterpret_cast<const void*>(&os::InstallPath));
    EXPECT_EQ(os::InstallPath(), libraryFolder);
    // The name is appended without a separator, so the folder must end in '/'.
    EXPECT_TRUE(std::filesystem::exists(libraryFolder + "libplatform_os.so"));
    std::string value;
    EXPECT_FALSE(os::RegQueryString(os::kProductRegistryKey, "InstallPath", value));

    // A key without the value, or an empty value, also gives the default.
    dir.Write("empty.ini", "[HKLM\\software\\tessarovelind\\bluetooth VRO 4]\nInstallPath=\nOther=1\n");
    ::setenv("KV_REGISTRY_FILE", (dir / "empty.ini").c_str(), 1);
    EXPECT_EQ(os::InstallPath(), libraryFolder);
    ::unsetenv("KV_REGISTRY_FILE");
}

// A registry file that cannot be read as one (a folder, a pipe, a file too
// large for a registry file) is no registry: InstallPath falls back to the
// library's folder and no read blocks.
TEST(Registry, UnreadableFileGivesTheDefaultWithoutBlocking) {
    TempDir dir;
    // The path differs from the library's folder, so InstallPath would show it if any of the files
    // below were read after all.
    const std::string section = "[HKLM\\software\\tessarovelind\\bluetooth VRO 4]\nInstallPath=/elsewhere/\n";
    std::filesystem::create_directories(dir / "folder.ini");
    // Opening a pipe for reading normally waits for a writer. None ever comes here, so a plain
    // open would hang the test.
    ASSERT_EQ(::mkfifo((dir / "pipe.ini").c_str(), 0600), 0);
    // A valid section first, then enough comment lines to pass 1 MiB.
    const std::string large = dir.Write("large.ini", section + std::string((1u << 20) + 1, ';'));
    const std::string libraryFolder = os::ModuleFolderOf(reinterpret_cast<const void*>(&os::InstallPath));
    for (const std::string& file : {dir / "folder.ini", dir / "pipe.ini", large}) {
        SCOPED_TRACE(file);
        ::setenv("KV_REGISTRY_FILE", file.c_str(), 1);
        EXPECT_EQ(os::InstallPath(), libraryFolder);
        // A failed query must leave the caller's string alone, which a preset value makes visible.
        std::string value = "untouched";
        EXPECT_FALSE(os::RegQueryString(os::kProductRegistryKey, "InstallPath", value));
        EXPECT_EQ(value, "untouched");
    }
    // The same section in a file of ordinary size is read.
    ::setenv("KV_REGISTRY_FILE", dir.Write("small.ini", section).c_str(), 1);
    EXPECT_EQ(os::InstallPath(), "/elsewhere/");
    ::unsetenv("KV_REGISTRY_FILE");
}

TEST(Registry, ValuesComeFromTheFileNamedByTheVariable) {
    TempDir dir;
    std::string file = dir.Write("registry.ini",
                                 "[HKLM\\SOFTWARE\\Tessarovelind\\Bluetooth VRO 4]\n"
                                 "InstallPath=C:\\Program Files\\VRO\n"
                                 "[HKEY_LOCAL_MACHINE\\software\\tessarovelind\\bluetooth VRO 4\\update]\n"
                                 "checkfrupd=1\n");
    ::setenv("KV_REGISTRY_FILE", file.c_str(), 1);
    // Backslashes become '/' and a closing '/' is added, so callers can append a file name
    // directly.
    EXPECT_EQ(os::InstallPath(), "C:/Program Files/VRO/");
    std::string value;
    // The file writes this key under HKEY_LOCAL_MACHINE and the product key under HKLM, and both
    // root spellings are found. The case of the key names differs as well.
    EXPECT_TRUE(os::RegQueryString(std::string(os::kProductRegistryKey) + "\\update", "checkfrupd", value));
    EXPECT_EQ(value, "1");
    EXPECT_FALSE(os::RegQueryString("software\\other", "InstallPath", value));

    dir.Write("unix.ini", "[hklm\\software\\tessarovelind\\bluetooth vro 4]\ninstallpath=" + dir.path() + "/vro/\n");
    ::setenv("KV_REGISTRY_FILE", (dir / "unix.ini").c_str(), 1);
    // A path that already ends in '/' gets no second one.
    EXPECT_EQ(os::InstallPath(), dir.path() + "/vro/");
    ::unsetenv("KV_REGISTRY_FILE");
}

}  // namespace
