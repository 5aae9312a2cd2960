// Loading modules: name rules, search folders, DllMain and reference counts.
#include "platform/os/library.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/handle.h"
#include "platform/os/test_controls.h"
#include "platform/os/tests/temp_dir.h"

namespace {

// One report from a test module's DllMain. The defaulted comparison covers all three fields, so a
// test can compare whole lists and thereby check that the instance passed to DllMain is the handle
// LoadLibrary returned.
struct DllMainCall {
    std::string module;
    void* instance;
    uint32_t reason;
    bool operator==(const DllMainCall&) const = default;
};

// Guards g_calls, which is filled by the modules through OsTestRecordDllMain and emptied by the
// tests through TakeCalls.
std::mutex g_callsMutex;
std::vector<DllMainCall> g_calls;

// Hands over the reports and leaves the list empty, so each check sees only what happened since
// the previous call.
std::vector<DllMainCall> TakeCalls() {
    std::lock_guard lock(g_callsMutex);
    return std::exchange(g_calls, {});
}

}  // namespace

// The test modules' DllMain reports here (found with dlsym in the program).
extern "C" __attribute__((visibility("default"))) void OsTestRecordDllMain(const char* module, void* instance,
                                                                           uint32_t reason) {
    std::lock_guard lock(g_callsMutex);
    // The name is copied into a std::string here, so the report stays readable after the module
    // that owns the text has been unmapped.
    g_calls.push_back({module, instance, reason});
}

namespace {

using ValueFn = int (*)();

// Finds the folder from the address of a function in this program, so the tests do not depend on
// the current directory. The result ends with a slash, which lets callers append a file name
// directly.
std::string TestFolder() { return os::ModuleFolderOf(reinterpret_cast<const void*>(&OsTestRecordDllMain)); }

bool IsMapped(const std::string& path) {
    // RTLD_NOLOAD gives a handle only if the file is already loaded and never loads it. A
    // successful call still adds a reference, so it must be closed again, or the check itself
    // would keep the module mapped.
    void* dl = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (dl == nullptr) return false;
    ::dlclose(dl);
    return true;
}

class LibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::unsetenv("KV_MODULE_PATH");
        // Module folders added by one test would let a later one find modules it expects to be
        // missing, so they are cleared along with the environment variable. Leftover DllMain
        // reports are dropped too.
        os::test::ClearModulePath();
        TakeCalls();
    }
};

TEST_F(LibraryTest, LoadRunsAttachAndLastFreeRunsDetach) {
    os::Module module = os::LoadLibrary("os_test_module.so");
    ASSERT_NE(module, nullptr) << os::LastLoadError();
    EXPECT_EQ(TakeCalls(), (std::vector<DllMainCall>{{"os_test_module", module, os::kDllProcessAttach}}));
    EXPECT_EQ(os::ModuleFileName(module), TestFolder() + "os_test_module.so");
    auto value = os::GetProc<ValueFn>(module, "OsTestModuleValue");
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value(), 1);

    EXPECT_TRUE(os::FreeLibrary(module));
    // After the free, module is used only as a value to compare with the reported instance and as
    // a stale handle that the functions must reject.
    EXPECT_EQ(TakeCalls(), (std::vector<DllMainCall>{{"os_test_module", module, os::kDllProcessDetach}}));
    // Detach alone is not enough: the file must also be gone from the process.
    EXPECT_FALSE(IsMapped(TestFolder() + "os_test_module.so"));
    // The stale module is recognised, never used.
    EXPECT_EQ(os::GetProcAddress(module, "OsTestModuleValue"), nullptr);
    EXPECT_FALSE(os::FreeLibrary(module));
    EXPECT_EQ(os::ModuleFileName(module), "");
}

