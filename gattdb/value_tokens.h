// The tokenising convention of the value parsers: a text is split at any
// character of a delimiter set, runs of delimiters separate, empty tokens do
// not exist. Tokens are views into the text; nothing is written into it.
// Number helpers read only within their token.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace gattdb {

// Colon, comma, space, equals sign, tab, line feed, semicolon, both
// parentheses, both braces and the double quote.
inline constexpr std::string_view kValueDelimiters = ":, =\t\n;(){}\"";

class ValueTokenizer {
public:
    ValueTokenizer(std::string_view text, std::string_view delimiters) : text_(text), delimiters_(delimiters) {}
    // The next token: true and *token set, or false at the end of the text.
    bool Next(std::string_view* token) {
        while (pos_ < text_.size() && IsDelimiter(text_[pos_])) ++pos_;
        if (pos_ >= text_.size()) return false;
        const std::size_t start = pos_;
        while (pos_ < text_.size() && !IsDelimiter(text_[pos_])) ++pos_;
        *token = text_.substr(start, pos_ - start);
        return true;
    }
    // The next token whose first character is a decimal digit.
    bool NextNumber(std::string_view* token) {
        while (Next(token))
            if (IsNumberToken(*token)) return true;
        return false;
    }
    static bool IsNumberToken(std::string_view token) { return !token.empty() && token[0] >= '0' && token[0] <= '9'; }

private:
    bool IsDelimiter(char c) const { return delimiters_.find(c) != std::string_view::npos; }
    std::string_view text_;
    std::string_view delimiters_;
    std::size_t pos_ = 0;
};

// Drops a leading "0x" or "0X": true when it was there.
bool SkipHexPrefix(std::string_view* token);
// Hex octets of a token: its digit count halved (an odd last digit is dropped).
inline std::size_t OctetCount(std::string_view token) { return token.size() / 2; }
// Octet i of a token from hex pair i; i must be below OctetCount(token).
uint8_t HexOctet(std::string_view token, std::size_t i);
// The C library's base-16 / base-10 conversion of the token (it stops at the
// first character that does not belong to the number), truncated to 16 bits.
uint16_t Base16Value(std::string_view token);
uint16_t Base10Value(std::string_view token);

}  // namespace gattdb
