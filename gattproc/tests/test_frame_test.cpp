// The frame of a test case: the preamble's set-up by role and transport
// against the stack's journal, the postamble's clean-up and verdict mapping,
// the role choice of the LE and dual-mode set-ups, the tear-down, and the
// initial and release conditions.
#include <set>

#include "gattdb/database_helper.h"
#include "gattproc/tests/support/call_trigger.h"
#include "gattproc/tests/support/gattproc_fixture.h"
#include "gattproc/tests/support/prompt_script.h"

namespace gptest {
namespace {

using Octets = std::vector<uint8_t>;
using Names = std::vector<std::string>;

// The IUT: the simulated peer's address, high octet first as the PIXIT gives it.
constexpr const char* kIutAddressText = "00C0FFEE0002";
// The reverse of kIutAddressText, octet by octet: the text ends in 02, so the array starts with
// 0x02, and the leading 00 of the text is the last entry. The two constants must be changed
// together, since the white list and LTK checks compare the stack's argument with this form.
const Octets kIutAddress = {0x02, 0x00, 0xEE, 0xFF, 0xC0, 0x00};
// Stands for a connected channel in the disconnection tests, where an lcid of 0 stands for none.
constexpr int kLcid = 0x0040;
constexpr uint32_t kFrameClockSpeed = 20;  // the queue drains take 1000 ms each
constexpr const char* kDrainLine = "cleanUpQueue(), timeout = 1000";

// The calls that show which set-up the preamble chose.
const std::set<std::string> kLandmarks = {
    "RVK_SECRegisterSecurity",       "RVK_SEC_LE_Register_Outgoing_LE_Security",
    "HCI_Reset",                     "HCI_leSetEventMask",
    "HCI_writeScanEnable",           "HCI_leAddDeviceToWhiteList",
    "HCI_leSetScanParameters",       "HCI_leSetAdvertisingParameters",
    "HCI_leSetAdvertiseEnable",
};

// The folder of the test program, which holds the data files.
std::string OutFolder() {
    // The overload with an error code does not throw. If the link cannot be read it returns an
    // empty path, and the function then gives just "/", so a failure shows up later as a database
    // file that is not found. The /proc link ties the test to Linux.
    std::error_code error;
    return std::filesystem::read_symlink("/proc/self/exe", error).parent_path().string() + "/";
}

// Every test starts from PIXIT values that lead to a plain LE set-up without security, and changes
// just the values it is about. The journal and the captured log lines are cumulative, so a test
// that looks at several runs clears them before each one; otherwise Landmarks, Called and Drains
// would mix the runs.
class FrameTest : public GattProcFixture {
protected:
    // The base set-up runs first, so the clock speed and PIXIT values given here are the ones in
    // force when the test body starts.
    void SetUp() override {
        GattProcFixture::SetUp();
        os::clock::SetSpeed(kFrameClockSpeed);
        Pixit("TSPX_bd_addr_iut", "OCTETSTRING", kIutAddressText);
        Pixit("TSPX_delete_link_key", "BOOLEAN", "FALSE");
        Pixit("TSPX_delete_ltk", "BOOLEAN", "FALSE");
        Pixit("TSPX_security_enabled", "BOOLEAN", "FALSE");
        Pixit("TSPX_iut_setup_att_over_br_edr", "BOOLEAN", "FALSE");
        Pixit("TSPX_mtu_size", "INTEGER", "23");
        Pixit("TSPX_iut_use_resolvable_random_address", "BOOLEAN", "FALSE");
        // The data folder beside the binaries: a database file the test's
        // folder does not hold would post an error event into the next wait.
        Pixit("TSPX_tester_database_file", "IA5String", OutFolder() + "Data/QELDatabase/LE-Database-GAP.qel");
    }
    // The database is freed before the base tear-down, while handler_ can still be used.
    void TearDown() override {
        handler_->FreeDatabase();
        GattProcFixture::TearDown();
    }

