// Test helpers for the database: database texts from lines, a temporary
// install folder (its registry file) and current directory, posted error
// texts read back from a suite's queue, and captured category-68 lines.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "gattdb/db_format.h"
#include "platform/common/common_test.h"
#include "platform/common/log_handler.h"
#include "runtime/db_interface.h"

namespace dbtest {

// The title, then each line followed by CR LF.
inline std::string Qel(std::initializer_list<std::string> lines) {
    std::string text(gattdb::kTitle);
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}

inline void WriteFile(const std::filesystem::path& path, const std::string& text) {
    if (!path.parent_path().empty()) std::filesystem::create_directories(path.parent_path());
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
}

inline std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Every text posted to the suite's queue since the last call (oldest first).
inline std::vector<std::string> TakePosts(const std::string& suite) {
    std::vector<std::string> texts;
    db_event* event = nullptr;
    while (CdbInterface::GetInstance(suite)->Read(&event)) {
        texts.emplace_back(event->error.text);
        ReleaseDbEvent(event);
    }
    return texts;
}

inline bool HasDbLine(int level, const std::string& text) {
    return common::test::HasLogLine(kvlog::kDatabase, level, text);
}

inline int CountDbLines(int level, const std::string& text) {
    int n = 0;
    for (const auto& line : common::test::LogLines())
        n += line.category == kvlog::kDatabase && line.level == level && line.text == text ? 1 : 0;
    return n;
}

// A temporary root with an install folder (named by a registry file that
// KV_REGISTRY_FILE points to) and a working folder made the current
// directory; both restored and removed at the end. Log capture is on, with no
// log files, and the suite's queue is emptied.
class DbEnvironment : public ::testing::Test {
protected:
    void SetUp() override {
        common::test::Reset();
        std::string pattern = (std::filesystem::temp_directory_path() / "kv_gattdb_XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        install_ = root_ / "install";
        cwd_ = root_ / "cwd";
        std::filesystem::create_directories(DatabaseFolder());
        std::filesystem::create_directories(cwd_);
        WriteFile(root_ / "registry.ini", "[HKLM\\software\\tessarovelind\\bluetooth VRO 4]\nInstallPath=" +
                                              install_.string() + "/\n");
        ::setenv("KV_REGISTRY_FILE", (root_ / "registry.ini").c_str(), 1);
        previousCwd_ = std::filesystem::current_path();
        std::filesystem::current_path(cwd_);
        TakePosts(kSuite);
    }
    void TearDown() override {
        std::filesystem::current_path(previousCwd_);
        ::unsetenv("KV_REGISTRY_FILE");
        TakePosts(kSuite);
        TakePosts("GATT");
        std::error_code error;
        std::filesystem::remove_all(root_, error);
    }

    std::filesystem::path DatabaseFolder() const { return install_ / "Data" / "QELDatabase"; }
    std::filesystem::path Cwd() const { return cwd_; }
    std::filesystem::path Root() const { return root_; }

    static constexpr const char* kSuite = "DBTEST";

private:
    std::filesystem::path root_;
    std::filesystem::path install_;
    std::filesystem::path cwd_;
    std::filesystem::path previousCwd_;
};

}  // namespace dbtest
