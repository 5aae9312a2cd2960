/*
 * Checks the objects that keep settings by name, from the Bluetooth store up to the facade that
 * callers use. InitiateSettingsCtrl must come first: it makes the store, and until then the facade
 * refuses, throws or reports a cancelled dialog. Afterwards the facade passes reads and writes to
 * the store, where the first read of an unknown name also stores the default of the requested
 * kind. The facade is a process-wide instance, so the fixture releases it around each test.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/common/common_exceptions.h"
#include "platform/common/common_test.h"
#include "platform/common/log_handler.h"
#include "transport/bluetooth_settings.h"
#include "transport/setting_kinds.h"
#include "transport/settings_ctrl.h"
#include "transport/settings_interface.h"

namespace {

// Starts and ends each test without a settings object, and with the captured log reset, so the
// exact log lists below hold whatever ran before.
class SettingsObjectsTest : public ::testing::Test {
protected:
    void SetUp() override {
        CSettingsInterface::Release();
        common::test::Reset();
    }
    void TearDown() override { CSettingsInterface::Release(); }
    CSettingsInterface* Facade() { return CSettingsInterface::GetInstance(); }
};

// A read of an unknown name has a side effect: it stores the default of the given kind. The second
// read asks for "TCI" yet must get the first answer, which proves that the stored value is used.
TEST_F(SettingsObjectsTest, BluetoothSettingsGiveEveryKindItsDefaultAndStoreIt) {
    ETSSettings::CBluetoothSettings settings;
    for (const transport::SettingKindRow& row : transport::kSettingKinds) {
        SCOPED_TRACE(row.name);
        // A separate name for each row, as a shared one would keep returning the first row's
        // default.
        std::string name = std::string("n-") + row.name;
        EXPECT_EQ(settings.GetSetting(name, row.name), row.defaultSetting);
        EXPECT_EQ(settings.GetSetting(name, "TCI"), row.defaultSetting);  // now stored
    }
}

// Constructing the object is enough to log both lines; no other call is made.
TEST_F(SettingsObjectsTest, BluetoothSettingsLogTheirDefaults) {
    ETSSettings::CBluetoothSettings settings;
    EXPECT_EQ(common::test::LogTexts(kvlog::kStartup),
              (std::vector<std::string>{"Running CBluetoothSettings::setDefaultSettings()",
                                        "Completed CBluetoothSettings::setDefaultSettings()"}));
    EXPECT_TRUE(common::test::HasLogLine(35, 8, "Running CBluetoothSettings::setDefaultSettings()"));
}

// A later write replaces the earlier one. Once a name is stored the kind is ignored, so even the
// empty kind in the last read is accepted.
TEST_F(SettingsObjectsTest, BluetoothSettingsStoreReplaceAndInitiate) {
    ETSSettings::CBluetoothSettings settings;
    EXPECT_TRUE(settings.Initiate("/any/project"));
    EXPECT_TRUE(settings.SetSetting("LM_A", "CSRUSB_CSR1_"));
    EXPECT_EQ(settings.GetSetting("LM_A", "MHW"), "CSRUSB_CSR1_");
    EXPECT_TRUE(settings.SetSetting("LM_A", "ETPL_COM2_"));
    EXPECT_EQ(settings.GetSetting("LM_A", ""), "ETPL_COM2_");
}

// The kind is looked up only for a name that is not stored yet, and must match exactly. A refused
// read stores nothing: after three failures "NEW" still takes the raw-socket default. The file and
// line carried by the exception are part of what is checked, so moving the throw changes the
// expected number.
TEST_F(SettingsObjectsTest, BluetoothSettingsRefuseUnknownKindsOfNewNames) {
    ETSSettings::CBluetoothSettings settings;
    for (const char* kind : {"", "ts", "PAN_RAWSOCKETS"}) {
        SCOPED_TRACE(kind);
        try {
            settings.GetSetting("NEW", kind);
            ADD_FAILURE() << "no exception";
        } catch (const CBadArgumentException& e) {
            EXPECT_EQ(e.File(), "BluetoothSettings");
            EXPECT_EQ(e.Line(), 141);
        }
    }
    // A raw-socket default stored once answers a later ask of another kind.
    EXPECT_EQ(settings.GetSetting("NEW", "PAN_RAWSOCKET"), "RAWSOCKET_127.0.0.1_5000_");
    EXPECT_EQ(settings.GetSetting("NEW", "MHW"), "RAWSOCKET_127.0.0.1_5000_");
}

// A refused write returns false, logs the checker's reason and leaves the name unset, so the read
// that follows falls back to the TS default.
TEST_F(SettingsObjectsTest, BluetoothSettingsRefuseMalformedSettings) {
    ETSSettings::CBluetoothSettings settings;
    EXPECT_FALSE(settings.SetSetting("LM_A", "SNIFFER_1_"));
    EXPECT_TRUE(common::test::HasLogLine(
        kvlog::kStartup, kvlog::kError,
        "CBluetoothSettings: setting \"SNIFFER_1_\" for \"LM_A\" refused: the prefix \"SNIFFER\" names no kind of "
        "transport"));
    EXPECT_EQ(settings.GetSetting("LM_A", "TS"), "VROUSB_CSR0_");
}

// Each call has its own way to report that the store is absent: the writers return false,
// OnSettings returns 2 as for a cancel and logs an error, and GetSetting, which has no spare
// return value, throws.
TEST_F(SettingsObjectsTest, FacadeWithoutSettingsObject) {
    EXPECT_FALSE(Facade()->Initiate("/p"));
    EXPECT_FALSE(Facade()->SetSetting("LM_A", "VROUSB_CSR0_"));
    try {
        Facade()->GetSetting("LM_A", "TS");
        ADD_FAILURE() << "no exception";
    } catch (const CNullPointerException& e) {
        EXPECT_EQ(e.File(), "SettingsInterface");
        EXPECT_EQ(e.Line(), 84);
    }
    EXPECT_EQ(Facade()->OnSettings(nullptr, nullptr), 2);
    EXPECT_TRUE(common::test::HasLogLine(kvlog::kStartup, kvlog::kError,
                                         "CSettingsInterface::OnSettings() called without a settings object"));
    EXPECT_EQ(ETSSettings::CSettingsCtrl::GetInstance()->GetSettings(), nullptr);
}

// The technology name is case-sensitive. A wrong one is logged and leaves the facade without a
// store, and a later correct call still succeeds.
TEST_F(SettingsObjectsTest, OnlyTheExactTechnologyMakesASettingsObject) {
    EXPECT_FALSE(Facade()->InitiateSettingsCtrl("Bluetooth"));
    EXPECT_EQ(common::test::LogTexts(kvlog::kStartup),
              (std::vector<std::string>{"running CSettingsInterface::InitiateSettingsCtrl(Bluetooth)",
                                        "running CSettingsCtrl::InitSettingsCtrl(Bluetooth)",
                                        "techname != bluetooth"}));
    EXPECT_THROW(Facade()->GetSetting("LM_A", "TS"), CNullPointerException);

    // Drops the lines of the failed attempt so that the next list can be compared as a whole.
    common::test::ClearCaptured();
    EXPECT_TRUE(Facade()->InitiateSettingsCtrl("bluetooth"));
    EXPECT_EQ(common::test::LogTexts(kvlog::kStartup),
              (std::vector<std::string>{"running CSettingsInterface::InitiateSettingsCtrl(bluetooth)",
                                        "running CSettingsCtrl::InitSettingsCtrl(bluetooth)",
                                        "techname == bluetooth",
                                        "Running CBluetoothSettings::setDefaultSettings()",
                                        "Completed CBluetoothSettings::setDefaultSettings()"}));
    for (const common::test::LogLine& line : common::test::LogLines()) EXPECT_EQ(line.level, kvlog::kDetail);
    EXPECT_NE(ETSSettings::CSettingsCtrl::GetInstance()->GetSettings(), nullptr);
}

TEST_F(SettingsObjectsTest, FacadeForwardsToTheSettingsObject) {
    ASSERT_TRUE(Facade()->InitiateSettingsCtrl("bluetooth"));
    EXPECT_TRUE(Facade()->Initiate("/p"));
    EXPECT_EQ(Facade()->GetSetting("PAN_LAN", "PAN_RAWSOCKET"), "RAWSOCKET_127.0.0.1_5000_");
    EXPECT_TRUE(Facade()->SetSetting("LM_A", "CSRUSB_BTWUSB-0_"));
    const std::string& answer = Facade()->GetSetting("LM_A", "TS");  // the answer outlives the call
    EXPECT_EQ(answer, "CSRUSB_BTWUSB-0_");
    // The store's exception passes through the facade unchanged, still naming "BluetoothSettings"
    // as its file.
    try {
        Facade()->GetSetting("OTHER", "");
        ADD_FAILURE() << "no exception";
    } catch (const CBadArgumentException& e) {
        EXPECT_EQ(e.File(), "BluetoothSettings");
        EXPECT_EQ(e.Line(), 141);
    }
}

// A second initiation builds a new store and does not keep the old one, so the written value is
// gone and the TS default comes back.
TEST_F(SettingsObjectsTest, AnotherInitiationReplacesTheSettingsObject) {
    ASSERT_TRUE(Facade()->InitiateSettingsCtrl("bluetooth"));
    EXPECT_TRUE(Facade()->SetSetting("LM_A", "CSRUSB_CSR4_"));
    ASSERT_TRUE(Facade()->InitiateSettingsCtrl("bluetooth"));
    EXPECT_EQ(Facade()->GetSetting("LM_A", "TS"), "VROUSB_CSR0_");
}

// After Release the next GetInstance gives a facade with no store, and values written earlier do
// not return after a new initiation. The instance is fetched again each time, because a pointer
// taken before Release no longer stands for the current one.
TEST_F(SettingsObjectsTest, ReleaseForgetsTheChainAndItsSettings) {
    CSettingsInterface* first = Facade();
    ASSERT_TRUE(first->InitiateSettingsCtrl("bluetooth"));
    EXPECT_TRUE(first->SetSetting("LM_A", "CSRUSB_CSR4_"));
    CSettingsInterface::Release();
    EXPECT_THROW(Facade()->GetSetting("LM_A", "TS"), CNullPointerException);
    EXPECT_FALSE(Facade()->SetSetting("LM_A", "CSRUSB_CSR4_"));
    ASSERT_TRUE(Facade()->InitiateSettingsCtrl("bluetooth"));
    EXPECT_EQ(Facade()->GetSetting("LM_A", "TS"), "VROUSB_CSR0_");
}

TEST_F(SettingsObjectsTest, CancelledDialogReturnsTwoAndStoresNothing) {
    // No front configured: the dialog is cancelled at once.
    ASSERT_TRUE(Facade()->InitiateSettingsCtrl("bluetooth"));
    // A value different from the TS default, so the last read can tell an untouched store from one
    // that was reset.
    EXPECT_TRUE(Facade()->SetSetting("LM_A", "CSRUSB_CSR2_"));
    EXPECT_EQ(Facade()->OnSettings(nullptr, nullptr), 2);
    EXPECT_EQ(Facade()->GetSetting("LM_A", "TS"), "CSRUSB_CSR2_");
}

}  // namespace
