// The operator prompt of a procedure on the suite's prompt object: shown
// (style 1 unless given), closed by the procedure at once or, for the steps
// that close it on every path, when the step ends.
#pragma once

#include <string>

#include "gattproc/chci_support.h"
#include "runtime/mmi_interface.h"

namespace gattproc {

class OperatorPrompt {
public:
    enum Closing { kCloseByCaller, kCloseAtEnd };

    explicit OperatorPrompt(const std::string& name, Closing closing = kCloseByCaller)
        : mmi_(CmmiInterface::GetInstance(name)), closeAtEnd_(closing == kCloseAtEnd) {}
    ~OperatorPrompt() {
        if (closeAtEnd_) CloseLogged();
    }
    OperatorPrompt(const OperatorPrompt&) = delete;
    OperatorPrompt& operator=(const OperatorPrompt&) = delete;

    // A null text shows an empty prompt.
    void Show(const char* text, int style = 1) {
        mmi_->send_message_box_request(text != nullptr ? text : "", static_cast<uint32_t>(style));
    }
    bool Close() { return mmi_->close_mmi_msg_box(); }
    // Closes, writing "close_mmi_msg_box failed." (level 4, in the category
    // given) when it cannot.
    void CloseLogged(int category = logcat::kProcedures) {
        if (!Close()) Log()->AppSetting_WriteVroLog(category, kvlog::kError, "%s", "close_mmi_msg_box failed.");
    }

private:
    CmmiInterface* mmi_;
    bool closeAtEnd_;
};

}  // namespace gattproc
