// The escapes that keep outside text on one line, shared by the log files
// (log_line.cpp) and the terminal (ui::ShownText), so both show a text the
// same way: "\n", "\r", "\t", and "\xNN" (two upper-case hex digits) for the
// other C0 controls, DEL, and the C1 bytes 0x80-0x9F that are not part of a
// valid UTF-8 sequence (a terminal would take a lone 0x9B as a CSI). Valid
// UTF-8 sequences and the other bytes above 0x7F are kept as they are.
//
// Header-only: the host library and the dialog library both use it without
// linking each other.
//
// THREAD-SAFETY: pure functions.
#pragma once

#include <cstddef>
#include <string>

namespace line_escape {

// The length (2 to 4) of the well-formed UTF-8 sequence that starts at
// text[i] and ends before end, or 0 when none starts there.
inline std::size_t Utf8SequenceLength(const char* text, std::size_t i, std::size_t end) {
    const auto at = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
    const unsigned char lead = at(0);
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;   // no overlong forms
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;   // no overlong forms
        if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    } else {
        return 0;
    }
    if (end - i < length) return 0;
    if (at(1) < low || at(1) > high) return 0;
    for (std::size_t k = 2; k < length; ++k) {
        if (at(k) < 0x80 || at(k) > 0xBF) return 0;
    }
    return length;
}

// The number of bytes from text[i] (i < end) written as they are: 1 for a
// plain byte, 2 to 4 for a valid UTF-8 sequence, 0 when text[i] is escaped.
inline std::size_t KeptLength(const char* text, std::size_t i, std::size_t end) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) return 0;
    if (c < 0x80) return 1;
    if (const std::size_t sequence = Utf8SequenceLength(text, i, end); sequence != 0) return sequence;
    return c <= 0x9F ? 0 : 1;
}

// Appends the escape of one byte KeptLength gave 0 for.
inline void AppendEscape(std::string& out, unsigned char c) {
    switch (c) {
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: {
            static constexpr char kHex[] = "0123456789ABCDEF";
            const char hex[4] = {'\\', 'x', kHex[c >> 4], kHex[c & 0xF]};
            out.append(hex, sizeof hex);
        }
    }
}

// Appends the sequence at text[i] (kept whole, or its first byte escaped) and
// returns the index after what it took.
inline std::size_t AppendSequence(std::string& out, const char* text, std::size_t i, std::size_t end) {
    const std::size_t kept = KeptLength(text, i, end);
    if (kept == 0) {
        AppendEscape(out, static_cast<unsigned char>(text[i]));
        return i + 1;
    }
    out.append(text + i, kept);
    return i + kept;
}

}  // namespace line_escape
