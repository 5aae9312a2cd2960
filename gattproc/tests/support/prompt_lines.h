// What the prompt object's log lines say about the prompts of a test. The
// lines are written on the caller's thread when a prompt is asked for or
// closed, so a test can check them at once, before the prompt's own thread
// reaches the implicit send.
#pragma once

#include <string>

#include "gattproc/gattproc_log.h"
#include "platform/common/common_test.h"

namespace gptest {

// Entry lines of the prompt category that begin with the head and contain the fragment.
inline int PromptLines(const std::string& head, const std::string& fragment = std::string()) {
    int count = 0;
    for (const common::test::LogLine& line : common::test::LogLines())
        count += line.category == gattproc::logcat::kPrompts && line.level == kvlog::kEntry &&
                         line.text.rfind(head, 0) == 0 &&
                         line.text.find(fragment) != std::string::npos
                     ? 1
                     : 0;
    return count;
}

// Prompts asked for whose text contains the fragment.
inline int PromptsShown(const std::string& fragment = std::string()) {
    return PromptLines("send_message_box_request(", fragment);
}

// Closes of the instance's prompt (close_mmi_msg_box without a text).
inline int PromptCloses() { return PromptLines("close_mmi_msg_box() - caption"); }

}  // namespace gptest
