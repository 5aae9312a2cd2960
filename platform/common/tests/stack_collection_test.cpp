// Stack selection: the choice of module (test mapping, KV_STACK_LIB,
// stacks.conf, default), loading by module name, replacement, failures and
// the stack information of the test-case table.
#include "platform/common/stack_collection.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>
#include <set>
#include <thread>
#include <vector>

#include "platform/common/common_test.h"
#include "platform/common/tests/temp_dir.h"
#include "platform/os/library.h"

namespace {

// Bare file names, since a name with a path is refused when it comes from KV_STACK_LIB or from the
// configuration file.
constexpr const char* kStackA = "common_test_stack_a.so";
constexpr const char* kStackB = "common_test_stack_b.so";
constexpr const char* kStackRefuses = "common_test_stack_refuses.so";

// Asks the module itself through its exported TestStackName, so the result shows which library was
// really loaded, whatever name it was selected by. A module without that export gives "", which
// fails a comparison with "a" or "b" instead of calling a null pointer. The text is copied into
// the returned string, so it outlives an unload.
std::string NameOf(os::Module module) {
    auto name = os::GetProc<const char* (*)()>(module, "TestStackName");
    return name != nullptr ? name() : "";
}

// The tests also call this with a handle they have just freed, so it relies on ModuleFileName
// giving an empty text for a module that is gone.
bool Loaded(os::Module module) { return !os::ModuleFileName(module).empty(); }

// True when a captured category 52, level 4 line contains every part.
bool HasErrorLineWith(const std::vector<std::string>& parts) {
    for (const auto& line : common::test::LogLines()) {
        if (line.category != 52 || line.level != 4) continue;
        // All parts must be in the same line; parts spread over two error lines do not count as a
        // match.
        bool all = true;
        for (const auto& part : parts) all = all && line.text.find(part) != std::string::npos;
        if (all) return true;
    }
    return false;
}

// The environment belongs to the whole process and outlives a test, so KV_STACK_LIB is cleared
// both before and after each one. TearDown also runs when an ASSERT leaves a test early, which
// keeps its setting out of the next test.
class StackCollectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        common::test::Reset();
        ::unsetenv("KV_STACK_LIB");
        // No configuration file unless a test writes one.
        common::test::SetStackConfigFile(dir_.File("stacks.conf"));
    }
    void TearDown() override {
        ::unsetenv("KV_STACK_LIB");
        common::test::Reset();
    }

    // Built before SetUp runs and destroyed after TearDown, so the folder exists for as long as
    // the configured path points into it.
    TempDir dir_;
};

TEST_F(StackCollectionTest, MappedModuleIsLoadedAndSelected) {
    common::test::MapStack(0, "*", kStackA);
    CStackCollection collection("");
    EXPECT_EQ(collection.GetSelectedStack(), nullptr);
    os::Module module = collection.SelectStack("LE", 0, "");
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(NameOf(module), "a");
    EXPECT_EQ(collection.GetSelectedStack(), module);
    // The expected text needs the module's file name, so this check must come before the module is
    // freed.
    EXPECT_TRUE(common::test::HasLogLine(
        52, 8, "CStackCollection: Selected the stack module " + os::ModuleFileName(module) +
                   " for LE stack index 0, version \"\"."));
    // One free is enough to unload the module: the selection handed its single reference to the
    // caller and the collection keeps none of its own, although it still remembers the handle.
    EXPECT_TRUE(os::FreeLibrary(module));
    EXPECT_FALSE(Loaded(module));
}

TEST_F(StackCollectionTest, SelectingTheSameStackAgainTakesNoFurtherReference) {
    common::test::MapStack(0, "*", kStackA);
    CStackCollection collection;
    os::Module first = collection.SelectStack("LE", 0, "");
    os::Module again = collection.SelectStack("LE", 0, "");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, again);
    // The caller owns one reference: one free unloads the module.
    EXPECT_TRUE(os::FreeLibrary(first));
    // Had the second selection added a reference, the module would still be loaded after the
    // single free above.
    EXPECT_FALSE(Loaded(first));
}

