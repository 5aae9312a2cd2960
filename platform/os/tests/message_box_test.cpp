// Message boxes: the sink and the default button of a style.
#include "platform/os/message_box.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Pins down which button answers a message box and how a box reaches its replaceable sink. The
// first test is a table over the style bits alone. The others install a sink with
// SetMessageBoxSink and call os::MessageBox, which hands the box to that sink and returns its
// answer. The sink is shared by the whole process, so each test that installs its own leaves null
// behind for the next one.
TEST(MessageBox, DefaultButtonFollowsTheStyle) {
    struct Case {
        uint32_t style;
        int button;
    };
    // A default-button flag counts only when the type has that button, otherwise the first one
    // answers. The flags do not add up to a valid choice either: 2 and 3 together on Yes/No give
    // Yes. Among the raw values, 0x11041 and 0x11141 differ only in 0x100, which moves the answer
    // from OK to Cancel.
    const Case cases[] = {
        {os::kMbOk, os::kIdOk},
        {os::kMbOk | os::kMbDefButton2, os::kIdOk},  // no second button: the first
        {os::kMbOkCancel, os::kIdOk},
        {os::kMbOkCancel | os::kMbDefButton2, os::kIdCancel},
        {os::kMbAbortRetryIgnore, os::kIdAbort},
        {os::kMbAbortRetryIgnore | os::kMbDefButton2, os::kIdRetry},
        {os::kMbAbortRetryIgnore | os::kMbDefButton3, os::kIdIgnore},
        {os::kMbYesNoCancel, os::kIdYes},
        {os::kMbYesNoCancel | os::kMbDefButton3, os::kIdCancel},
        {os::kMbYesNo | os::kMbDefButton2, os::kIdNo},
        {os::kMbRetryCancel, os::kIdRetry},
        {os::kMbRetryCancel | os::kMbDefButton3, os::kIdRetry},  // no third button
        {os::kMbYesNo | os::kMbDefButton2 | os::kMbDefButton3, os::kIdYes},
        // The operator-prompt styles.
        {0x11041, os::kIdOk},
        {0x11141, os::kIdCancel},
        {0x11044, os::kIdYes},
        {0x12140, os::kIdOk},
        {0x0F, os::kIdOk},  // unknown type: OK only
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.style);
        EXPECT_EQ(os::DefaultButton(c.style), c.button);
    }
    EXPECT_EQ(os::StyleButtons(os::kMbYesNoCancel), (std::vector<int>{os::kIdYes, os::kIdNo, os::kIdCancel}));
}

TEST(MessageBox, HeadlessDefaultWritesToStandardErrorAndAnswersTheDefault) {
    os::SetMessageBoxSink(nullptr);
    testing::internal::CaptureStderr();
    // The text carries %s and %n with no arguments behind them, so printing it as a format string
    // would be undefined behaviour.
    int answer = os::MessageBox("Failed to load the Implicit Send dll.\nUse the default dll? %s %n", "User dll",
                                os::kMbIconExclamation | os::kMbOkCancel | os::kMbSetForeground);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(answer, os::kIdOk);
    EXPECT_NE(err.find("User dll"), std::string::npos);
    EXPECT_NE(err.find("Use the default dll? %s %n"), std::string::npos);  // text, never a format
}

TEST(MessageBox, CustomSinkSeesEveryBoxAndAnswers) {
    struct Box {
        std::string text, caption;
        uint32_t style;
    };
    // The sink keeps a reference to this vector, so it must be uninstalled before the test
    // returns.
    std::vector<Box> boxes;
    auto previous = os::SetMessageBoxSink([&](const std::string& text, const std::string& caption, uint32_t style) {
        boxes.push_back({text, caption, style});
        return os::kIdCancel;
    });
    // Holds only while earlier tests in the process have left no sink installed.
    EXPECT_EQ(previous, nullptr);
    EXPECT_EQ(os::MessageBox("Failed to initiate Kolvane", "Kolvane Error", os::kMbIconExclamation | os::kMbOk),
              os::kIdCancel);
    // The style offers no Cancel button, yet Cancel comes back: the sink's answer is not checked
    // against the style.
    EXPECT_EQ(os::MessageBox("second", "", os::kMbIconStop), os::kIdCancel);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, "Failed to initiate Kolvane");
    EXPECT_EQ(boxes[0].caption, "Kolvane Error");
    EXPECT_EQ(boxes[0].style, os::kMbIconExclamation | os::kMbOk);

    // Replacing returns the installed sink; null restores the headless default.
    auto mine = os::SetMessageBoxSink(nullptr);
    ASSERT_NE(mine, nullptr);
    // The returned sink is still callable after its removal and still appends to boxes.
    EXPECT_EQ(mine("x", "y", 0), os::kIdCancel);
    testing::internal::CaptureStderr();
    EXPECT_EQ(os::MessageBox("t", "c", os::kMbYesNo), os::kIdYes);
    testing::internal::GetCapturedStderr();
}

TEST(MessageBox, SinkMayShowABoxItself) {
    // The sink runs without the library's lock, so it may call back in.
    os::SetMessageBoxSink([](const std::string& text, const std::string&, uint32_t) {
        // Only the outer box takes this branch. It removes the sink first, so the inner box goes
        // to the headless default, which answers Retry.
        if (text == "outer") {
            os::SetMessageBoxSink(nullptr);
            testing::internal::CaptureStderr();
            int inner = os::MessageBox("inner", "", os::kMbRetryCancel);
            testing::internal::GetCapturedStderr();
            return inner;
        }
        return 0;
    });
    // Retry is not a button of the outer box, so this value can only have come through the inner
    // one.
    EXPECT_EQ(os::MessageBox("outer", "", os::kMbOk), os::kIdRetry);
}

}  // namespace
