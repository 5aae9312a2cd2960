// The folder of the state files: the test control, KV_STATE_DIR when it is
// absolute, otherwise the current directory.
#include <gtest/gtest.h>

#include <cstdlib>

#include "events/state_files.h"

namespace {

class StateFilesTest : public ::testing::Test {
protected:
    void TearDown() override {
        // The environment variable outlasts the test object, and so can the control; left set,
        // they would redirect the state files of later tests.
        events::test::SetStateFolder(std::nullopt);
        unsetenv("KV_STATE_DIR");
    }
};

TEST_F(StateFilesTest, TheFolderComesFromTheControlTheEnvironmentOrTheCurrentDirectory) {
    struct Case {
        const char* environment;  // null: unset
        std::optional<std::string> control;
        const char* linkKeyPath;
    };
    // The control wins over the environment, a relative path is ignored, and a trailing slash is
    // not doubled: "/var/state" and "/var/state/" give the same path.
    const Case cases[] = {
        {nullptr, std::nullopt, "link_key.txt"},
        {"/var/state", std::nullopt, "/var/state/link_key.txt"},
        {"/var/state/", std::nullopt, "/var/state/link_key.txt"},
        {"relative/state", std::nullopt, "link_key.txt"},
        {"", std::nullopt, "link_key.txt"},
        {"/var/state", std::string("/tmp/test-state"), "/tmp/test-state/link_key.txt"},
        {"/var/state", std::string(""), "link_key.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.linkKeyPath);
        if (c.environment != nullptr) {
            setenv("KV_STATE_DIR", c.environment, 1);
        } else {
            // setenv needs a real string, and without this call the previous case's value would
            // stay.
            unsetenv("KV_STATE_DIR");
        }
        events::test::SetStateFolder(c.control);
        EXPECT_EQ(events::StateFilePath(events::kLinkKeyFileName), c.linkKeyPath);
    }
    // KV_STATE_DIR is still "/var/state" from the last case, so the control has to win here too.
    events::test::SetStateFolder(std::string("/tmp/x"));
    EXPECT_EQ(events::StateFilePath(events::kDeviceInfoFileName), "/tmp/x/DeviceInfo.txt");
}

}  // namespace
