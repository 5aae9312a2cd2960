// formatStdString: printf-style formatting into a std::string that never throws.
//
// Formatting is type-safe ({fmt}'s printf): std::string, C strings, integers
// of every width and floating point are all accepted. Rules kept from the
// product's formatter:
//  - 8-bit integers print as numbers under d, i, u, o, x and X;
//  - a signed 16-bit value under o, u, x or X prints its 16-bit pattern
//    (0xFFFF for -1), signed 8- and 32-bit values their 32-bit pattern;
//  - surplus arguments are ignored;
//  - any formatting error (too few arguments, a bad conversion) gives
//    "ERROR IN formatStdString: " followed by the format itself.
// Outside text is never a format: pass it as an argument ("%s").
#pragma once

#include <fmt/printf.h>

#include <cstdint>
#include <string>
#include <type_traits>

namespace kv_format_detail {

inline constexpr const char* kFormatErrorPrefix = "ERROR IN formatStdString: ";

// Rewrites the format so that every conversion whose argument is a signed
// 16-bit integer and whose conversion is unsigned (o u x X) carries the 'h'
// length modifier, which makes {fmt} print the 16-bit pattern.
inline std::string AdjustShortConversions(const char* format, const bool* isShort, std::size_t count) {
    std::string out;
    std::size_t arg = 0;
    for (const char* p = format; *p != '\0';) {
        if (*p != '%') {
            out += *p++;
            continue;
        }
        out += *p++;
        if (*p == '%') {
            out += *p++;
            continue;
        }
        while (*p != '\0' && std::char_traits<char>::find("-+ #0", 5, *p) != nullptr) out += *p++;
        if (*p == '*') {
            out += *p++;
            ++arg;
        }
        while (*p >= '0' && *p <= '9') out += *p++;
        if (*p == '.') {
            out += *p++;
            if (*p == '*') {
                out += *p++;
                ++arg;
            }
            while (*p >= '0' && *p <= '9') out += *p++;
        }
        bool hasLength = false;
        while (*p != '\0' && std::char_traits<char>::find("hlLqjzt", 7, *p) != nullptr) {
            out += *p++;
            hasLength = true;
        }
        if (*p == '\0') break;
        const char conversion = *p++;
        if (!hasLength && arg < count && isShort[arg] &&
            (conversion == 'o' || conversion == 'u' || conversion == 'x' || conversion == 'X')) {
            out += 'h';
        }
        out += conversion;
        ++arg;
    }
    return out;
}

}  // namespace kv_format_detail

template <typename... Args>
std::string formatStdString(const char* format, const Args&... args) {
    if (format == nullptr) return std::string(kv_format_detail::kFormatErrorPrefix);
    try {
        if constexpr ((std::is_same_v<Args, int16_t> || ...)) {
            const bool isShort[] = {std::is_same_v<Args, int16_t>...};
            const std::string adjusted = kv_format_detail::AdjustShortConversions(format, isShort, sizeof...(Args));
            return fmt::sprintf(adjusted, args...);
        } else {
            return fmt::sprintf(format, args...);
        }
    } catch (...) {
        return std::string(kv_format_detail::kFormatErrorPrefix) + format;
    }
}

template <typename... Args>
std::string formatStdString(const std::string& format, const Args&... args) {
    return formatStdString(format.c_str(), args...);
}
