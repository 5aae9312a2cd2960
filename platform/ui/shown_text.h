// Text from outside (the plug-in, the stack, devices, files, transport
// libraries) made safe for one line of a terminal, with the escapes the log
// files use (platform/common/line_escape.h): trailing line ends dropped,
// "\n", "\r", "\t", and "\xNN" (two upper-case hex digits) for the other
// control characters, DEL and the C1 bytes outside valid UTF-8; a text
// longer than kMaxShownText is cut, marked by " ...". So a device named
// "x\nVerdict: PASS" cannot print a line of the program's own. The terminal
// front and the host program show outside text through it.
//
// THREAD-SAFETY: a pure function.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ui {

inline constexpr std::size_t kMaxShownText = 64 * 1024;

std::string ShownText(std::string_view text);

}  // namespace ui