    // Keeps the journal's order and its repeats and drops calls that are not in kLandmarks.
    // Comparing the result with a list therefore checks which steps ran, in what order and how
    // often: an LE central must add to the white list twice, an LE peripheral once. A new call in
    // the product code goes unnoticed here until its name is added to the set.
    Names Landmarks() const {
        Names names;
        for (const sim::SimCall& call : control_->Journal())
            if (kLandmarks.count(call.name) != 0) names.push_back(call.name);
        return names;
    }
    bool Called(const std::string& name) const { return !control_->Calls(name).empty(); }
    // Counts log lines, not calls, so it depends on the exact wording of kDrainLine. A drain
    // started with another timeout is not counted.
    int Drains() const { return CountLinesContaining(kDrainLine); }
    // Sets the channel that the simulated ATT_GetAtt_lcid reports. A failed ASSERT inside a helper
    // returns from the helper alone, so the test body still goes on, though it is marked as
    // failed.
    void SetChannel(int lcid) { ASSERT_TRUE(control_->SetState("ATT_GetAtt_lcid", lcid)); }
};

// ---- PreAmble ----------------------------------------------------------------

TEST_F(FrameTest, PreambleChoosesTheSetUpByRoleAndTransport) {
    // A named variable because PreAmble takes the transport by pointer, with null meaning that the
    // caller gives none. A peripheral gets the same value, 2, through the transport field of its
    // advertising parameters instead.
    const int brEdr = 2;
    AdvertisingParameters brEdrPeripheral{};
    brEdrPeripheral.transport = 2;
    const Names leCentral = {"RVK_SEC_LE_Register_Outgoing_LE_Security", "HCI_Reset", "HCI_leSetEventMask",
                             "HCI_leAddDeviceToWhiteList", "HCI_leAddDeviceToWhiteList", "HCI_leSetScanParameters"};
    const Names brEdrOnly = {"RVK_SECRegisterSecurity", "HCI_Reset", "HCI_writeScanEnable"};
    const Names lePeripheral = {"RVK_SEC_LE_Register_Outgoing_LE_Security", "HCI_Reset", "HCI_leSetEventMask",
                                "HCI_leAddDeviceToWhiteList", "HCI_leSetAdvertisingParameters"};
    // One call of PreAmble with the context and PIXIT flags it depends on. Roles 1 and 2 are the
    // tester as central, 3 and 4 the tester as peripheral. The landmarks are the complete expected
    // sequence, not a subset.
    struct Row {
        const char* name;
        int role;
        const int* transport;
        AdvertisingParameters* parameters;
        bool forceBrEdr;
        bool leOnly;
        bool iutOverBrEdr;
        bool resolvable;
        Names landmarks;
    };
    // The rows fix which flag wins. The PIXIT value for ATT over BR/EDR selects BR/EDR, leOnly
    // overrides that value and brings back the LE set-up, and forceBrEdr overrides leOnly. A
    // peripheral whose parameters name transport 2 does not advertise, while one forced to BR/EDR
    // without parameters both sets advertising parameters and switches advertising on.
    const Row rows[] = {
        {"CentralLe", 1, nullptr, nullptr, false, false, false, false, leCentral},
        {"CentralResolvableIutScansWithoutWhiteList", 2, nullptr, nullptr, false, false, false, true,
         {"RVK_SEC_LE_Register_Outgoing_LE_Security", "HCI_Reset", "HCI_leSetEventMask", "HCI_leSetScanParameters"}},
        {"CentralOverBrEdrTransport", 1, &brEdr, nullptr, false, false, false, false, brEdrOnly},
        {"CentralIutOverBrEdr", 1, nullptr, nullptr, false, false, true, false, brEdrOnly},
        {"CentralIutOverBrEdrButLeOnly", 1, nullptr, nullptr, false, true, true, false, leCentral},
        {"CentralForcedBrEdr", 2, nullptr, nullptr, true, true, false, false, brEdrOnly},
        {"PeripheralLe", 3, nullptr, nullptr, false, false, false, false, lePeripheral},
        {"PeripheralOverBrEdrTransport", 4, nullptr, &brEdrPeripheral, false, false, false, false, brEdrOnly},
        {"PeripheralForcedBrEdrAdvertises", 3, nullptr, nullptr, true, false, false, false,
         {"RVK_SECRegisterSecurity", "HCI_Reset", "HCI_writeScanEnable", "HCI_leSetAdvertisingParameters",
          "HCI_leSetAdvertiseEnable"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Pixit("TSPX_iut_setup_att_over_br_edr", "BOOLEAN", row.iutOverBrEdr ? "TRUE" : "FALSE");
        Pixit("TSPX_iut_use_resolvable_random_address", "BOOLEAN", row.resolvable ? "TRUE" : "FALSE");
        context_->SetPeerAddrRandom(false);
        context_->SetLeOnly(row.leOnly);
        // Set to true so that the check for false after the call proves that PreAmble clears the
        // flag, rather than finding it clear already.
        context_->SetOwnAddrRandom(true);
        control_->ClearJournal();
        common::test::ClearCaptured();

        EXPECT_EQ(helper_->PreAmble("GATT", row.name, row.role, row.transport, row.parameters, nullptr,
                                    row.forceBrEdr),
                  PASS);
        EXPECT_EQ(Landmarks(), row.landmarks);
        EXPECT_EQ(handler_->GetMyRole(), row.role);
        EXPECT_FALSE(context_->GetOwnAddrRandom());
        EXPECT_EQ(ArgText("RVK_Sniff_StartTestCase", 0), row.name);
        EXPECT_EQ(ArgText("RVK_Sniff_StartTestCase", 1), "GATT");
        EXPECT_EQ(ArgValue("ATT_SetMTU_SIZE", 0), 23u);
        EXPECT_NE(handler_->GetDatabaseHelper(), nullptr);
        EXPECT_EQ(Drains(), 1);
        // The scan's last checked argument has to agree with the white list. With a resolvable
        // address the IUT is not put on the list and the argument is 0; in the other LE central
        // rows the list is filled and the argument is 1. Asking for the filter with an empty list
        // would hide the IUT from the scan.
        if (Called("HCI_leSetScanParameters")) {
            EXPECT_EQ(ArgValue("HCI_leSetScanParameters", 4), row.resolvable ? 0u : 1u);
        }
        if (Called("HCI_leAddDeviceToWhiteList")) {
            EXPECT_EQ(ArgOctets("HCI_leAddDeviceToWhiteList", 1), kIutAddress);
        }
        // Among these rows just the forced BR/EDR peripheral switches advertising on within the
        // preamble; the plain LE peripheral stops after the advertising parameters.
        if (Called("HCI_leSetAdvertiseEnable")) {
            EXPECT_EQ(ArgValue("HCI_leSetAdvertiseEnable", 0), 1u);
        }
        EXPECT_TRUE(HasLine(kvlog::kExit, "PreAmble"));
    }
}

TEST_F(FrameTest, PreambleLogsTheFlagsBeforeThePixitValuesAreRead) {
    // The context says true while the fixture's PIXIT value says FALSE. The entry line must show
    // the old value, 1, and the getter must give false afterwards, which together place the
    // logging before the PIXIT read.
    context_->SetIutSetupAttOverBrEdr(true);
    context_->SetLeOnly(true);
    EXPECT_EQ(helper_->PreAmble("GATT", "TC", 3, nullptr, nullptr, nullptr, true), PASS);
    EXPECT_TRUE(HasLine(kvlog::kEntry, "PreAmble, myRole = 3, IUTIsBrEdr = 1, forceBrEdr = 1, leOnly = 1"));
    EXPECT_TRUE(HasLine(kvlog::kDetail, "resolvableAddr = 0."));
    EXPECT_FALSE(context_->GetIutSetupAttOverBrEdr());
}

TEST_F(FrameTest, DefaultPeripheralAdvertisingFollowsTheIutsAddressType) {
    // The peer's address type comes from the context, not from the PIXIT value, which stays FALSE
    // in both passes. It must reach three places alike: the advertising parameters, the white list
    // entry and the defaults that DefaultPeripheralParameters returns.
    for (const bool random : {false, true}) {
        SCOPED_TRACE(random ? "random" : "public");
        Pixit("TSPX_iut_use_resolvable_random_address", "BOOLEAN", "FALSE");
        context_->SetPeerAddrRandom(random);
        control_->ClearJournal();
        EXPECT_EQ(helper_->PreAmble("GATT", "TC", 3, nullptr, nullptr, nullptr, false), PASS);
        EXPECT_EQ(ArgValue("HCI_leSetAdvertisingParameters", 2), 0u);  // advType
        EXPECT_EQ(ArgValue("HCI_leSetAdvertisingParameters", 4), random ? 1u : 0u);
        EXPECT_EQ(ArgValue("HCI_leSetAdvertisingParameters", 7), 0u);  // advFilter
        // A single advertising data element: length 2, type 1 for flags, and the flags value 6
        // that the defaults below carry in AdvDataFlags. With advDataLength 0 nothing follows it.
        EXPECT_EQ(ArgOctets("HCI_leSetAdvertisingData", 1), (Octets{0x02, 0x01, 0x06}));
        EXPECT_EQ(ArgValue("HCI_leAddDeviceToWhiteList", 0), random ? 1u : 0u);

        const AdvertisingParameters defaults = helper_->DefaultPeripheralParameters();
        EXPECT_EQ(defaults.transport, 1);
        EXPECT_EQ(defaults.addrType, random ? 1 : 0);
        EXPECT_EQ(defaults.AdvDataFlags, 6);
        EXPECT_EQ(defaults.advDataLength, 0);
        EXPECT_EQ(defaults.scanRspDataLength, 0);
    }
}

TEST_F(FrameTest, PreambleWithAnInvalidPixitSendsNoHciCommand) {
    // Stored directly with a string type and a text that is no number, so that reading the integer
    // fails. The role is recorded before the PIXIT values are read and is therefore 1 afterwards,
    // while the MTU, the database and the controller are left untouched.
    CTSParameterHandler::StoreParameter(key_, "TSPX_mtu_size", "IA5String", "many");
    EXPECT_EQ(helper_->PreAmble("GATT", "TC", 1, nullptr, nullptr, nullptr, false), INCONC);
    EXPECT_TRUE(Calls("HCI_").empty());
    EXPECT_FALSE(Called("ATT_SetMTU_SIZE"));
    EXPECT_EQ(handler_->GetDatabaseHelper(), nullptr);
    EXPECT_EQ(handler_->GetMyRole(), 1);
    EXPECT_TRUE(HasLine(kvlog::kExit, "PreAmble"));
}

TEST_F(FrameTest, PreambleEndsWithTheTimeOutOfTheControllerSetUp) {
    // Each row leaves one controller command without an answer. As the name of that command must
    // be the last landmark, a row shows both that the preamble waits for the answer and that it
    // sends no further landmark command once the wait has timed out.
    struct Row {
        const char* name;
        const char* silentCommand;
        int role;
        bool forceBrEdr;
        const char* lastLandmark;
    };
    // The last row needs the forced BR/EDR peripheral: with answers, that set-up would go on from
    // the scan enable to the advertising parameters and the advertise enable, so stopping at
    // HCI_writeScanEnable is a real cut.
    const Row rows[] = {
        {"Init", "HCI_Reset", 1, false, "HCI_Reset"},
        {"WhiteList", "HCI_leAddDeviceToWhiteList", 1, false, "HCI_leAddDeviceToWhiteList"},
        {"AdvertisingParameters", "HCI_leSetAdvertisingParameters", 3, false, "HCI_leSetAdvertisingParameters"},
        {"BrEdrScanEnable", "HCI_writeScanEnable", 3, true, "HCI_writeScanEnable"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(control_->SetDefaultAnswer(row.silentCommand, false));
        control_->ClearJournal();
        EXPECT_EQ(helper_->PreAmble("GATT", "TC", row.role, nullptr, nullptr, nullptr, row.forceBrEdr), TIME_OUT);
        const Names landmarks = Landmarks();
        // Calling back() on an empty list is undefined, so an empty result has to end the test
        // here.
        ASSERT_FALSE(landmarks.empty());
        EXPECT_EQ(landmarks.back(), row.lastLandmark);
        EXPECT_FALSE(Called("HCI_leSetAdvertiseEnable"));
        // The answer is switched on again for the next row, which has to get past this command to
        // reach its own silent one.
        ASSERT_TRUE(control_->SetDefaultAnswer(row.silentCommand, true));
    }
}

// ---- PostAmble ---------------------------------------------------------------

TEST_F(FrameTest, PostambleCleansUpWhateverTheVerdictAndReportsOnlyPassAsPass) {
    struct Row {
        int given;
        int reported;
        const char* logged;
    };
    // FAIL, NONE and PASS come back as given, TIME_OUT becomes INCONC, and so does a number that
    // is no verdict: 7 and 255 lie above the range and -1 below it.
    const Row rows[] = {{TIME_OUT, INCONC, "TIME_OUT"}, {INCONC, INCONC, "INCONC"}, {FAIL, FAIL, "FAIL"},
                        {NONE, NONE, "NONE"},           {PASS, PASS, "PASS"},       {7, INCONC, "INCONC"},
                        {255, INCONC, "INCONC"},        {-1, INCONC, "INCONC"}};
    // Stack switches that a test case may have turned on; the postamble has to call each of these
    // setters with 0 as its first argument.
    const char* resets[] = {"SEC_SetAutoStartSecurity", "SEC_SetIsAuthorized", "HCI_SetIsEncrypted",
                            "ATT_SetDisableErrorChecking", "L2CAP_SetDisableErrorCheck"};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.given);
        // The database, the role and the flags are set again for each row, because the previous
        // postamble cleared them. Without this, the checks after the first row would hold even if
        // nothing were cleaned up.
        ASSERT_TRUE(handler_->LoadDatabase(0));
        handler_->SetMyRole(3);
        handler_->SetFindByTypeValueNotFound(1);
        context_->SetLeOnly(true);
        context_->SetBrEdr(true);
        control_->ClearJournal();
        common::test::ClearCaptured();

        EXPECT_EQ(helper_->PostAmble("TC_FRAME", row.given), row.reported);
        for (const char* reset : resets) {
            EXPECT_EQ(ArgValue(reset, 0), 0u) << reset;
        }
        EXPECT_FALSE(context_->GetLeOnly());
        EXPECT_FALSE(context_->GetBrEdr());
        EXPECT_EQ(handler_->GetFindByTypeValueNotFound(), 0);
        EXPECT_EQ(handler_->GetDatabaseHelper(), nullptr);
        EXPECT_EQ(ArgText("RVK_Sniff_EndTestCase", 0), "TC_FRAME");
        // The sniffer gets the verdict as given, not the mapped one: TIME_OUT is passed on as
        // TIME_OUT although the postamble returns INCONC. The cast to a signed type lets the row
        // with -1 compare equal.
        EXPECT_EQ(static_cast<int32_t>(ArgValue("RVK_Sniff_EndTestCase", 1)), row.given);
        EXPECT_TRUE(Called("RVK_CleanAll"));
        EXPECT_TRUE(HasLine(kvlog::kDetail, row.logged));
        // Relies on FAIL being the smallest verdict and TIME_OUT the largest. A verdict added
        // outside these two ends would make this test expect the error line for it.
        const bool invalid = row.given < FAIL || row.given > TIME_OUT;
        EXPECT_EQ(common::test::HasLogLine(kvlog::kEngine, kvlog::kError, "invalid verdict " + std::to_string(row.given)),
                  invalid);
        EXPECT_TRUE(HasLine(kvlog::kExit, "PostAmble"));
    }
}

TEST_F(FrameTest, PostambleDisconnectsByRole) {
    struct Row {
        const char* name;
        int role;
        int lcid;
        bool disconnects;
        int drains;
    };
    // A central drains once and a peripheral twice, with or without a channel. A peripheral
    // without a channel skips the disconnection, whereas a central runs it regardless. Role 2 is
    // the one central row with lcid 0, which is why the check for the missing channel's log line
    // can be made on the role alone.
    const Row rows[] = {
        {"CentralWithChannel", 1, kLcid, true, 1},
        {"CentralWithoutChannelStillAsks", 2, 0, false, 1},
        {"PeripheralWithChannel", 4, kLcid, true, 2},
        {"PeripheralWithoutChannel", 3, 0, false, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        handler_->SetMyRole(row.role);
        SetChannel(row.lcid);
        control_->ClearJournal();
        common::test::ClearCaptured();
        EXPECT_EQ(helper_->PostAmble("TC", PASS), PASS);
        EXPECT_EQ(Called("ATT_disconnectReq"), row.disconnects);
        EXPECT_EQ(Drains(), row.drains);
        // The tester central always runs the disconnection (without a channel
        // it reports that there is none).
        EXPECT_EQ(HasLine(kvlog::kDetail, "Channel you are trying to disconnect doesn't exist."),
                  row.role == 2);
    }
}

TEST_F(FrameTest, PostambleEndsAScanLeftOnBeforeItDrainsTheQueues) {
    // Scanning on: advertising reports keep coming until it is switched off
    // (a bounded advertiser, so that a postamble that forgets it still ends).
    sim::SimAdvertiser advertiser;
    advertiser.address = {0x02, 0x00, 0xEE, 0xFF, 0xC0, 0x00};
    advertiser.count = 500;
    ASSERT_TRUE(control_->SetAdvertisers({advertiser})) << control_->LastError();
    ASSERT_EQ(helper_->EnableScan(true), PASS);
    // Waits until at least one advertising report is queued, so that the postamble really has
    // something to drain.
    ASSERT_TRUE(control_->WaitQueued(::stack::StackQueue::kHci, 1, 1000));
    handler_->SetMyRole(3);
    // Removes the scan enable made by EnableScan above. The single call expected below is then the
    // postamble's own, and its first argument, 0, is the one that switches scanning off.
    control_->ClearJournal();
    EXPECT_EQ(helper_->PostAmble("TC", INCONC), INCONC);
    const std::vector<sim::SimCall> scans = control_->Calls("HCI_leSetScanEnable");
    ASSERT_EQ(scans.size(), 1u);
    EXPECT_EQ(scans[0].args[0].value, 0u);
    // An empty queue shows the order of the steps: had the drain come before the end of the scan,
    // later reports could have filled the queue again.
    EXPECT_EQ(control_->QueueSize(::stack::StackQueue::kHci), 0u);
}

TEST_F(FrameTest, PostambleClearsTheDatabaseSwitchesAndClosesAPromptLeftOpen) {
    ASSERT_TRUE(handler_->LoadDatabase(0));
    DatabaseHelper* database = handler_->GetDatabaseHelper();
    ASSERT_NE(database, nullptr);
    handler_->SetInsufficientAuthentication(1);
    handler_->SetNotificationTimerDisabled(1);
    handler_->SetMyRole(3);
    // Implicit send is off: the close of the prompt fails and is logged.
    common::test::SetAutoImplicitSend(false);
    Pixit("TSPX_use_implicit_send", "BOOLEAN", "FALSE");
    EXPECT_EQ(helper_->PostAmble("TC", FAIL), FAIL);
    // The failed close is logged as an error and nothing more: the verdict given comes back
    // unchanged, and the database is still freed.
    EXPECT_TRUE(common::test::HasLogLine(gattproc::logcat::kFramePromptClose, kvlog::kError,
                                         "close_mmi_msg_box failed."));
    EXPECT_EQ(handler_->GetDatabaseHelper(), nullptr);
    // Without a database the postamble runs all the same.
    control_->ClearJournal();
    // The first postamble freed the database and none is loaded in between. Implicit send is still
    // off as well, and PASS is returned all the same.
    EXPECT_EQ(helper_->PostAmble("TC", PASS), PASS);
    EXPECT_TRUE(Called("RVK_CleanAll"));
}

// ---- initializeTestCase and its dual-mode form ---------------------------------

TEST_F(FrameTest, InitializeChoosesTheTesterRole) {
    // centralRole and peripheralRole say what the IUT supports, and myRole is the opposite role
    // that the tester has to take.
    struct Row {
        const char* name;
        int mandatoryRole;
        bool centralRole;
        bool peripheralRole;
        int myRole;
    };
    // A mandatory role of 2 with an IUT that can be peripheral makes the tester central, role 1. A
    // mandatory role of 4 with an IUT that is central only falls back to tester role 3. The other
    // direction works alike: 1 gives tester role 4, and 3 with a peripheral-only IUT falls back to
    // 2.
    const Row rows[] = {
        {"IutPeripheralFirst", 2, true, true, 1},  {"IutPeripheralFirstFallsBack", 4, true, false, 3},
        {"IutCentralFirst", 1, true, true, 4},     {"IutCentralFirstFallsBack", 3, false, true, 2},
    };
    // An invalid PIXIT ends each preamble right after the role is recorded.
    CTSParameterHandler::StoreParameter(key_, "TSPX_bd_addr_iut", "IA5String", "none");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Clears the role left by the previous row, so that the role found afterwards was set by
        // this call.
        handler_->SetMyRole(0);
        control_->ClearJournal();
        common::test::ClearCaptured();
        EXPECT_EQ(helper_->initializeTestCase("GATT", "TC", nullptr, nullptr, nullptr, row.centralRole,
                                              row.peripheralRole, "connect", "receive", row.mandatoryRole, false,
                                              false),
                  INCONC);
        EXPECT_EQ(handler_->GetMyRole(), row.myRole);
        // One entry line, together with the role checked above, shows that a failed preamble is
        // not tried again in the other role, even in the rows where the IUT supports both.
        EXPECT_EQ(CountLinesContaining("PreAmble, myRole = " + std::to_string(row.myRole)), 1);
        // The plain form switches the context to LE only before the preamble runs; the dual-mode
        // form leaves the flag off, as its own test below checks.
        EXPECT_TRUE(context_->GetLeOnly());
        EXPECT_FALSE(Called("ATT_ConnectReq"));
        EXPECT_TRUE(HasLine(kvlog::kExit, "initializeTestCase"));
    }
}

TEST_F(FrameTest, InitializeWithoutARoleTouchesNoStack) {
    // Two kinds of refusal: a mandatory role outside 1 to 4, and a valid one for an IUT that
    // supports neither role. The first is reported even when both roles are supported.
    struct Row {
        const char* name;
        int mandatoryRole;
        bool centralRole;
        bool peripheralRole;
        const char* error;
    };
    const Row rows[] = {
        {"NoMandatoryRole", 0, true, true, "Please specify either Central or Peripheral role for mandatory role."},
        {"UnknownMandatoryRole", 5, true, true, "Please specify either Central or Peripheral role for mandatory role."},
        {"NoRoleSupportedPeripheralFirst", 2, false, false, "Either Central or Peripheral role must be supported."},
        {"NoRoleSupportedCentralFirst", 3, false, false, "Either Central or Peripheral role must be supported."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Both entry points must refuse the same input with the same text, so each row runs
        // through each of them.
        for (const bool dualMode : {false, true}) {
            control_->ClearJournal();
            common::test::ClearCaptured();
            int verdict = NONE;
            if (dualMode) {
                DualModeTestCaseParameters parameters;
                parameters.mandatoryRole = row.mandatoryRole;
                parameters.centralRole = row.centralRole;
                parameters.peripheralRole = row.peripheralRole;
                verdict = helper_->initializeDualModeTestCase(parameters);
            } else {
                verdict = helper_->initializeTestCase("GATT", "TC", nullptr, nullptr, nullptr, row.centralRole,
                                                      row.peripheralRole, "c", "r", row.mandatoryRole, false, false);
            }
            EXPECT_EQ(verdict, INCONC);
            // An empty journal means that the roles are checked before the preamble, which would
            // otherwise already have called the stack.
            EXPECT_TRUE(control_->Journal().empty());
            EXPECT_TRUE(HasLine(kvlog::kError, row.error));
            EXPECT_TRUE(HasOutputLine(std::string("Error: ") + row.error));
        }
    }
}

TEST_F(FrameTest, TheLtkPromptComesOnlyOnTheFirstPath) {
    struct Row {
        const char* name;
        int mandatoryRole;
        bool centralRole;
        bool peripheralRole;
        bool prompt;
    };
    const Row rows[] = {
        {"IutPeripheralFirst", 2, true, true, true},
        {"IutPeripheralOnFallback", 3, false, true, false},
        {"IutCentralFirst", 1, true, true, false},
        {"IutCentralOnFallback", 4, true, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new script for each row. Its end releases the connection prompt that is still waiting
        // and empties the prompt queue, so no late answer reaches the next row.
        PromptScript script(*control_, key_);
        script.On("Please remove LTK", PromptScript::Answer::kOk);
        // The connection prompts are not answered: the connection times out.
        script.On("connect", PromptScript::Answer::kNone);
        control_->ClearJournal();
        // The verdict is ignored, because the unanswered connection prompts keep the connection
        // from being made. What counts is what happens before it.
        helper_->initializeTestCase("GATT", "TC", nullptr, nullptr, nullptr, row.centralRole, row.peripheralRole,
                                    "connect", "connect", row.mandatoryRole, true, true);
        // The tester's own LTK for the IUT is deleted in all four rows; the request to the
        // operator to delete the IUT's key is what depends on the path.
        EXPECT_EQ(ArgOctets("SEC_deleteHostLtk", 0), kIutAddress);
        const Names seen = script.Seen();
        // Counts a prompt if its text starts with the implicit-send code and has the key, a
        // closing brace and the message in a row. The position must be exactly 0, so a code
        // further inside a text does not count.
        const auto ltkPrompts = std::count_if(seen.begin(), seen.end(), [&](const std::string& text) {
            return text.find("{1001,") == 0 && text.find(key_ + "}Please remove LTK from IUT before proceeding.") !=
                                                   std::string::npos;
        });
        EXPECT_EQ(ltkPrompts, row.prompt ? 1 : 0);
        EXPECT_TRUE(context_->GetSecurityEnabled());
        // Puts the value back to FALSE, so that the security check of the next row cannot be met
        // by something left over from this one.
        Pixit("TSPX_security_enabled", "BOOLEAN", "FALSE");
    }
}

TEST_F(FrameTest, DualModeRefusesMoreServicesThanTheRecordHolds) {
    // The values next to the allowed range of 0 to 6 on either side.
    for (const int count : {-1, 7}) {
        SCOPED_TRACE(count);
        control_->ClearJournal();
        common::test::ClearCaptured();
        DualModeTestCaseParameters parameters;
        // A valid combination of roles, so that the refusal can come from the number of services
        // and not from the role check.
        parameters.mandatoryRole = 4;
        parameters.centralRole = true;
        parameters.numberOfService = count;
        EXPECT_EQ(helper_->initializeDualModeTestCase(parameters), INCONC);
        EXPECT_TRUE(control_->Journal().empty());
        EXPECT_EQ(CountLinesContaining("PreAmble"), 0);
        EXPECT_EQ(CountLinesContaining("numberOfService = " + std::to_string(count) + " is outside 0..6"), 1);
    }
}

TEST_F(FrameTest, DualModeHandsForceBrEdrToThePreambleAndTheConnection) {
    PromptScript script(*control_, key_);
    script.On("connect", PromptScript::Answer::kOk);
    DualModeTestCaseParameters parameters;
    parameters.profile = "GATT";
    parameters.testCaseName = "TC_DUAL";
    parameters.connectPrompt = "connect";
    // With a peripheral IUT this makes the tester the central, which is the side that sends the
    // connection request checked below.
    parameters.mandatoryRole = 2;
    parameters.peripheralRole = true;
    parameters.forceBrEdr = true;
    helper_->initializeDualModeTestCase(parameters);
    EXPECT_EQ(handler_->GetMyRole(), 1);
    EXPECT_EQ(Landmarks(), (Names{"RVK_SECRegisterSecurity", "HCI_Reset", "HCI_writeScanEnable"}));
    // The forced transport has to reach the connection too: a BR/EDR request is sent and no LE
    // one.
    EXPECT_TRUE(Called("ATT_ConnectBrEdrReq"));
    EXPECT_FALSE(Called("ATT_ConnectReq"));
    EXPECT_FALSE(context_->GetLeOnly());
    EXPECT_EQ(ArgText("RVK_Sniff_StartTestCase", 0), "TC_DUAL");
}

// ---- terminateTestCase --------------------------------------------------------

TEST_F(FrameTest, TerminateByRole) {
    struct Row {
        const char* name;
        int role;
        bool automatic;
        PromptScript::Answer answer;
        int verdict;
        bool disconnects;
        const char* prompt;  // the prompt expected, or null
    };
    // With the automatic flag a central disconnects without asking, so the answer in the first row
    // plays no part. Otherwise the operator's reply decides: OK leads to the disconnection, no
    // reply to TIME_OUT and Cancel to INCONC, the last two without a request to the stack. A
    // peripheral shows its prompt despite the automatic flag and times out, since the IUT does not
    // disconnect here.
    const Row rows[] = {
        {"CentralAutomatic", 1, true, PromptScript::Answer::kNone, PASS, true, nullptr},
        {"CentralAfterTheOperator", 2, false, PromptScript::Answer::kOk, PASS, true, "press to disconnect"},
        {"CentralPromptTimesOut", 1, false, PromptScript::Answer::kNone, TIME_OUT, false, "press to disconnect"},
        {"CentralPromptCancelled", 1, false, PromptScript::Answer::kCancel, INCONC, false, "press to disconnect"},
        {"PeripheralWaitsForTheIut", 3, true, PromptScript::Answer::kNone, TIME_OUT, false, "IUT disconnects"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PromptScript script(*control_, key_);
        script.On("press to disconnect", row.answer);
        script.On("IUT disconnects", PromptScript::Answer::kNone);
        handler_->SetMyRole(row.role);
        SetChannel(kLcid);
        control_->ClearJournal();
        EXPECT_EQ(helper_->terminateTestCase("press to disconnect", "IUT disconnects", row.automatic), row.verdict);
        EXPECT_EQ(Called("ATT_disconnectReq"), row.disconnects);
        const Names seen = script.Seen();
        if (row.prompt != nullptr) {
            // The whole text is compared, so this prompt must come just once and without an
            // implicit-send code in front, unlike the LTK prompt above.
            EXPECT_EQ(seen, Names{row.prompt});
        } else {
            EXPECT_TRUE(seen.empty());
        }
    }
}

// ---- InitialCondition and ReleaseCondition -------------------------------------

struct CallbackRecord {
    int calls = 0;
    void* seen = nullptr;
    int verdict = PASS;
};

// The parameter must point to a CallbackRecord, as it is used without a check. Storing the pointer
// lets the test confirm that the caller's own record was handed through, and the verdict to return
// is chosen by the test.
int RecordingCallback(void* parameters) {
    auto* record = static_cast<CallbackRecord*>(parameters);
    ++record->calls;
    record->seen = parameters;
    return record->verdict;
}

TEST_F(FrameTest, InitialConditionRunsTheCallbackAfterTheController) {
    // A null callback is allowed and counts as passed. The landmarks then end at the reset: this
    // step sets up neither scanning nor advertising.
    EXPECT_EQ(helper_->InitialCondition("GATT", "TC", nullptr, nullptr), PASS);
    EXPECT_EQ(Landmarks(), (Names{"RVK_SECRegisterSecurity", "HCI_Reset"}));
    EXPECT_TRUE(Called("RVK_SECToggleSecurity"));
    EXPECT_EQ(ArgText("RVK_Sniff_StartTestCase", 0), "TC");
    EXPECT_EQ(Drains(), 1);
    EXPECT_TRUE(HasLine(kvlog::kExit, "InitialCondition() initialize successfully."));

    // The callback's verdict becomes the verdict of the whole step and selects the closing log
    // line.
    for (const int verdict : {PASS, FAIL}) {
        SCOPED_TRACE(verdict);
        CallbackRecord record;
        record.verdict = verdict;
        common::test::ClearCaptured();
        EXPECT_EQ(helper_->InitialCondition("GATT", "TC", RecordingCallback, &record), verdict);
        EXPECT_EQ(record.calls, 1);
        EXPECT_EQ(record.seen, &record);
        EXPECT_TRUE(HasLine(kvlog::kExit, verdict == PASS ? "InitialCondition() initialize successfully."
                                                          : "InitialCondition() initialize failed."));
    }
}

TEST_F(FrameTest, InitialConditionStopsAtAnInvalidPixitOrAControllerTimeOut) {
    // Shared by both halves of the test, so the count must still be 0 after the second call as
    // well.
    CallbackRecord record;
    CTSParameterHandler::StoreParameter(key_, "TSPX_time_guard", "IA5String", "soon");
    EXPECT_EQ(helper_->InitialCondition("GATT", "TC", RecordingCallback, &record), INCONC);
    EXPECT_TRUE(Calls("HCI_").empty());
    EXPECT_EQ(record.calls, 0);
    EXPECT_TRUE(HasLine(kvlog::kExit, "InitialCondition() initialize failed."));

    // The guard time is made valid again; otherwise the second call would end at the PIXIT read
    // and not reach the silent reset.
    Pixit("TSPX_time_guard", "INTEGER", std::to_string(kTimeGuardMs));
    ASSERT_TRUE(control_->SetDefaultAnswer("HCI_Reset", false));
    EXPECT_EQ(helper_->InitialCondition("GATT", "TC", RecordingCallback, &record), TIME_OUT);
    EXPECT_EQ(record.calls, 0);
}

TEST_F(FrameTest, InitialConditionReportsRefusedSecurityAndGoesOn) {
    // A result of 0 makes the simulated stack refuse the call. Each refusal is written to the
    // output and to the log, but the step still ends with PASS.
    ASSERT_TRUE(control_->SetResult("RVK_SECRegisterSecurity", 0));
    ASSERT_TRUE(control_->SetResult("RVK_SECToggleSecurity", 0));
    EXPECT_EQ(helper_->InitialCondition("GATT", "TC", nullptr, nullptr), PASS);
    EXPECT_TRUE(HasOutputLine("RegisterSecurity failed."));
    EXPECT_TRUE(HasOutputLine("UpdateSecurity failed."));
    EXPECT_TRUE(HasLine(kvlog::kDetail, "RegisterSecurity failed."));
    EXPECT_TRUE(HasLine(kvlog::kDetail, "UpdateSecurity failed."));
}

TEST_F(FrameTest, ReleaseConditionRunsTheCallback) {
    EXPECT_EQ(helper_->ReleaseCondition(nullptr, nullptr), PASS);
    EXPECT_TRUE(Called("RVK_SECToggleSecurity"));
    EXPECT_EQ(Drains(), 1);
    EXPECT_TRUE(HasLine(kvlog::kExit, "ReleaseCondition() release successfully."));
    EXPECT_FALSE(HasOutputLine("UpdateSecurity failed."));

    CallbackRecord record;
    record.verdict = FAIL;
    // Set after the first run, which has to finish without the failure text. In the second run the
    // callback is still called after the refusal, and the FAIL comes from the callback.
    ASSERT_TRUE(control_->SetResult("RVK_SECToggleSecurity", 0));
    common::test::ClearCaptured();
    EXPECT_EQ(helper_->ReleaseCondition(RecordingCallback, &record), FAIL);
    EXPECT_EQ(record.calls, 1);
    EXPECT_TRUE(HasOutputLine("UpdateSecurity failed."));
    EXPECT_TRUE(HasLine(kvlog::kExit, "ReleaseCondition() release failed."));
}


// ---- a stop during a drain ---------------------------------------------------

// Each step that drains the queues, run from its start; the verdict it ends
// with on an operator's stop (the bring-up's false is INCONC here).
struct DrainingStep {
    const char* name;
    // The common signature lets one loop run every step. The key is there for the bring-up; the
    // other lambdas ignore it.
    std::function<int(GattTestHelper&, const std::string&)> run;
    int given;  // the verdict the step gives without a stop
};

const DrainingStep kDrainingSteps[] = {
    {"PreAmble", [](GattTestHelper& h, const std::string&) { return h.PreAmble("GATT", "TC", 3, nullptr, nullptr, nullptr, false); }, PASS},
    {"PostAmble", [](GattTestHelper& h, const std::string&) { return h.PostAmble("TC", PASS); }, PASS},
    {"BringUpCentral",
     [](GattTestHelper& h, const std::string& key) { return h.BringUpCentral(key, nullptr, nullptr, nullptr) ? PASS : INCONC; },
     PASS},
    {"InitialCondition", [](GattTestHelper& h, const std::string&) { return h.InitialCondition("GATT", "TC", nullptr, nullptr); }, PASS},
    {"ReleaseCondition", [](GattTestHelper& h, const std::string&) { return h.ReleaseCondition(nullptr, nullptr); }, PASS},
};

// The operator's stop arrives while the step's first drain takes an event:
// the step ends INCONC with the stop's line, and no command goes to the
// controller or the peer after it.
TEST_F(FrameTest, AStopDuringADrainEndsTheStepInconcAndNothingIsSentAfterIt) {
    handler_->SetMyRole(3);  // the postamble: drains, no disconnection without a channel
    for (const DrainingStep& step : kDrainingSteps) {
        SCOPED_TRACE(step.name);
        CErrorHandler::GetInstance()->CleanAtExit();
        control_->ClearJournal();
        common::test::ClearCaptured();
        // Gives the first drain an event to take. Taking it calls HCI_ReadBuffer, the call on
        // which the stop below is triggered.
        ASSERT_TRUE(control_->PushEvent(sim::records::HciStatus(::stack::hci_op::kResetComplete)));
        int verdict = NONE;
        {
            // Writes the operator's stop at the first HCI_ReadBuffer call, that is, in the middle
            // of the drain. The inner block ends the trigger before the journal is examined.
            CallTrigger stop(*control_, "HCI_ReadBuffer", 1,
                             [] { CErrorHandler::GetInstance()->WriteErrorEvent("User Stopped Test Case."); });
            verdict = step.run(*helper_, key_);
        }
        EXPECT_EQ(verdict, INCONC);
        EXPECT_TRUE(HasOutputLine("User Stopped Test Case."));
        const std::vector<sim::SimCall> journal = control_->Journal();
        auto read = std::find_if(journal.begin(), journal.end(),
                                 [](const sim::SimCall& call) { return call.name == "HCI_ReadBuffer"; });
        ASSERT_NE(read, journal.end());
        // Starts at the read itself and goes on to the end of the journal. Plumbing calls and
        // names beginning with RVK_ are allowed after the stop; any other name counts as something
        // sent.
        for (auto call = read; call != journal.end(); ++call) {
            const bool sends = !IsPlumbing(call->name) && call->name.compare(0, 4, "RVK_") != 0;
            EXPECT_FALSE(sends) << call->name << " after the stop";
        }
        eh_event* left = nullptr;
        // The step has to take the stop's event out of the error handler. Left there, it would end
        // the next wait of a test case that nobody stopped.
        EXPECT_FALSE(CErrorHandler::GetInstance()->Read(&left)) << "the stop is the step's, not the next wait's";
    }
}

// A peer that notifies every 500 ms for far longer than a drain's bound: the
// postamble's two drains end at the bound and say how many events they
// dropped.
TEST_F(FrameTest, APostambleDrainEndsAtItsBoundWhileThePeerKeepsNotifying) {
    handler_->SetMyRole(3);
    const uint32_t bound = TestCaseHandler::kCleanUpQueueBoundMs;
    sim::SimPeerAction notify;
    notify.kind = sim::SimPeerActionKind::kNotify;
    notify.handle = 0x0015;
    notify.value = {0x01};
    // The gap of 500 ms is shorter than the drain's timeout of 1000 ms, so the queue does not stay
    // quiet long enough to end a drain early. Six bounds of notifications outlast the two drains
    // that a postamble in role 3 makes.
    for (uint32_t at = 0; at < 6 * bound; at += 500) ASSERT_TRUE(control_->PeerAction(notify, at));
    const uint32_t start = os::clock::TickCount();
    EXPECT_EQ(helper_->PostAmble("TC", PASS), PASS);
    // Unsigned subtraction gives the right time even if the tick count wraps round between the two
    // readings.
    const uint32_t took = os::clock::TickCount() - start;
    EXPECT_LT(took, 2 * bound + 2000) << "two bounded drains and the fixed steps";
    int dropped = 0;
    for (const common::test::LogLine& line : common::test::LogLines())
        if (line.category == kvlog::kEngine && line.level == kvlog::kError &&
            line.text.find("events dropped.") != std::string::npos)
            ++dropped;
    EXPECT_EQ(dropped, 2) << "one line per drain that reached its bound";
    control_->Reset();  // the notifications still due
}

}  // namespace
}  // namespace gptest
