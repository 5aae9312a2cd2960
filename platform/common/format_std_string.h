// formatStdString: printf-style formatting into a std::string that never throws.
//
// Formatting is type-safe ({fmt}'s printf): std::string, C strings, integers
// of every width and floating point are all accepted. Rules the callers'
// format texts rely on:
//  - 8-bit integers print as numbers under d, i, u, o, x and X;
//  - a signed 16-bit value under o, u, x or X prints its 16-bit pattern
//    (0xFFFF for -1), signed 8- and 32-bit values their 32-bit pattern;
//  - under s, a value prints as under its own conversion: integers as
//    numbers (d, or u when unsigned), floating point as g, char as c;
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

// What an argument needs of the format beyond {fmt}'s own printf rules.
enum ArgKind : uint8_t {
    kPlain,        // nothing
    kShortSigned,  // int16_t: 'h' under o u x X; d under s
    kSigned,       // other signed integers: d under s
    kUnsigned,     // unsigned integers: u under s
    kFloating,     // g under s
    kCharacter,    // char: c under s
};

template <typename T>
constexpr ArgKind KindOf() {
    using U = std::remove_cv_t<T>;
    if constexpr (std::is_same_v<U, int16_t>) {
        return kShortSigned;
    } else if constexpr (std::is_same_v<U, char>) {
        return kCharacter;
    } else if constexpr (std::is_same_v<U, bool>) {
        return kPlain;
    } else if constexpr (std::is_integral_v<U>) {
        return std::is_signed_v<U> ? kSigned : kUnsigned;
    } else if constexpr (std::is_floating_point_v<U>) {
        return kFloating;
    } else {
        return kPlain;
    }
}

// Rewrites the conversions whose arguments need it (see ArgKind) into out.
// Returns false, leaving out alone, when the format needs no change.
inline bool AdjustConversions(const char* format, const ArgKind* kinds, std::size_t count, std::string& out) {
    bool changed = false;
    const char* copied = format;  // format text up to here is already in out
    auto edit = [&](const char* at, const char* insert, std::size_t skip) {
        if (!changed) out.reserve(std::char_traits<char>::length(format) + 8);
        changed = true;
        out.append(copied, at);
        out.append(insert);
        copied = at + skip;
    };
    std::size_t arg = 0;
    for (const char* p = format; *p != '\0';) {
        if (*p++ != '%') continue;
        if (*p == '%') {
            ++p;
            continue;
        }
        while (*p != '\0' && std::char_traits<char>::find("-+ #0", 5, *p) != nullptr) ++p;
        if (*p == '*') {
            ++p;
            ++arg;
        }
        while (*p >= '0' && *p <= '9') ++p;
        if (*p == '.') {
            ++p;
            if (*p == '*') {
                ++p;
                ++arg;
            }
            while (*p >= '0' && *p <= '9') ++p;
        }
        bool hasLength = false;
        while (*p != '\0' && std::char_traits<char>::find("hlLqjzt", 7, *p) != nullptr) {
            ++p;
            hasLength = true;
        }
        if (*p == '\0') break;
        const char conversion = *p;
        const ArgKind kind = arg < count ? kinds[arg] : kPlain;
        if (conversion == 's' && !hasLength) {
            switch (kind) {
                case kShortSigned:
                case kSigned: edit(p, "d", 1); break;
                case kUnsigned: edit(p, "u", 1); break;
                case kFloating: edit(p, "g", 1); break;
                case kCharacter: edit(p, "c", 1); break;
                case kPlain: break;
            }
        } else if (kind == kShortSigned && !hasLength &&
                   (conversion == 'o' || conversion == 'u' || conversion == 'x' || conversion == 'X')) {
            edit(p, "h", 0);
        }
        ++p;
        ++arg;
    }
    if (changed) out.append(copied);
    return changed;
}

}  // namespace kv_format_detail

template <typename... Args>
std::string formatStdString(const char* format, const Args&... args) {
    using namespace kv_format_detail;
    if (format == nullptr) return std::string(kFormatErrorPrefix);
    try {
        if constexpr (((KindOf<Args>() != kPlain) || ...)) {
            static constexpr ArgKind kinds[] = {KindOf<Args>()...};
            std::string adjusted;
            if (AdjustConversions(format, kinds, sizeof...(Args), adjusted)) return fmt::sprintf(adjusted, args...);
        }
        return fmt::sprintf(format, args...);
    } catch (...) {
        return std::string(kFormatErrorPrefix) + format;
    }
}

template <typename... Args>
std::string formatStdString(const std::string& format, const Args&... args) {
    return formatStdString(format.c_str(), args...);
}
