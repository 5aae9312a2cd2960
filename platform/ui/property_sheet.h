// PropertySheet: a modal sheet of pages, run by the current dialog front.
//
// DoModal activates the first page (creating its window and running its
// OnInitDialog), hands the sheet to the front (ui::CurrentDialogFront), and
// destroys every page window when the front ends the sheet. The User*
// operations are what a front does for the user: each checks the control the
// way a real dialog would (it exists on the active page, is enabled, the item
// exists), changes it, and then sends the page the notification a real dialog
// sends. A refused action changes nothing and says why.
//
// Ownership: pages are not owned; they must outlive DoModal (not the sheet).
// THREAD-SAFETY: none; a sheet runs on the thread that calls DoModal.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/property_page.h"

namespace ui {

// Sheet flags.
inline constexpr uint32_t kPshNoApplyNow = 0x0080;
inline constexpr uint32_t kPshHasHelp = 0x0200;

class PropertySheet {
public:
    PropertySheet(std::string caption, uint32_t flags);
    ~PropertySheet();
    PropertySheet(const PropertySheet&) = delete;
    PropertySheet& operator=(const PropertySheet&) = delete;

    const std::string& caption() const { return caption_; }
    uint32_t flags() const { return flags_; }
    bool HasApplyButton() const { return (flags_ & kPshNoApplyNow) == 0; }
    bool HasHelpButton() const { return (flags_ & kPshHasHelp) != 0; }

    // A null page is ignored.
    void AddPage(PropertyPage* page);
    std::size_t PageCount() const { return pages_.size(); }
    PropertyPage& Page(std::size_t index) const { return *pages_.at(index); }
    std::size_t ActivePage() const { return active_; }
    PropertyPage* Active() const;

    // os::kIdOk or os::kIdCancel (also for a sheet without pages, or while
    // this sheet already runs).
    int DoModal();
    bool running() const { return running_; }

    // User actions on the active page; false (and *why) when refused. Item
    // indexes count from 0; a refusal names an item counting from 1, as the
    // fronts show items to the user.
    bool UserActivatePage(std::size_t index, std::string* why = nullptr);
    bool UserActivatePage(const std::string& caption, std::string* why = nullptr);
    bool UserSelect(int id, int index, std::string* why = nullptr);
    bool UserSelectText(int id, const std::string& text, std::string* why = nullptr);
    bool UserClick(int id, std::string* why = nullptr);
    bool UserSetText(int id, const std::string& text, std::string* why = nullptr);
    bool UserRightClick(std::string* why = nullptr);

private:
    Control* Target(int id, std::string* why);

    std::string caption_;
    uint32_t flags_;
    std::vector<PropertyPage*> pages_;
    std::size_t active_ = 0;
    bool running_ = false;
};

}  // namespace ui
