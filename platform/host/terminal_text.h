// Text from outside (the plug-in, the stack, devices, files) made safe for
// one line of the terminal, with the escapes the log files use: trailing
// line ends dropped, "\n", "\r", "\t", and "\xNN" (two upper-case hex
// digits) for the other control characters and DEL; a text longer than
// kMaxShownText is cut, marked by " ...". So a device named
// "x\nVerdict: PASS" cannot print a line of the host's own.
//
// THREAD-SAFETY: a pure function.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace host {

inline constexpr std::size_t kMaxShownText = 64 * 1024;

std::string Shown(std::string_view text);

}  // namespace host
