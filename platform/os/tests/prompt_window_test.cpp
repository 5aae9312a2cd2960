// The prompt-window registry.
#include "platform/os/prompt_window.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "platform/os/clock.h"
#include "platform/os/handle.h"
#include "platform/os/message_box.h"

namespace {

// Closes every window a test leaves open, so tests in one process stay apart.
class PromptWindowTest : public ::testing::Test {
protected:
    // Two tests speed up the clock, which is shared by the process, so it is set back to 1 here
    // even when a test stops early at a failed assertion.
    void TearDown() override {
        for (const auto& info : os::ListPromptWindows()) os::ClosePromptWindow(info.id);
        os::clock::SetSpeed(1);
    }
};

TEST_F(PromptWindowTest, FindWindowMatchesTheExactCaptionOfTheNewestOpenWindow) {
    const std::string caption = "User Action Required - 0011223344AA";
    // Two windows share a caption and a third has only the start of it, so both the newest-first
    // order and the exact match are put to the test.
    os::Window older = os::OpenPromptWindow(caption, {{os::kPromptTextItem, "old"}}, {os::kIdOk});
    os::Window other = os::OpenPromptWindow("User Action Required", {}, {os::kIdOk});
    os::Window newer = os::OpenPromptWindow(caption, {{os::kPromptTextItem, "new"}}, {os::kIdOk});
    ASSERT_NE(older, 0u);
    EXPECT_NE(older, newer);

    struct Case {
        std::string caption;
        os::Window expected;
    };
    // Lookup respects case and does not accept a prefix. An empty caption finds nothing rather
    // than matching any window.
    for (const Case& c : {Case{caption, newer}, Case{"User Action Required", other},
                          Case{"user action required", 0}, Case{"User Action Required - ", 0}, Case{"", 0}}) {
        SCOPED_TRACE(c.caption);
        EXPECT_EQ(os::FindWindow(c.caption), c.expected);
    }
    os::ClosePromptWindow(newer);
    // Closing the newer window uncovers the older one with the same caption.
    EXPECT_EQ(os::FindWindow(caption), older);
    os::ClosePromptWindow(older);
    EXPECT_EQ(os::FindWindow(caption), 0u);
    // An id stays invalid once its window is closed, while the window that is still open accepts
    // the focus.
    EXPECT_FALSE(os::SetFocus(older));
    EXPECT_TRUE(os::SetFocus(other));
}

TEST_F(PromptWindowTest, ItemTextIsCopiedWithTruncation) {
    os::Window w = os::OpenPromptWindow("c", {{os::kPromptTextItem, "Press the button"}}, {os::kIdOk});
    struct Case {
        const char* name;
        os::Window window;
        int item;
        uint32_t size;
        uint32_t copied;
        std::string text;
    };
    // The size counts the NUL and the result does not: the 16 characters of "Press the button"
    // need a size of 17, and a size of 6 yields "Press" with a result of 5. An unknown item or
    // window still stores an empty string, but a size of 0 writes nothing at all.
    const Case cases[] = {
        {"whole text", w, os::kPromptTextItem, 4096, 16, "Press the button"},
        {"exact fit", w, os::kPromptTextItem, 17, 16, "Press the button"},
        {"truncated", w, os::kPromptTextItem, 6, 5, "Press"},
        {"room for NUL only", w, os::kPromptTextItem, 1, 0, ""},
        {"zero size", w, os::kPromptTextItem, 0, 0, "untouched"},
        {"unknown item", w, os::kPromptEditItem, 64, 0, ""},
        {"unknown window", 999999, os::kPromptTextItem, 64, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        char buffer[64] = "untouched";
        // The size of 4096 is larger than the local array, so that case gets a heap buffer of the
        // full size it announces. The preset text is copied over, so both kinds of buffer start
        // alike.
        char* target = c.size > sizeof buffer ? new char[c.size] : buffer;
        if (target != buffer) std::copy(buffer, buffer + sizeof buffer, target);
        EXPECT_EQ(os::GetDlgItemText(c.window, c.item, target, c.size), c.copied);
        EXPECT_EQ(std::string(target), c.text);
        if (target != buffer) delete[] target;
    }
    EXPECT_EQ(os::GetDlgItemText(w, os::kPromptTextItem, nullptr, 10), 0u);

    // The window was opened without this item, so setting its text also adds it.
    EXPECT_TRUE(os::SetDlgItemText(w, os::kPromptEditItem, "123456"));
    char answer[16] = {};
    EXPECT_EQ(os::GetDlgItemText(w, os::kPromptEditItem, answer, sizeof answer), 6u);
    EXPECT_STREQ(answer, "123456");
    EXPECT_FALSE(os::SetDlgItemText(999999, os::kPromptEditItem, "x"));
}

TEST_F(PromptWindowTest, ButtonUpPressesOnlyAButtonTheWindowHas) {
    // A window with only Yes: OK fails, Yes is pressed.
    os::Window w = os::OpenPromptWindow("c", {{os::kPromptTextItem, "t"}}, {os::kIdYes});
    struct Case {
        int item;
        uint32_t message;
        intptr_t result;
    };
    // Only a button-up on a button the window has returns 1. The cases share one window, and the
    // successful press comes last so that the earlier ones can be seen to leave no answer.
    const Case cases[] = {
        {os::kIdOk, os::kWmLButtonDown, 0}, {os::kIdOk, os::kWmLButtonUp, 0},
        {os::kIdYes, os::kWmLButtonDown, 0}, {os::kIdYes, 0x0010, 0},
        {os::kIdYes, os::kWmLButtonUp, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.item << " " << c.message);
        EXPECT_EQ(os::SendDlgItemMessage(w, c.item, c.message), c.result);
    }
    // A wait of 0 only looks at the state, and the press made before the call is still there to be
    // found.
    EXPECT_EQ(os::WaitPromptPressed(w, 0), os::kIdYes);
    EXPECT_EQ(os::SendDlgItemMessage(999999, os::kIdYes, os::kWmLButtonUp), 0);
}

TEST_F(PromptWindowTest, FirstPressIsTheAnswer) {
    os::Window w = os::OpenPromptWindow("c", {}, {os::kIdOk, os::kIdCancel});
    EXPECT_TRUE(os::PressPromptButton(w, os::kIdCancel));
    // A later press on an existing button is accepted but does not replace the answer. False means
    // that the window lacks the button.
    EXPECT_TRUE(os::PressPromptButton(w, os::kIdOk));
    EXPECT_FALSE(os::PressPromptButton(w, os::kIdYes));
    EXPECT_EQ(os::WaitPromptPressed(w, 0), os::kIdCancel);
}

TEST_F(PromptWindowTest, WaitPromptPressedEndsOnPressCloseOrTimeOut) {
    os::clock::SetSpeed(1000);
    os::Window w = os::OpenPromptWindow("waiting", {}, {os::kIdOk});
    EXPECT_EQ(os::WaitPromptPressed(w, 0), 0);
    EXPECT_EQ(os::WaitPromptPressed(w, 3000), 0);  // 3 real milliseconds
    // An unknown window ends even an infinite wait at once, with 0.
    EXPECT_EQ(os::WaitPromptPressed(424242, os::kInfinite), 0);

    // Starts at -1 because 0 is a real result, that of a close or a time-out.
    std::atomic<int> pressed{-1};
    std::thread shower([&] { pressed = os::WaitPromptPressed(w, os::kInfinite); });
    // The other side finds the window by its caption and presses OK.
    while (os::FindWindow("waiting") != w) std::this_thread::yield();
    // The press may come before the other thread has begun to wait. Both orders give OK, because
    // the press is kept with the window.
    EXPECT_EQ(os::SendDlgItemMessage(w, os::kIdOk, os::kWmLButtonUp), 1);
    shower.join();
    EXPECT_EQ(pressed.load(), os::kIdOk);

    os::Window closing = os::OpenPromptWindow("closing", {}, {os::kIdOk});
    std::atomic<int> result{-1};
    std::thread waiter([&] { result = os::WaitPromptPressed(closing, os::kInfinite); });
    // If the close comes first, the waiter asks for an unknown window and gets 0 as well, so the
    // result does not depend on timing.
    os::ClosePromptWindow(closing);
    waiter.join();
    EXPECT_EQ(result.load(), 0);
}

TEST_F(PromptWindowTest, ListAndWaitForAnyWindow) {
    os::clock::SetSpeed(1000);
    // Relies on TearDown having closed the windows of earlier tests.
    EXPECT_TRUE(os::ListPromptWindows().empty());
    EXPECT_FALSE(os::WaitForAnyPromptWindow(0));
    EXPECT_FALSE(os::WaitForAnyPromptWindow(2000));

    std::thread opener([] {
        os::OpenPromptWindow("listed", {{os::kPromptTextItem, "text"}}, {os::kIdOk, os::kIdCancel});
    });
    // Succeeds whether the window opens before or during the wait.
    EXPECT_TRUE(os::WaitForAnyPromptWindow(os::kInfinite));
    opener.join();
    auto list = os::ListPromptWindows();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].caption, "listed");
    EXPECT_EQ(list[0].items.at(os::kPromptTextItem), "text");
    EXPECT_EQ(list[0].buttons, (std::vector<int>{os::kIdOk, os::kIdCancel}));
    EXPECT_EQ(os::FindWindow("listed"), list[0].id);
}

}  // namespace
