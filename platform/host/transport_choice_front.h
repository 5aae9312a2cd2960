// TransportChoiceFront: the host's settings dialog front. It runs every
// dialog through another front (the terminal front) and, when a sheet ends
// with OK, takes the transport the user chose on the "Test System" page: the
// page stores its transport's setting text for the plug-in, which the host
// cannot read back, so the front asks the transport library the page listed
// for the same text (its default setting; neither driver offers a "More..."
// refinement).
//
// Ownership: holds the inner front for its own lifetime.
// THREAD-SAFETY: one dialog at a time, on the thread that shows it.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/dialog_front.h"

namespace host {

class TransportChoiceFront : public ui::DialogFront {
public:
    explicit TransportChoiceFront(std::shared_ptr<ui::DialogFront> inner) : inner_(std::move(inner)) {}

    int RunSheet(ui::PropertySheet& sheet) override;
    bool RunCommConfig(const std::string& port, ui::Dcb& dcb) override { return inner_->RunCommConfig(port, dcb); }
    bool RunFileDialog(const ui::FileDialogRequest& request, std::string& path) override {
        return inner_->RunFileDialog(request, path);
    }

    // The setting of the transport chosen when the last sheet ended with OK;
    // nullopt when no transport was chosen (or its library gave no setting).
    const std::optional<std::string>& chosenSetting() const { return chosen_; }
    // The display text the page showed for it ("" when none).
    const std::string& chosenTransport() const { return transport_; }

private:
    std::shared_ptr<ui::DialogFront> inner_;
    std::optional<std::string> chosen_;
    std::string transport_;
};

// The default setting of the page's transport with that display text, from
// its library (loaded by the table's fixed file name); nullopt when none.
std::optional<std::string> DefaultSettingOfTransport(const std::string& displayText);

}  // namespace host
