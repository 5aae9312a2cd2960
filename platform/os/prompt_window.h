// The prompt-window registry: the windows operator prompts are shown in.
//
// The showing side (the implicit-send library, the host) opens a window with
// a caption, dialog items with texts and buttons, and waits for a press. The
// other side finds windows by exact caption, reads item texts and presses
// buttons. Windows are numbered, never reused, so a stale id is harmless.
//
// THREAD-SAFETY: all functions may be called from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace os {

using Window = uint64_t;  // 0 = no window
inline constexpr int kPromptTextItem = 1001;
inline constexpr int kPromptEditItem = 1002;
inline constexpr uint32_t kWmLButtonDown = 0x0201;
inline constexpr uint32_t kWmLButtonUp = 0x0202;

struct PromptWindowInfo {
    Window id = 0;
    std::string caption;
    std::map<int, std::string> items;  // item id -> text
    std::vector<int> buttons;          // button ids, in the order shown
};

Window OpenPromptWindow(const std::string& caption, const std::map<int, std::string>& items,
                        const std::vector<int>& buttons);
// Blocks until a button is pressed (its id) or the time-out passes (0); also
// 0 when the window is closed meanwhile or unknown.
int WaitPromptPressed(Window window, uint32_t milliseconds);
void ClosePromptWindow(Window window);

// The newest open window with exactly this caption, or 0.
Window FindWindow(const std::string& caption);
bool SetFocus(Window window);
// Copies the item's text (truncated, always NUL-terminated) and returns the
// characters copied; 0 for an unknown window or item or a zero size.
uint32_t GetDlgItemText(Window window, int item, char* buffer, uint32_t size);
bool SetDlgItemText(Window window, int item, const std::string& text);
// kWmLButtonUp presses the button: 1 when the window has it, else 0.
// kWmLButtonDown and other messages return 0.
intptr_t SendDlgItemMessage(Window window, int item, uint32_t message);
// Presses a button directly; false when the window has no such button.
bool PressPromptButton(Window window, int button);
std::vector<PromptWindowInfo> ListPromptWindows();
// Blocks until some window is open (true) or the time-out passes.
bool WaitForAnyPromptWindow(uint32_t milliseconds);

}  // namespace os