TEST_F(StackCollectionTest, AnotherStackReplacesTheSelectedOneAndLeavesTheOldToTheCaller) {
    common::test::MapStack(0, "*", kStackA);
    common::test::MapStack(1, "2.0", kStackB);
    CStackCollection collection;
    os::Module a = collection.SelectStack("LE", 0, "");
    os::Module b = collection.SelectStack("LE", 1, "2.0");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(NameOf(b), "b");
    EXPECT_EQ(collection.GetSelectedStack(), b);
    // The old stack is still loaded, so the caller can end it before freeing it.
    EXPECT_TRUE(Loaded(a));
    EXPECT_NE(os::GetProcAddress(a, "TestStackName"), nullptr);
    EXPECT_TRUE(os::FreeLibrary(a));
    EXPECT_FALSE(Loaded(a));
    // Each module has its own reference, so freeing the replaced stack must not touch the selected
    // one.
    EXPECT_TRUE(Loaded(b));
    EXPECT_TRUE(os::FreeLibrary(b));
}

// The two mappings differ in text but lead to one file, so comparing names would not reveal that
// the stack is already selected. The second load must be recognised by its handle and its extra
// reference given back, or the one free at the end would leave the module loaded.
TEST_F(StackCollectionTest, TwoNamesForTheSameFileKeepOneReference) {
    common::test::MapStack(0, "*", kStackA);
    common::test::MapStack(1, "*", "common_test_stack_a.dll");  // ".dll" loads the ".so"
    CStackCollection collection;
    os::Module first = collection.SelectStack("LE", 0, "");
    os::Module second = collection.SelectStack("LE", 1, "");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    EXPECT_TRUE(os::FreeLibrary(first));
    EXPECT_FALSE(Loaded(first));
}

TEST_F(StackCollectionTest, FailedSelectionsReturnNullLogAndKeepTheSelectedStack) {
    struct Case {
        const char* name;
        int index;
        const char* module;  // mapped for the index; null: none
        const char* envLib;  // KV_STACK_LIB; null: unset
        std::vector<std::string> logParts;
    };
    // The rows fail at different steps: loading, attaching, checking the index, checking the name,
    // and looking for the entry point. None of them uses index 0, so the mapping of the held stack
    // stays as it is.
    const Case cases[] = {
        {"missing library", 1, "no_such_stack.so", nullptr,
         {"Failed to load the stack module no_such_stack.so for LE stack index 1, version \"v\""}},
        {"attach refused", 1, kStackRefuses, nullptr, {"Failed to load the stack module " + std::string(kStackRefuses)}},
        {"negative index", -1, nullptr, nullptr, {"negative stack index -1"}},
        {"absolute path from the environment", 2, nullptr, "/tmp/evil.so", {"\"/tmp/evil.so\" is not a bare module name"}},
        {"relative path from the environment", 2, nullptr, "../evil.so", {"\"../evil.so\" is not a bare module name"}},
        {"a module that is no stack from the environment", 2, nullptr, "libplatform_os.so",
         {"libplatform_os.so", "not a protocol stack (it has no RVK_InitStack)"}},
    };
    common::test::MapStack(0, "*", kStackA);
    CStackCollection collection;
    os::Module held = collection.SelectStack("LE", 0, "");
    ASSERT_NE(held, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, an error line from an earlier row could satisfy the check of this one.
        common::test::ClearCaptured();
        if (c.module != nullptr) common::test::MapStack(c.index, "*", c.module);
        // The rows that set the variable use index 2, which has no test mapping; a mapping would
        // be taken before the environment.
        if (c.envLib != nullptr) ::setenv("KV_STACK_LIB", c.envLib, 1);
        EXPECT_EQ(collection.SelectStack("LE", c.index, "v"), nullptr);
        ::unsetenv("KV_STACK_LIB");
        EXPECT_TRUE(HasErrorLineWith(c.logParts));
        EXPECT_EQ(collection.GetSelectedStack(), held);
        EXPECT_TRUE(Loaded(held));
    }
    EXPECT_TRUE(os::FreeLibrary(held));
}

