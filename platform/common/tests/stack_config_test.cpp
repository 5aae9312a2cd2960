// The stack configuration text: parsing, matching and module-name rules.
#include "platform/common/stack_config.h"

#include <gtest/gtest.h>

namespace {

using common::FindStackModule;
using common::IsBareModuleName;
using common::ParseStackConfig;

TEST(StackConfigTest, BareModuleNames) {
    struct Case {
        std::string name;
        bool bare;
    };
    // The last three rows need care. 255 characters is the longest accepted name and 256 is
    // refused. The final one gives its length, 7, so that the string keeps the zero character;
    // built from the plain literal it would end at "nul" and count as a good name.
    const Case cases[] = {
        {"sim_stack.so", true},
        {"other-stack+2.dll", true},
        {"STACK", true},
        {"", false},
        {"/usr/lib/evil.so", false},
        {"../evil.so", false},
        {"sub/evil.so", false},
        {".hidden.so", false},
        {"with space.so", false},
        {"semi;colon.so", false},
        {std::string(255, 'a'), true},
        {std::string(256, 'a'), false},
        {std::string("nul\0.so", 7), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IsBareModuleName(c.name), c.bare);
    }
}

TEST(StackConfigTest, ParseKeepsGoodLinesAndReportsBadOnes) {
    // Eleven lines: 3, 4 and 11 are good, 5 to 10 are each bad in one way, and the comment and the
    // blank line are neither entries nor problems.
    const std::string text =
        "# family index version module\n"
        "\n"
        "LE 0 * sim_stack.so\n"
        "  le\t1\t5.0\tother_stack.so   # trailing comment\r\n"
        "LE 2 *\n"                        // too few fields
        "LE -1 * neg.so\n"                // negative index
        "LE x * bad_index.so\n"           // not a number
        "LE 3 * /abs/path.so\n"           // a path
        "LE 4 * a.so extra\n"             // too many fields
        "LE 5 * " + std::string(2000, 'a') + "\n"  // too long
        "LE 6 * last.so";                 // no final line feed
    const common::StackConfig config = ParseStackConfig(text);
    ASSERT_EQ(config.entries.size(), 3u);
    EXPECT_EQ(config.entries[0].family, "LE");
    EXPECT_EQ(config.entries[0].index, 0);
    EXPECT_EQ(config.entries[0].version, "*");
    EXPECT_EQ(config.entries[0].module, "sim_stack.so");
    // The family is stored as written; ignoring its case is left to FindStackModule.
    EXPECT_EQ(config.entries[1].family, "le");
    EXPECT_EQ(config.entries[1].version, "5.0");
    // The trailing comment and the carriage return must not end up in the module name.
    EXPECT_EQ(config.entries[1].module, "other_stack.so");
    EXPECT_EQ(config.entries[2].module, "last.so");
    ASSERT_EQ(config.problems.size(), 6u);
    // Skipped lines are still counted, so a reported number matches what an editor shows.
    EXPECT_EQ(config.problems[0].rfind("line 5: ", 0), 0u) << config.problems[0];
    EXPECT_EQ(config.problems[5].rfind("line 10: ", 0), 0u) << config.problems[5];
}

TEST(StackConfigTest, FirstMatchingLineWins) {
    const common::StackConfig config = ParseStackConfig(
        "LE 1 5.0 exact.so\n"
        "LE 1 * any_version.so\n"
        "LE 1 5.0 never.so\n"
        "BR 0 * br.so\n");
    struct Case {
        std::string family;
        int index;
        std::string version;
        std::optional<std::string> module;
    };
    // The third line of the text can never be reached, because the first has the same key. An
    // empty version is matched by "*" alone, and a request without any matching line gives nullopt
    // rather than an empty name.
    const Case cases[] = {
        {"LE", 1, "5.0", "exact.so"},
        {"le", 1, "5.0", "exact.so"},  // family ignores case
        {"LE", 1, "5.1", "any_version.so"},
        {"LE", 1, "", "any_version.so"},
        {"LE", 0, "", std::nullopt},
        {"BR", 0, "x", "br.so"},
        {"XX", 1, "5.0", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.family + " " + std::to_string(c.index) + " " + c.version);
        EXPECT_EQ(FindStackModule(config, c.family, c.index, c.version), c.module);
    }
}

}  // namespace
