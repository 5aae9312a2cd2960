// Shared set-up of the settings-page tests: a fresh settings chain, a
// scripted dialog front, captured log lines, and fake transport-driver
// libraries standing in for zt_serial and zt_usb3 through the page's test
// loader.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/common/common_test.h"
#include "platform/os/library.h"
#include "platform/ui/dialog_front.h"
#include "platform/ui/scripted_front.h"
#include "platform/ui/serial_ports.h"
#include "transport/settings_interface.h"
#include "transport/transport_libraries.h"

namespace transport::testing {

// The fake libraries beside the test program.
inline std::string FakeDriverPath(const std::string& variant) {
    static int anchor = 0;
    return os::ModuleFolderOf(&anchor) + "fake_driver_" + variant + ".so";
}

class SettingsPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        common::test::Reset();
        CSettingsInterface::Release();
        ASSERT_TRUE(Facade()->InitiateSettingsCtrl("bluetooth"));
        front_ = std::make_shared<ui::ScriptedFront>();
        ui::SetDialogFront(front_);
        test::SetTransportLibraryLoader([this](const std::string& name) -> os::Module {
            requested_.push_back(name);
            auto found = drivers_.find(name);
            if (found == drivers_.end()) return nullptr;
            os::Module module = os::LoadLibrary(found->second);
            if (module != nullptr) ++loaded_;
            return module;
        });
    }
    void TearDown() override {
        test::SetTransportLibraryLoader(nullptr);
        ui::SetDialogFront(nullptr);
        ui::SetComPortMap(std::nullopt);
        CSettingsInterface::Release();
    }

    CSettingsInterface* Facade() { return CSettingsInterface::GetInstance(); }
    ui::ScriptedFront& Front() { return *front_; }

    // Stands a fake variant ("more", "plain_names", "none") in for a driver
    // file name ("zt_usb3.dll", "zt_serial.dll").
    void UseDriver(const std::string& fileName, const std::string& variant) {
        drivers_[fileName] = FakeDriverPath(variant);
    }
    // Steers a loaded fake's answers (every load of one file shares them).
    void Configure(const std::string& variant, bool hasMore, const char* defaultSetting, const char* moreAnswer) {
        // Kept loaded for the test, so the state outlives the page's own loads.
        os::Module module = os::LoadLibrary(FakeDriverPath(variant));
        ASSERT_NE(module, nullptr) << os::LastLoadError();
        keep_.push_back(module);
        auto configure = os::GetProc<void (*)(bool, const char*, const char*)>(module, "fake_driver_configure");
        ASSERT_NE(configure, nullptr);
        configure(hasMore, defaultSetting, moreAnswer);
    }
    std::string LastMoreArgument(const std::string& variant) {
        os::Module module = os::LoadLibrary(FakeDriverPath(variant));
        auto last = os::GetProc<const char* (*)()>(module, "fake_driver_last_more_argument");
        std::string text = last != nullptr ? last() : "";
        os::FreeLibrary(module);
        return text;
    }
    int MoreCalls(const std::string& variant) {
        os::Module module = os::LoadLibrary(FakeDriverPath(variant));
        auto calls = os::GetProc<int (*)()>(module, "fake_driver_more_calls");
        int n = calls != nullptr ? calls() : -1;
        os::FreeLibrary(module);
        return n;
    }

    std::shared_ptr<ui::ScriptedFront> front_;
    std::map<std::string, std::string> drivers_;
    std::vector<std::string> requested_;
    int loaded_ = 0;
    std::vector<os::Module> keep_;

public:
    ~SettingsPageTest() override {
        for (os::Module module : keep_) os::FreeLibrary(module);
    }
};

}  // namespace transport::testing
