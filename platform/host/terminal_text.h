// Outside text on the host's terminal: shown as ui::ShownText escapes it
// (the log files' escapes), so it can never forge a line of the host's own.
#pragma once

#include <string>
#include <string_view>

#include "platform/ui/shown_text.h"

namespace host {

inline constexpr std::size_t kMaxShownText = ui::kMaxShownText;

inline std::string Shown(std::string_view text) { return ui::ShownText(text); }

}  // namespace host
