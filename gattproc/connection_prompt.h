// The operator prompt of a connection or encryption step: shown with style 1
// on the suite's prompt object and closed by the step, at once or, for the
// steps that close it on every path, when the step ends.
#pragma once

#include <string>

#include "gattproc/chci_support.h"
#include "runtime/mmi_interface.h"

namespace gattproc {

class ConnectionPrompt {
public:
    enum Closing { kCloseByCaller, kCloseAtEnd };

    explicit ConnectionPrompt(const std::string& name, Closing closing = kCloseByCaller)
        : mmi_(CmmiInterface::GetInstance(name)), closeAtEnd_(closing == kCloseAtEnd) {}
    ~ConnectionPrompt() {
        if (closeAtEnd_) CloseLogged();
    }
    ConnectionPrompt(const ConnectionPrompt&) = delete;
    ConnectionPrompt& operator=(const ConnectionPrompt&) = delete;

    // A null text shows an empty prompt.
    void Show(const char* text, int style = 1) {
        mmi_->send_message_box_request(text != nullptr ? text : "", static_cast<uint32_t>(style));
    }
    bool Close() { return mmi_->close_mmi_msg_box(); }
    // Closes, writing "close_mmi_msg_box failed." (level 4) when it cannot.
    void CloseLogged() {
        if (!Close()) Log()->AppSetting_WriteVroLog(logcat::kProcedures, kvlog::kError, "close_mmi_msg_box failed.");
    }

private:
    CmmiInterface* mmi_;
    bool closeAtEnd_;
};

}  // namespace gattproc
