// Message boxes go to a replaceable sink. The default sink is headless: it
// writes the caption and text to standard error and answers the default
// button of the style, so nothing ever blocks unattended.
//
// THREAD-SAFETY: all functions may be called from any thread; the sink is
// called without the library's lock held.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace os {

// Styles.
inline constexpr uint32_t kMbOk = 0x0;
inline constexpr uint32_t kMbOkCancel = 0x1;
inline constexpr uint32_t kMbAbortRetryIgnore = 0x2;
inline constexpr uint32_t kMbYesNoCancel = 0x3;
inline constexpr uint32_t kMbYesNo = 0x4;
inline constexpr uint32_t kMbRetryCancel = 0x5;
inline constexpr uint32_t kMbTypeMask = 0xF;
inline constexpr uint32_t kMbIconStop = 0x10;
inline constexpr uint32_t kMbIconQuestion = 0x20;
inline constexpr uint32_t kMbIconExclamation = 0x30;
inline constexpr uint32_t kMbIconInformation = 0x40;
inline constexpr uint32_t kMbDefButton2 = 0x100;
inline constexpr uint32_t kMbDefButton3 = 0x200;
inline constexpr uint32_t kMbSystemModal = 0x1000;
inline constexpr uint32_t kMbTaskModal = 0x2000;
inline constexpr uint32_t kMbSetForeground = 0x10000;

// Button ids.
inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;
inline constexpr int kIdAbort = 3;
inline constexpr int kIdRetry = 4;
inline constexpr int kIdIgnore = 5;
inline constexpr int kIdYes = 6;
inline constexpr int kIdNo = 7;

using MessageBoxSink = std::function<int(const std::string& text, const std::string& caption, uint32_t style)>;

// Shows a box through the sink; returns the pressed button id.
int MessageBox(const std::string& text, const std::string& caption, uint32_t style);
// Installs a sink and returns the previous one; a null sink restores the default.
MessageBoxSink SetMessageBoxSink(MessageBoxSink sink);
// The button ids a style offers, in order, and the one its default-button bits choose.
int DefaultButton(uint32_t style);
std::vector<int> StyleButtons(uint32_t style);

}  // namespace os
