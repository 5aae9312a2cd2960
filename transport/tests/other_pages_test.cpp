/*
 * Runs the dial-up, audio/video and raw-socket settings pages without a screen, and checks the
 * serial port list on its own. A test queues clicks, selections and dialog answers on the scripted
 * front, then RunPage shows the page and plays them, and the results are read from the page, the
 * front and the settings facade. The script must therefore be complete before RunPage is called.
 * Closing a sheet with Ok only leaves the edited setting in the page; the tests call Apply
 * themselves to see what gets stored.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

#include "platform/common/common_exceptions.h"
#include "platform/common/common_test.h"
#include "platform/common/log_handler.h"
#include "platform/os/message_box.h"
#include "platform/ui/property_sheet.h"
#include "platform/ui/serial_ports.h"
#include "transport/av_ui_settings_page.h"
#include "transport/dun_settings_page.h"
#include "transport/raw_socket_settings_page.h"
#include "transport/serial_enum.h"
#include "transport/settings_ids.h"
#include "transport/tests/settings_fixture.h"

namespace transport::testing {
namespace {

using namespace settings_ids;

// The sheet lives only for this call and borrows the page, which the caller still owns and can
// question afterwards. DoModal comes back once the queued Ok or Cancel closes the sheet, so each
// script has to end with one of them.
int RunPage(ui::PropertyPage& page) {
    ui::PropertySheet sheet("Settings", ui::kPshNoApplyNow);
    sheet.AddPage(&page);
    return sheet.DoModal();
}

// Looks into the front's record of the last sheet, since the sheet itself is gone by then. It
// shows the final state only; anything in between needs an Inspect step in the script. The id must
// exist on the page, as the result of Find is dereferenced unchecked.
const ui::Control& Shown(const ui::ScriptedFront& front, int id) {
    return *front.lastSheet()->pages.at(0).Find(id);
}

// ---- serial enumeration --------------------------------------------------------

TEST(SerialEnum, NumbersAreSortedWithDuplicatesKept) {
    // Nine names give six numbers. The order is numeric, with 10 after 3, and COM2 counts twice.
    // No 4 appears, so the lower-case "com4" is left out.
    CSerialEnum ports({"COM10", "COM2", "COM", "COMX", "LPT1", "COM3", "COM2", "com4", "COM1a"});
    std::vector<unsigned> numbers;
    for (int i = 0; i < ports.GetCount(); ++i) numbers.push_back(ports.GetPortNumber(i));
    EXPECT_EQ(numbers, (std::vector<unsigned>{0, 1, 2, 2, 3, 10}));
}

TEST(SerialEnum, IndexOutsideTheListThrows) {
    CSerialEnum ports({"COM1"});
    // With one port the only valid index is 0. The values cover a negative index, the first one
    // past the end, and one far beyond it.
    for (int index : {-1, 1, 100}) {
        SCOPED_TRACE(index);
        try {
            ports.GetPortNumber(index);
            // Reached only if the call returns, which would otherwise let the test pass without
            // checking anything.
            ADD_FAILURE() << "no exception";
        } catch (const CBadArgumentException& e) {
            EXPECT_EQ(e.File(), "SerialEnum");
            EXPECT_EQ(e.Line(), 62);
        }
    }
}

TEST(SerialEnum, EnumeratesTheTemporaryPortMap) {
    // Only the two character devices count as ports: /dev/kv-absent does not exist and /etc/passwd
    // is a regular file.
    ui::SetComPortMap("COM12=/dev/null;COM3=/dev/zero;COM4=/dev/kv-absent;COM5=/etc/passwd");
    CSerialEnum ports;
    // The list is taken when the object is constructed, so the map can be reset before the checks,
    // and a failing assertion can't leave it in place for other tests.
    ui::SetComPortMap(std::nullopt);
    ASSERT_EQ(ports.GetCount(), 2);
    EXPECT_EQ(ports.GetPortNumber(0), 3u);
    EXPECT_EQ(ports.GetPortNumber(1), 12u);
}

// ---- dial-up page --------------------------------------------------------------

class DunPageTest : public SettingsPageTest {
protected:
    void SetUp() override {
        SettingsPageTest::SetUp();
        // The gap between the ports keeps list index and port number apart: COM3 is at index 1.
        ui::SetComPortMap("COM1=/dev/null;COM3=/dev/zero");
    }
};

TEST_F(DunPageTest, ShowsTheNamedSettingOnItsPort) {
    // The fields after the port are baud rate, data bits, stop bits, parity and flow control. Stop
    // bits are written as "20" for two.
    ASSERT_TRUE(Facade()->SetSetting("DUN", "MODEM_COM3_9600_7_20_EVEN_XON/XOFF_"));
    CDunSettingsPage page({"DUN"});
    EXPECT_EQ(page.templateId(), 107);
    EXPECT_EQ(page.caption(), "Dial-up Network");
    Front().Cancel();
    RunPage(page);
    EXPECT_EQ(Shown(Front(), kDunPortList).items, (std::vector<std::string>{"COM1", "COM3"}));
    EXPECT_EQ(Shown(Front(), kDunPortList).selection, 1);
    EXPECT_EQ(Shown(Front(), kDunSettingsList).selection, 0);
    EXPECT_TRUE(Shown(Front(), kDunPropertiesButton).enabled);
    SerialParameters expected;
    expected.baudRate = 9600;
    // Data bits are held as a flag, not a count: seven bits are 4 here, and five bits are 1 in the
    // port dialog test below.
    expected.dataBitsFlag = 4;
    expected.stopBitsCode = 2;
    expected.parityCode = 2;
    // XON/XOFF means software flow control in both directions with the CTS and RTS lines unused,
    // so these two are 0 and the next two are 1.
    expected.ctsOutputFlow = 0;
    expected.rtsControl = 0;
    expected.xonXoffOutput = 1;
    expected.xonXoffInput = 1;
    EXPECT_EQ(page.parameters(), expected);
    EXPECT_FALSE(page.changed());
}

TEST_F(DunPageTest, ANameNotStoredReadsTheModemDefault) {
    CDunSettingsPage page({"NEW"});
    Front().Cancel();
    RunPage(page);
    EXPECT_EQ(Shown(Front(), kDunPortList).selection, 0);  // COM1
    // The modem default, 57600 baud with 8 data bits, 1 stop bit, no parity and hardware flow
    // control, equals a default-constructed SerialParameters.
    EXPECT_EQ(page.parameters(), SerialParameters{});
    // Asked for as "TS", the name still gives the modem text, so showing the page has already
    // created the entry.
    EXPECT_EQ(Facade()->GetSetting("NEW", "TS"), "MODEM_COM1_57600_8_1_NONE_HARDWARE_");
}

TEST_F(DunPageTest, WithoutNamesThereIsNothingToEdit) {
    CDunSettingsPage page;
    // The button is disabled, so the front refuses the click and records it. No port dialog may
    // open.
    Front().Click(kDunPropertiesButton).Cancel();
    RunPage(page);
    EXPECT_FALSE(Shown(Front(), kDunPortList).enabled);
    EXPECT_FALSE(Shown(Front(), kDunPropertiesButton).enabled);
    EXPECT_EQ(Front().refusals().size(), 1u);
    EXPECT_TRUE(Front().commConfigPorts().empty());
}

TEST_F(DunPageTest, PortChoiceBuildsTheSettingAndApplyStoresIt) {
    ASSERT_TRUE(Facade()->SetSetting("DUN", "MODEM_COM3_9600_7_20_EVEN_XON/XOFF_"));
    CDunSettingsPage page({"DUN"});
    Front().Select(kDunPortList, "COM1").Ok();
    RunPage(page);
    EXPECT_TRUE(page.changed());
    // Only the port field is replaced; the other fields keep their stored values.
    EXPECT_EQ(page.settingsByName().at("DUN"), "MODEM_COM1_9600_7_20_EVEN_XON/XOFF_");
    // Ok alone has stored nothing: the facade still holds COM3 until Apply is called.
    EXPECT_EQ(Facade()->GetSetting("DUN", "MODEM"), "MODEM_COM3_9600_7_20_EVEN_XON/XOFF_");
    EXPECT_TRUE(page.Apply());
    EXPECT_FALSE(page.changed());
    EXPECT_EQ(Facade()->GetSetting("DUN", "MODEM"), "MODEM_COM1_9600_7_20_EVEN_XON/XOFF_");
}

TEST_F(DunPageTest, PortDialogSeesDataBitsAsACountAndGivesBackFlags) {
    ASSERT_TRUE(Facade()->SetSetting("DUN", "MODEM_COM3_9600_7_20_EVEN_XON/XOFF_"));
    CDunSettingsPage page({"DUN"});
    ui::Dcb seen;
    // The callback stands in for the user in the port dialog. It copies the values before editing
    // them, so the checks can tell what the page passed in from what it got back. Returning true
    // accepts the edits.
    Front().AnswerCommConfig([&](const std::string&, ui::Dcb& dcb) {
        seen = dcb;
        dcb.byteSize = 5;
        dcb.baudRate = 19200;
        dcb.outX = false;
        return true;
    });
    Front().Click(kDunPropertiesButton).Ok();
    RunPage(page);
    EXPECT_EQ(Front().commConfigPorts(), (std::vector<std::string>{"COM3"}));
    EXPECT_EQ(seen.byteSize, 7);  // seven data bits, not the flag 4
    EXPECT_EQ(seen.baudRate, 9600u);
    EXPECT_EQ(seen.parity, ui::kParityEven);
    EXPECT_EQ(seen.stopBits, ui::kTwoStopBits);
    EXPECT_TRUE(seen.outX && seen.inX);
    EXPECT_FALSE(seen.outxCtsFlow);
    EXPECT_EQ(page.parameters().dataBitsFlag, 1);
    // One XON/XOFF direction alone is no flow control.
    EXPECT_EQ(page.settingsByName().at("DUN"), "MODEM_COM3_19200_5_20_EVEN_NONE_");
}

// Each value is judged by itself. 14400 baud and 4 data bits can't be written in a setting, so
// 57600 and 8 stay, while odd parity is taken over. CTS off and RTS disabled turn HARDWARE into
// NONE.
TEST_F(DunPageTest, PortValuesWithoutATextKeepThePreviousOne) {
    CDunSettingsPage page({"DUN"});
    Front().AnswerCommConfig([](const std::string&, ui::Dcb& dcb) {
        dcb.baudRate = 14400;
        dcb.byteSize = 4;
        dcb.parity = ui::kParityOdd;
        dcb.rtsControl = ui::kRtsControlDisable;
        dcb.outxCtsFlow = false;
        return true;
    });
    Front().Click(kDunPropertiesButton).Ok();
    RunPage(page);
    EXPECT_EQ(page.settingsByName().at("DUN"), "MODEM_COM1_57600_8_1_ODD_NONE_");
    EXPECT_TRUE(common::test::HasLogLine(kvlog::kStartup, kvlog::kError,
                                         "CDunSettingsPage: baud rate 14400 has no setting text; kept the previous one"));
    EXPECT_TRUE(common::test::HasLogLine(kvlog::kStartup, kvlog::kError,
                                         "CDunSettingsPage: data bits 4 has no setting text; kept the previous one"));
}

TEST_F(DunPageTest, CancelledOrUnchangedPortDialogChangesNothing) {
    CDunSettingsPage page({"DUN"});
    // Answers are used in the order they are queued: the first click gets edits that are then
    // cancelled, the second an acceptance without edits. Neither may mark the page as changed.
    Front().AnswerCommConfig([](const std::string&, ui::Dcb& dcb) {
        dcb.baudRate = 2400;
        return false;
    });
    Front().AnswerCommConfig([](const std::string&, ui::Dcb&) { return true; });
    Front().Click(kDunPropertiesButton).Click(kDunPropertiesButton).Ok();
    RunPage(page);
    EXPECT_EQ(Front().commConfigPorts().size(), 2u);
    EXPECT_FALSE(page.changed());
    EXPECT_TRUE(page.settingsByName().empty());
}

TEST_F(DunPageTest, ClearingTheNameSelectionDisablesThePortControls) {
    CDunSettingsPage page({"DUN", "OTHER"});
    // Stored after the page was constructed and still shown below, so the page must read settings
    // later than its constructor.
    ASSERT_TRUE(Facade()->SetSetting("OTHER", "MODEM_COM3_2400_8_1_NONE_NONE_"));
    Front()
        .SelectIndex(kDunSettingsList, -1)
        .Inspect([&](const ui::PropertySheet&) {
            EXPECT_FALSE(page.IsWindowEnabled(kDunPortList));
            EXPECT_FALSE(page.IsWindowEnabled(kDunPropertiesButton));
        })
        .SelectIndex(kDunSettingsList, 1)
        .Cancel();
    RunPage(page);
    EXPECT_TRUE(Front().refusals().empty());
    EXPECT_TRUE(Shown(Front(), kDunPortList).enabled);
    EXPECT_EQ(Shown(Front(), kDunPortList).text, "COM3");
    EXPECT_EQ(page.parameters().baudRate, 2400);
}

// ---- audio/video page --------------------------------------------------------

TEST_F(SettingsPageTest, AudioVideoPageBuildsSocketAndLibrarySettings) {
    CAvUISettingsPage page;
    EXPECT_EQ(page.templateId(), 110);
    // The file dialog should open in the working folder, which differs from run to run and is
    // therefore asked for here.
    char cwd[PATH_MAX];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    Front().AnswerFileDialog(std::string("/opt/user transport.dll"));
    Front()
        .Click(kAvSocketRadio)
        .SetText(kAvAddress, "10.0.0.2")
        .SetText(kAvPort, "5001")
        .Inspect([&](const ui::PropertySheet&) {
            EXPECT_EQ(page.setting(), "SOCKET_10.0.0.2_5001_");
            EXPECT_TRUE(page.IsWindowEnabled(kAvPort));
            EXPECT_FALSE(page.IsWindowEnabled(kAvLibraryName));
            EXPECT_FALSE(page.IsWindowEnabled(kAvBrowse));
        })
        .SetText(kAvLibraryName, "refused while disabled")
        .Click(kAvLibraryRadio)
        .SetText(kAvLibraryName, "mine")
        .Click(kAvBrowse)
        .Click(kAvLibraryRadio)  // clicking the checked one keeps it checked
        .Ok();
    RunPage(page);
    EXPECT_EQ(Front().refusals().size(), 1u);
    // The typed name comes first, then "_anu_", then the chosen path, taken over with its space.
    EXPECT_EQ(page.setting(), "USERDEFINED_mine_anu_/opt/user transport.dll");
    EXPECT_TRUE(Shown(Front(), kAvLibraryRadio).checked);
    EXPECT_FALSE(Shown(Front(), kAvSocketRadio).checked);
    EXPECT_FALSE(Shown(Front(), kAvAddress).enabled);
    ASSERT_EQ(Front().fileDialogs().size(), 1u);
    EXPECT_EQ(Front().fileDialogs()[0].title, "Choose User Defined Dll");
    EXPECT_EQ(Front().fileDialogs()[0].filter, "Dynamic Linked Library (*.dll)|*.dll|");
    EXPECT_EQ(Front().fileDialogs()[0].initialFolder, cwd);
    // Apply stores nothing.
    EXPECT_TRUE(page.Apply());
    EXPECT_THROW(Facade()->GetSetting("AV", ""), CBadArgumentException);
}

// ---- raw-socket page ----------------------------------------------------------

TEST_F(SettingsPageTest, RawSocketPageShowsAndStoresPanLan) {
    CRawSocketSettingsPage page;
    EXPECT_EQ(page.templateId(), 111);
    Front()
        .Inspect([&](const ui::PropertySheet&) {
            // Filling the edit fields with the stored values must not count as a change by the
            // user.
            EXPECT_EQ(page.GetWindowText(kRawSocketAddress), "127.0.0.1");
            EXPECT_EQ(page.GetWindowText(kRawSocketPort), "5000");
            EXPECT_FALSE(page.changed());
        })
        .SetText(kRawSocketPort, "5001")
        .SetText(kRawSocketAddress, "192.168.1.9")
        .Ok();
    RunPage(page);
    EXPECT_TRUE(page.changed());
    EXPECT_EQ(page.setting(), "RAWSOCKET_192.168.1.9_5001_");
    EXPECT_TRUE(page.Apply());
    EXPECT_FALSE(page.changed());
    // The stored text comes back whatever kind is passed along, here "MHW", because the entry
    // already exists.
    EXPECT_EQ(Facade()->GetSetting("PAN_LAN", "MHW"), "RAWSOCKET_192.168.1.9_5001_");
}

TEST_F(SettingsPageTest, RawSocketPageApplyWithoutChangeOrWithABadPort) {
    {
        CRawSocketSettingsPage page;
        Front().Ok();
        RunPage(page);
        // With nothing edited, Apply still has to report success, or the sheet would treat an
        // untouched page as failed.
        EXPECT_TRUE(page.Apply());
    }
    CRawSocketSettingsPage page;
    // Closing with Ok accepts the text as typed. The port is checked only when Apply hands the
    // setting over, which is why the refusal shows in its result and in the log.
    Front().SetText(kRawSocketPort, "50x").Ok();
    RunPage(page);
    EXPECT_FALSE(page.Apply());
    EXPECT_TRUE(common::test::HasLogLine(
        kvlog::kStartup, kvlog::kError,
        "CBluetoothSettings: setting \"RAWSOCKET_127.0.0.1_50x_\" for \"PAN_LAN\" refused: \"50x\" is not a port "
        "number"));
    // A refused setting leaves the entry at its previous value.
    EXPECT_EQ(Facade()->GetSetting("PAN_LAN", "PAN_RAWSOCKET"), "RAWSOCKET_127.0.0.1_5000_");
}

}  // namespace
}  // namespace transport::testing