TEST_F(StackCollectionTest, EnvironmentNamesTheStackForEverySelection) {
    ::setenv("KV_STACK_LIB", kStackB, 1);
    // This line matches the request too, so the result "b" can only come from the variable.
    WriteFile(dir_.File("stacks.conf"), "LE 0 * common_test_stack_a.so\n");  // the environment wins
    CStackCollection collection;
    os::Module module = collection.SelectStack("LE", 0, "");
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(NameOf(module), "b");
    os::FreeLibrary(module);
}

TEST_F(StackCollectionTest, AConfiguredModuleThatIsNoStackFailsTheSelection) {
    WriteFile(dir_.File("stacks.conf"), "LE 0 * libplatform_os.so\n");
    CStackCollection collection;
    // A configured line that turns out to be unusable ends the selection with null. It does not
    // fall through to the default stack, which would hide the mistake in the configuration.
    EXPECT_EQ(collection.SelectStack("LE", 0, ""), nullptr);
    EXPECT_TRUE(HasErrorLineWith({"libplatform_os.so", "not a protocol stack"}));
    EXPECT_EQ(collection.GetSelectedStack(), nullptr);
}

TEST_F(StackCollectionTest, AConfigurationThatIsNoRegularFileIsSkippedAtOnce) {
    // A FIFO without a writer would block a plain open for good; a folder
    // or a device is no configuration either.
    const std::string fifo = dir_.File("stacks.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The folder and the device exist and can be opened, so a check for existence alone would let
    // them through; reading /dev/zero would never reach an end.
    for (const std::string& path : {fifo, dir_.path(), std::string("/dev/zero")}) {
        SCOPED_TRACE(path);
        common::test::ClearCaptured();
        common::test::SetStackConfigFile(path);
        CStackCollection collection;
        // The default stack follows (when it is part of this build).
        os::Module module = collection.SelectStack("LE", 0, "");
        EXPECT_TRUE(HasErrorLineWith({path, "is not a regular file and is skipped."}));
        if (module != nullptr) os::FreeLibrary(module);
    }
}

TEST_F(StackCollectionTest, ConfigurationFileMapsIndexAndVersion) {
    WriteFile(dir_.File("stacks.conf"),
              "# family index version module\n"
              "LE 0 *   common_test_stack_a.so\n"
              "LE 1 5.0 common_test_stack_b.so\n"
              "LE 1 *   no_such_stack.so\n"
              "LE 2 * /abs/path.so\n");
    struct Case {
        int index;
        const char* version;
        const char* expected;  // stack name, or null when the selection fails
    };
    // Version "9.9" matches the "*" line of index 0 and gives "a". Version "5.0" of index 1 has
    // its own line and gives "b", while "5.1" falls to the "*" line below it, which names a
    // library that does not exist, so that selection fails.
    const Case cases[] = {{0, "", "a"}, {0, "9.9", "a"}, {1, "5.0", "b"}, {1, "5.1", nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.index << " " << c.version);
        // A new collection for each row, so a stack selected by an earlier row cannot influence
        // the result.
        CStackCollection collection;
        os::Module module = collection.SelectStack("LE", c.index, c.version);
        if (c.expected == nullptr) {
            EXPECT_EQ(module, nullptr);
            EXPECT_TRUE(HasErrorLineWith({"no_such_stack.so"}));
        } else {
            ASSERT_NE(module, nullptr);
            EXPECT_EQ(NameOf(module), c.expected);
            os::FreeLibrary(module);
        }
    }
    EXPECT_TRUE(HasErrorLineWith({"stacks.conf", "line 5: module is not a bare module name skipped."}));
}

TEST_F(StackCollectionTest, TestMappingWinsAndExactVersionWinsOverAnyVersion) {
    WriteFile(dir_.File("stacks.conf"), "LE 0 * common_test_stack_b.so\n");
    common::test::MapStack(0, "*", kStackB);
    // Both the file and the "*" mapping name "b", so "a" can only come from this exact mapping. It
    // is added after the "*" one, which shows that the closer match decides and not the order of
    // adding.
    common::test::MapStack(0, "1.0", kStackA);
    CStackCollection collection;
    os::Module module = collection.SelectStack("LE", 0, "1.0");
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(NameOf(module), "a");
    os::FreeLibrary(module);
}

TEST_F(StackCollectionTest, WithoutMappingTheSimulatedStackIsChosen) {
    WriteFile(dir_.File("stacks.conf"), "LE 7 * common_test_stack_a.so\n");  // no line for index 0
    CStackCollection collection;
    os::Module module = collection.SelectStack("LE", 0, "");
    if (module != nullptr) {
        // The simulated stack is part of this build.
        const std::string file = os::ModuleFileName(module);
        // When the name has no '/', rfind returns npos and adding 1 wraps to 0, so the whole name
        // is compared.
        EXPECT_EQ(file.substr(file.rfind('/') + 1), "sim_stack.so");
        os::FreeLibrary(module);
    } else {
        EXPECT_TRUE(HasErrorLineWith({"Failed to load the stack module sim_stack.so"}));
    }
}

TEST_F(StackCollectionTest, OversizedConfigurationIsNotRead) {
    std::string text = "LE 0 * common_test_stack_a.so\n";
    // 30 octets of a valid line and 71680 of padding make 71710, above the limit of 65536. The
    // valid line comes first, so reading just the permitted part would still select "a"; the check
    // below rules that out.
    text += std::string(70 * 1024, '#');
    WriteFile(dir_.File("stacks.conf"), text);
    common::test::MapStack(5, "*", kStackB);  // unrelated
    CStackCollection collection;
    os::Module module = collection.SelectStack("LE", 0, "");
    EXPECT_TRUE(HasErrorLineWith({"stacks.conf is larger than 65536 octets and is not read."}));
    if (module != nullptr) {
        EXPECT_NE(NameOf(module), "a");
        os::FreeLibrary(module);
    }
}

TEST_F(StackCollectionTest, ConcurrentSelectionsAgreeOnOneModuleAndOneReference) {
    common::test::MapStack(0, "*", kStackA);
    CStackCollection collection;
    constexpr int kThreads = 8;
    std::vector<os::Module> seen(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        // Each thread writes its own element of a vector that is already full size, so the results
        // need no lock. The index is captured by value because the loop goes on changing it.
        threads.emplace_back([&, i] { seen[i] = collection.SelectStack("LE", 0, ""); });
    }
    for (auto& t : threads) t.join();
    ASSERT_EQ(std::set<os::Module>(seen.begin(), seen.end()).size(), 1u);
    ASSERT_NE(seen[0], nullptr);
    // Eight selections ran, yet one free must unload the module, so together they took one
    // reference.
    EXPECT_TRUE(os::FreeLibrary(seen[0]));
    EXPECT_FALSE(Loaded(seen[0]));
}

TEST_F(StackCollectionTest, UpdateStackInfoFillsEveryRowOfTheMap) {
    // Start values that differ from the expected ones, so a row left untouched would be noticed.
    int indexA = 7, indexB = 9;
    CStackVersion versionA("old"), versionB("old");
    CStackCollection::StackInfoMap map;
    map["Kolvane"] = {&indexA, &versionA};
    map["TC_OTHER"] = {&indexB, &versionB};
    // A row may have no targets; the update has to pass over its null pointers and still fill the
    // others.
    map["no targets"] = {nullptr, nullptr};
    CStackCollection::UpdateStackInfo("", "Kolvane", map);
    EXPECT_EQ(indexA, 0);
    // This row's key is not the name passed to the update, yet it is filled as well.
    EXPECT_EQ(indexB, 0);
    EXPECT_EQ(versionA.GetStringVersion(), "");
    EXPECT_EQ(versionB, CStackVersion());
}

TEST(StackVersionTest, DefaultIsEmptyAndTextIsKept) {
    EXPECT_EQ(CStackVersion().GetStringVersion(), "");
    EXPECT_EQ(CStackVersion("5.0").GetStringVersion(), "5.0");
    EXPECT_FALSE(CStackVersion("5.0") == CStackVersion());
}

}  // namespace
