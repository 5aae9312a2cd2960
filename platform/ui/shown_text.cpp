/*
 * Finds the end of the text to show, then escapes it sequence by sequence; AppendSequence returns
 * the index where the next one starts.
 */
#include "platform/ui/shown_text.h"

#include "platform/common/line_escape.h"

namespace ui {

std::string ShownText(std::string_view text) {
    std::size_t end = text.size();
    while (end > 0 && (text[end - 1] == '\n' || text[end - 1] == '\r')) --end;
    // Decided after trimming, so surplus line ends alone do not mark a text as cut.
    const bool cut = end > kMaxShownText;
    if (cut) end = kMaxShownText;
    std::string out;
    out.reserve(end);
    for (std::size_t i = 0; i < end;) i = line_escape::AppendSequence(out, text.data(), i, end);
    if (cut) out += " ...";
    return out;
}

}  // namespace ui
