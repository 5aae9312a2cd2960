#include "platform/ui/shown_text.h"

namespace ui {

std::string ShownText(std::string_view text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::size_t end = text.size();
    while (end > 0 && (text[end - 1] == '\n' || text[end - 1] == '\r')) --end;
    const bool cut = end > kMaxShownText;
    if (cut) end = kMaxShownText;
    std::string out;
    out.reserve(end);
    for (std::size_t i = 0; i < end; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        switch (c) {
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    out += "\\x";
                    out += kHex[c >> 4];
                    out += kHex[c & 0x0F];
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    if (cut) out += " ...";
    return out;
}

}  // namespace ui
