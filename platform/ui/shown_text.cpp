#include "platform/ui/shown_text.h"

#include "platform/common/line_escape.h"

namespace ui {

std::string ShownText(std::string_view text) {
    std::size_t end = text.size();
    while (end > 0 && (text[end - 1] == '\n' || text[end - 1] == '\r')) --end;
    const bool cut = end > kMaxShownText;
    if (cut) end = kMaxShownText;
    std::string out;
    out.reserve(end);
    for (std::size_t i = 0; i < end;) {
        const std::size_t kept = line_escape::KeptLength(text.data(), i, end);
        if (kept == 0) {
            line_escape::AppendEscape(out, static_cast<unsigned char>(text[i++]));
        } else {
            out.append(text.data() + i, kept);
            i += kept;
        }
    }
    if (cut) out += " ...";
    return out;
}

}  // namespace ui
