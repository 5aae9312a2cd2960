// The prompt-window registry: one map of open windows under one mutex, and
// one condition variable that wakes waiters on every open, press and close.
#include "platform/os/prompt_window.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "platform/os/clock.h"
#include "platform/os/handle.h"

namespace os {
namespace {

struct WindowState {
    PromptWindowInfo info;
    int pressed = 0;  // the first button pressed, 0 until then
};

// Guards and signals everything in this file: each function takes the mutex before it touches
// windows or next, and changes that a waiter may depend on are followed by a notify on changed.
struct Registry {
    std::mutex mutex;
    std::condition_variable changed;
    std::map<Window, WindowState> windows;  // open windows, by id (newest last)
    // Starts at 1 because 0 means no window. Ids only grow, so the map's key order is also the
    // order of opening.
    Window next = 1;
};

// Created on first use and never deleted, so a thread still waiting while the process exits does
// not meet a destroyed mutex or condition variable.
Registry& TheRegistry() {
    static Registry* registry = new Registry;
    return *registry;
}

// Waits on the registry's condition until done() or the deadline; true when done.
template <typename Done>
bool WaitUntil(std::unique_lock<std::mutex>& lock, Registry& registry, clock::SteadyPoint deadline, Done done) {
    // An endless wait takes the plain form, since a library that converts the maximum time point
    // to another clock could overflow and return at once.
    if (deadline == clock::SteadyPoint::max()) {
        registry.changed.wait(lock, done);
        return true;
    }
    // Returns the predicate's value at the deadline, so a change that arrives just as time runs
    // out still counts.
    return registry.changed.wait_until(lock, deadline, done);
}

}  // namespace

Window OpenPromptWindow(const std::string& caption, const std::map<int, std::string>& items,
                        const std::vector<int>& buttons) {
    // The entry is filled completely under the lock, so no other thread can find a window without
    // its caption or buttons. The notify follows the unlock, so woken threads need not queue for a
    // mutex still held here.
    Registry& registry = TheRegistry();
    Window id;
    {
        std::lock_guard lock(registry.mutex);
        id = registry.next++;
        WindowState& state = registry.windows[id];
        state.info.id = id;
        state.info.caption = caption;
        state.info.items = items;
        state.info.buttons = buttons;
    }
    registry.changed.notify_all();
    return id;
}

int WaitPromptPressed(Window window, uint32_t milliseconds) {
    // Taken before the lock, so time spent waiting for the mutex counts against the time-out.
    const auto deadline = clock::Deadline(milliseconds);
    Registry& registry = TheRegistry();
    std::unique_lock lock(registry.mutex);
    int result = 0;
    // The window is looked up afresh on each wake, because the mutex is released during the wait
    // and ClosePromptWindow may erase the entry meanwhile. The answer lives in that entry, so it
    // can be read only until the window is closed.
    WaitUntil(lock, registry, deadline, [&] {
        auto it = registry.windows.find(window);
        if (it == registry.windows.end()) return true;  // closed or unknown
        result = it->second.pressed;
        return result != 0;
    });
    return result;
}

void ClosePromptWindow(Window window) {
    Registry& registry = TheRegistry();
    {
        std::lock_guard lock(registry.mutex);
        // Erasing an unknown id does nothing, so a second close has no effect. The notify lets a
        // WaitPromptPressed on this window end with 0.
        registry.windows.erase(window);
    }
    registry.changed.notify_all();
}

Window FindWindow(const std::string& caption) {
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    // Walks from the highest id down, so of two windows with the same caption the later one is
    // found.
    for (auto it = registry.windows.rbegin(); it != registry.windows.rend(); ++it) {
        if (it->second.info.caption == caption) return it->first;
    }
    return 0;
}

// Moves no focus: it only tells whether the window is open.
bool SetFocus(Window window) {
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    return registry.windows.count(window) != 0;
}

uint32_t GetDlgItemText(Window window, int item, char* buffer, uint32_t size) {
    if (buffer == nullptr || size == 0) return 0;
    // Emptied before the lookups, so the caller gets a valid empty string even when the window or
    // item is unknown.
    buffer[0] = '\0';
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    auto it = registry.windows.find(window);
    if (it == registry.windows.end()) return 0;
    auto text = it->second.info.items.find(item);
    if (text == it->second.info.items.end()) return 0;
    // One byte is kept for the NUL: "Hello" with size 4 copies "Hel" and returns 3.
    size_t n = std::min<size_t>(text->second.size(), size - 1);
    std::memcpy(buffer, text->second.data(), n);
    buffer[n] = '\0';
    return static_cast<uint32_t>(n);
}

bool SetDlgItemText(Window window, int item, const std::string& text) {
    Registry& registry = TheRegistry();
    {
        std::lock_guard lock(registry.mutex);
        auto it = registry.windows.find(window);
        if (it == registry.windows.end()) return false;
        // An item the window did not have yet is added.
        it->second.info.items[item] = text;
    }
    registry.changed.notify_all();
    return true;
}

// A later press of an offered button also returns true but changes nothing: with buttons 1 and 2,
// pressing 2 and then 1 leaves 2 as the answer.
bool PressPromptButton(Window window, int button) {
    Registry& registry = TheRegistry();
    {
        std::lock_guard lock(registry.mutex);
        auto it = registry.windows.find(window);
        if (it == registry.windows.end()) return false;
        const auto& buttons = it->second.info.buttons;
        if (std::find(buttons.begin(), buttons.end(), button) == buttons.end()) return false;
        // The first press is the answer; the window is on its way to closing.
        if (it->second.pressed == 0) it->second.pressed = button;
    }
    registry.changed.notify_all();
    return true;
}

intptr_t SendDlgItemMessage(Window window, int item, uint32_t message) {
    if (message != kWmLButtonUp) return 0;
    return PressPromptButton(window, item) ? 1 : 0;
}

// Returns copies made under the lock, oldest window first; later changes do not show in them.
std::vector<PromptWindowInfo> ListPromptWindows() {
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    std::vector<PromptWindowInfo> list;
    list.reserve(registry.windows.size());
    for (const auto& [id, state] : registry.windows) list.push_back(state.info);
    return list;
}

bool WaitForAnyPromptWindow(uint32_t milliseconds) {
    const auto deadline = clock::Deadline(milliseconds);
    Registry& registry = TheRegistry();
    std::unique_lock lock(registry.mutex);
    // Tests the present state, so a window opened before the call ends the wait immediately.
    return WaitUntil(lock, registry, deadline, [&] { return !registry.windows.empty(); });
}

}  // namespace os
