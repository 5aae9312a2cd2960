// Test helpers for the database: database texts from lines, a temporary
// install folder (its registry file) and current directory, posted error
// texts read back from a suite's queue, and captured category-68 lines.
#pragma once

#include <fmt/printf.h>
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
inline std::string Qel(const std::vector<std::string>& lines) {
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

#include <memory>

#include "gattdb/cdb_helper.h"
#include "gattdb/database_helper.h"
#include "gattdb/uuid_registry.h"
#include "platform/os/library.h"
#include "platform/stack/sim_stack_control.h"
#include "runtime/stack_interface.h"

namespace dbtest {

// DbEnvironment with the simulated stack selected for the binding (its
// getters' states set by SetState) and a database built from lines through
// the text loader.
class RequestEnvironment : public DbEnvironment {
protected:
    void SetUp() override {
        DbEnvironment::SetUp();
        stackModule_ = os::LoadLibrary("sim_stack.so");
        ASSERT_NE(stackModule_, nullptr) << os::LastLoadError();
        control_ = std::make_unique<sim::SimStackControl>(stackModule_);
        control_->Reset();
        common::test::MapStack(0, "*", "sim_stack.so");
        ASSERT_TRUE(CStackInterface::GetInstance(kSuite)->SelectStack(0, ""));
    }
    void TearDown() override {
        requests_.reset();
        files_.reset();
        control_.reset();
        os::FreeLibrary(stackModule_);
        DbEnvironment::TearDown();
    }
    // The request side over a database of these lines, for the suite.
    DatabaseHelper& Build(std::initializer_list<std::string> lines, const std::string& suite = kSuite) {
        requests_.reset();
        files_ = CdbHelper::CreateEmpty(suite, &registry_);
        EXPECT_TRUE(files_->LoadText("requests", Qel(lines)));
        requests_ = std::make_unique<DatabaseHelper>(suite, files_.get());
        requests_->PutGattIncludeHanldes();
        return *requests_;
    }
    void SetMtu(int64_t mtu) { ASSERT_TRUE(control_->SetState("ATT_GetMTU_SIZE", mtu)); }
    void SetState(const std::string& name, int64_t value) { ASSERT_TRUE(control_->SetState(name, value)) << name; }

    os::Module stackModule_ = nullptr;
    std::unique_ptr<sim::SimStackControl> control_;
    UuidRegistry registry_;
    std::unique_ptr<CdbHelper> files_;
    std::unique_ptr<DatabaseHelper> requests_;
};

// One attribute line: handle, type, value, RD, WR and the type text.
inline std::string Attr(const std::string& handle, const std::string& uuid, const std::string& value,
                        const std::string& rd = "R", const std::string& wr = "N", const std::string& type = "Value") {
    return handle + ";" + uuid + ";a;b;" + type + ";" + rd + ";" + wr + ";N;N;" + value + ";";
}

// n octets 01 02 03 ... as a number text (stored reversed by the number parser).
inline std::string Octets(int n) {
    std::string text = "0x";
    for (int i = n; i >= 1; --i) text += fmt::sprintf("%.2X", i);
    return text;
}

}  // namespace dbtest