TEST_F(LibraryTest, NameRules) {
    struct Case {
        std::string name;
        int value;  // 0: not found
    };
    // The value tells which module was loaded. A .dll ending, in either letter case, finds the .so
    // file of the same name, with or without a folder in front. Backslashes are accepted as
    // separators, but a folder that does not hold the file still fails.
    const std::vector<Case> cases = {
        {"os_test_module.so", 1},
        {"os_test_module.dll", 1},
        {"os_test_module.DLL", 1},
        {"os_test_module_plain.dll", 3},
        {TestFolder() + "os_test_module_plain.so", 3},
        {TestFolder() + "os_test_module_plain.dll", 3},
        {"os_test_module_elsewhere.so", 0},  // not beside the loader, no module path
        {"no_such_module.dll", 0},
        {"", 0},
        {"/no/such/folder/os_test_module.so", 0},
        {"..\\out\\os_test_module.dll", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Reset for each row so that a not-found code from an earlier row cannot pass for this
        // one.
        os::SetLastError(0);
        os::Module module = os::LoadLibrary(c.name);
        if (c.value == 0) {
            EXPECT_EQ(module, nullptr);
            EXPECT_EQ(os::GetLastError(), os::kErrorModNotFound);
            EXPECT_FALSE(os::LastLoadError().empty());
            continue;
        }
        ASSERT_NE(module, nullptr) << os::LastLoadError();
        // Calling the export proves that the right file was opened, not just some file.
        EXPECT_EQ(os::GetProc<ValueFn>(module, "OsTestModuleValue")(), c.value);
        EXPECT_TRUE(os::FreeLibrary(module));
    }
}

TEST_F(LibraryTest, AttachThatFailsFailsTheLoadAndClosesTheModule) {
    os::Module module = os::LoadLibrary("os_test_module_refuses.dll");
    EXPECT_EQ(module, nullptr);
    EXPECT_EQ(os::GetLastError(), os::kErrorDllInitFailed);
    // The load message has to name DllMain, which tells a refused attach apart from a module that
    // was not found.
    EXPECT_NE(os::LastLoadError().find("DllMain"), std::string::npos);
    auto calls = TakeCalls();
    ASSERT_EQ(calls.size(), 1u);  // no detach after a refused attach
    EXPECT_EQ(calls[0].reason, os::kDllProcessAttach);
    // The caller got no handle it could free, so the loader itself has to release the module after
    // a refused attach.
    EXPECT_FALSE(IsMapped(TestFolder() + "os_test_module_refuses.so"));
}

TEST_F(LibraryTest, MissingExportGivesNull) {
    os::Module module = os::LoadLibrary("os_test_module_plain.dll");
    ASSERT_NE(module, nullptr);
    EXPECT_TRUE(TakeCalls().empty());  // no DllMain: nothing to call
    os::SetLastError(0);
    EXPECT_EQ(os::GetProcAddress(module, "NoSuchExport"), nullptr);
    EXPECT_EQ(os::GetLastError(), os::kErrorProcNotFound);
    // This module has no DllMain, so asking for it by name fails like any other missing export.
    EXPECT_EQ(os::GetProcAddress(module, "DllMain"), nullptr);
    EXPECT_EQ(os::GetProcAddress(module, nullptr), nullptr);
    EXPECT_EQ(os::GetProcAddress(nullptr, "OsTestModuleValue"), nullptr);
    EXPECT_TRUE(os::FreeLibrary(module));
    EXPECT_FALSE(os::FreeLibrary(nullptr));
}

TEST_F(LibraryTest, DetachRunsOnlyOnTheLastFree) {
    os::Module first = os::LoadLibrary("os_test_module.dll");
    // The same file by bare .dll name and by full .so path gives one module with two references,
    // so each load needs its own free.
    os::Module second = os::LoadLibrary(TestFolder() + "os_test_module.so");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    EXPECT_EQ(TakeCalls().size(), 1u);  // one attach

    EXPECT_TRUE(os::FreeLibrary(first));
    EXPECT_TRUE(TakeCalls().empty());
    // The first free only dropped a reference, so the exports must still resolve through the other
    // handle.
    ASSERT_NE(os::GetProcAddress(second, "OsTestModuleValue"), nullptr);

    EXPECT_TRUE(os::FreeLibrary(second));
    EXPECT_EQ(TakeCalls(), (std::vector<DllMainCall>{{"os_test_module", first, os::kDllProcessDetach}}));

    // The same file through a link is the same module.
    os::testing::TempDir links;
    // The link has a different folder and file name, so equal handles show that modules are
    // matched by the file they lead to and not by path text.
    std::filesystem::create_symlink(TestFolder() + "os_test_module.so", links / "linked.so");
    os::Module held = os::LoadLibrary("os_test_module.so");
    os::Module linked = os::LoadLibrary(links / "linked.so");
    EXPECT_EQ(linked, held);
    EXPECT_TRUE(os::FreeLibrary(linked));
    EXPECT_TRUE(os::FreeLibrary(held));
    // Two loads and two frees give two reports in all, because only the first load and the last
    // free reach DllMain.
    EXPECT_EQ(TakeCalls().size(), 2u);  // one attach, one detach

    // Loading again attaches again.
    os::Module again = os::LoadLibrary("os_test_module.dll");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(TakeCalls().size(), 1u);
    EXPECT_TRUE(os::FreeLibrary(again));
}

TEST_F(LibraryTest, BareNameIsFoundThroughTheModulePathVariable) {
    // Fails first, which proves that the variable set next is what makes the module findable. It
    // also shows that the variable is not fixed by an earlier load.
    EXPECT_EQ(os::LoadLibrary("os_test_module_elsewhere.dll"), nullptr);
    ::setenv("KV_MODULE_PATH", "relative/folder::" OS_TEST_MODULE_DIR, 1);
    // The variable holds three entries separated by colons: a relative folder, an empty one and
    // the real folder. The first two must not stop the search from reaching the third.
    os::Module module = os::LoadLibrary("os_test_module_elsewhere.dll");
    ASSERT_NE(module, nullptr) << os::LastLoadError();
    EXPECT_EQ(os::GetProc<ValueFn>(module, "OsTestModuleValue")(), 4);
    EXPECT_TRUE(os::FreeLibrary(module));
}

TEST_F(LibraryTest, BareNameIsFoundThroughAddModulePath) {
    // A relative folder is ignored even when it would name the module's folder.
    std::filesystem::path dir(OS_TEST_MODULE_DIR);
    char saved[4096];
    ASSERT_NE(::getcwd(saved, sizeof saved), nullptr);
    // From the parent folder, the bare folder name would lead to the module if relative entries
    // were honoured. The failed load below therefore shows that the entry was ignored, not that it
    // pointed nowhere.
    ASSERT_EQ(::chdir(dir.parent_path().c_str()), 0);
    os::AddModulePath(dir.filename().string());
    EXPECT_EQ(os::LoadLibrary("os_test_module_elsewhere.so"), nullptr);
    // The old directory is restored before the absolute folder is tried, so that the second load
    // owes nothing to the current directory.
    ASSERT_EQ(::chdir(saved), 0);

    os::AddModulePath(OS_TEST_MODULE_DIR);
    os::Module module = os::LoadLibrary("os_test_module_elsewhere.so");
    ASSERT_NE(module, nullptr) << os::LastLoadError();
    EXPECT_EQ(os::GetProc<ValueFn>(module, "OsTestModuleValue")(), 4);
    EXPECT_TRUE(os::FreeLibrary(module));
}

TEST_F(LibraryTest, CurrentDirectoryIsNeverSearched) {
    os::testing::TempDir cwd;
    ASSERT_FALSE(cwd.path().empty());
    // The copy gets a new name, so that a successful load by bare name could only come from the
    // current directory.
    std::filesystem::copy_file(TestFolder() + "os_test_module_plain.so", cwd / "os_cwd_only.so");
    char saved[4096];
    ASSERT_NE(::getcwd(saved, sizeof saved), nullptr);
    ASSERT_EQ(::chdir(cwd.path().c_str()), 0);
    ::setenv("KV_MODULE_PATH", ".::", 1);
    // The dot and the empty string are the two ways to name the current directory. Both are tried
    // here and, just above, in the environment variable.
    os::AddModulePath(".");
    os::AddModulePath("");

    for (const char* name : {"os_cwd_only.so", "os_cwd_only.dll"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(os::LoadLibrary(name), nullptr);
        EXPECT_EQ(os::GetLastError(), os::kErrorModNotFound);
    }
    // A name with a '/' is used as given.
    os::Module given = os::LoadLibrary("./os_cwd_only.dll");
    EXPECT_NE(given, nullptr) << os::LastLoadError();
    // A plain check and this branch are used instead of an assertion, which would leave the test
    // before the working directory is restored.
    if (given != nullptr) {
        EXPECT_TRUE(os::FreeLibrary(given));
    }
    ASSERT_EQ(::chdir(saved), 0);
}

TEST_F(LibraryTest, ModuleFolderOfNamesTheFolderOfTheCode) {
    EXPECT_EQ(os::ModuleFolderOf(reinterpret_cast<const void*>(&TestFolder)), TestFolder());
    EXPECT_EQ(TestFolder().back(), '/');
    std::string lib = os::ModuleFolderOf(reinterpret_cast<const void*>(&os::LoadLibrary));
    // LoadLibrary is code of libplatform_os.so, so its address must lead to that library's folder,
    // which need not be the test program's.
    EXPECT_TRUE(std::filesystem::exists(lib + "libplatform_os.so")) << lib;
    // An address that belongs to no module gives an empty string.
    EXPECT_EQ(os::ModuleFolderOf(nullptr), "");
}

TEST_F(LibraryTest, LookupsRunConcurrentlyWithLoadsAndFrees) {
    // This reference keeps the module's count above zero throughout, so the frees in the loop
    // below can never unload what the readers are using.
    os::Module held = os::LoadLibrary("os_test_module.dll");
    ASSERT_NE(held, nullptr);
    std::atomic<bool> stop{false};
    std::atomic<int> misses{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 4; ++i) {
        readers.emplace_back([&] {
            while (!stop.load()) {
                // A lookup that fails even once while other modules come and go is an error. The
                // threads only count misses, and the total is checked after they end.
                if (os::GetProcAddress(held, "OsTestModuleValue") == nullptr) ++misses;
            }
        });
    }
    for (int i = 0; i < 200; ++i) {
        os::Module extra = os::LoadLibrary("os_test_module.so");
        ASSERT_EQ(extra, held);
        os::FreeLibrary(extra);
        // Nothing else holds this module, so each round really loads and unloads it while the
        // readers are looking up.
        os::Module plain = os::LoadLibrary("os_test_module_plain.so");
        ASSERT_NE(plain, nullptr);
        os::FreeLibrary(plain);
    }
    // The readers loop until they see this flag, so it must be set before they are joined.
    stop = true;
    for (auto& t : readers) t.join();
    EXPECT_EQ(misses.load(), 0);
    EXPECT_TRUE(os::FreeLibrary(held));
}

}  // namespace
