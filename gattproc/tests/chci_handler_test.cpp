// Controller configuration: reset, BR/EDR set-up and advertising, inquiry
// mode, EIR, supported commands, the broadcast commands.
#include "gattproc/tests/support/gattproc_fixture.h"

namespace gptest {
namespace {

using Octets = std::vector<uint8_t>;

// Drives the controller-configuration handler against the simulated stack and compares its
// verdicts, the ordered HCI commands in the journal, their arguments and the logged lines. Tests
// script the simulator through control_ first, then call the handler, which sends its commands in
// sequence and gives up at one that stays unanswered, so a shortened command list shows where it
// stopped. Input the handler rejects has to leave that list empty. The journal keeps growing
// within a test, so a second call is compared only after ClearJournal().
class ChciTest : public GattProcFixture {
protected:
    std::vector<std::string> HciCommands() const { return Calls("HCI_"); }
    // Low octet first, as the commands carry it; the log prints it the other way round, as
    // 0x112233445566.
    const uint8_t iut_[6] = {0x66, 0x55, 0x44, 0x33, 0x22, 0x11};
};

// What Init(1) sends. The lists are compared whole, so a new, dropped or reordered command in Init
// has to be repeated here.
const std::vector<std::string> kInitLe = {
    "HCI_Reset",           "HCI_setEventMask",         "HCI_readLocalVersionInformation", "HCI_readBdAddr",
    "HCI_leSetEventMask",  "HCI_writeLeHostSupported", "HCI_leClearWhiteList",            "HCI_writeSimplePairingMode"};
// What Init(2) sends: the same sequence without the three LE commands (LE event mask, LE host
// support, white list).
const std::vector<std::string> kInitBrEdr = {"HCI_Reset", "HCI_setEventMask", "HCI_readLocalVersionInformation",
                                             "HCI_readBdAddr", "HCI_writeSimplePairingMode"};

TEST_F(ChciTest, InitSendsTheTransportsCommands) {
    const uint8_t address[6] = {0xA1, 0x5E, 0x06, 0xDC, 0x1B, 0x00};
    // Has to precede Init, which reads the address with HCI_readBdAddr and leaves it in the
    // context both as own address and as identity address.
    SetControllerAddress(address);
    EXPECT_EQ(chci_->Init(1), PASS);
    EXPECT_EQ(HciCommands(), kInitLe);
    EXPECT_EQ(ArgOctets("HCI_setEventMask", 0), (Octets{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x3F}));
    EXPECT_EQ(ArgOctets("HCI_leSetEventMask", 0), (Octets{0x1F, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(ArgValue("HCI_writeLeHostSupported", 0), 1u);
    EXPECT_EQ(ArgValue("HCI_writeLeHostSupported", 1), 1u);
    EXPECT_EQ(ArgValue("HCI_writeSimplePairingMode", 0), 1u);
    EXPECT_EQ(control_->Calls("RVK_SEC_LE_ClearCurrentRandomAddress").size(), 1u);
    EXPECT_EQ(Octets(context_->GetOwnAddress(), context_->GetOwnAddress() + 6), Octets(address, address + 6));
    EXPECT_EQ(Octets(context_->GetOwnIdentityAddress(), context_->GetOwnIdentityAddress() + 6),
              Octets(address, address + 6));
    EXPECT_TRUE(HasLine(kvlog::kEntry, "ChciHandler::Init"));
    EXPECT_TRUE(HasLine(kvlog::kExit, "ChciHandler::Init"));

    // Without this the second Init's five commands would follow the first one's eight and the
    // comparison would fail.
    control_->ClearJournal();
    EXPECT_EQ(chci_->Init(2), PASS);
    EXPECT_EQ(HciCommands(), kInitBrEdr);
}

TEST_F(ChciTest, InitAcceptsVersionSixAndLater) {
    // A refused version ends the sequence right after the command that reads it, so neither the
    // address nor the LE settings are touched.
    const std::vector<std::string> refused = {"HCI_Reset", "HCI_setEventMask", "HCI_readLocalVersionInformation"};
    // 5 is the last refused value and 6 the first accepted one; 7 and 13 show that later versions
    // pass too.
    for (int version : {5, 6, 7, 13}) {
        SCOPED_TRACE(version);
        control_->ClearJournal();
        // The version error printed for 5 would otherwise still be captured for 6 and break the
        // EXPECT_FALSE below.
        common::test::ClearCaptured();
        ASSERT_TRUE(control_->SetState(sim::kStateHciVersion, version));
        const int verdict = chci_->Init(1);
        if (version < 6) {
            EXPECT_EQ(verdict, NONE);
            EXPECT_EQ(HciCommands(), refused);
            EXPECT_TRUE(HasOutputLine("void: HCI Version Error."));
            EXPECT_TRUE(HasLine(kvlog::kError, "HCI Version Error."));
            EXPECT_TRUE(control_->Calls("RVK_SEC_LE_ClearCurrentRandomAddress").empty());
        } else {
            EXPECT_EQ(verdict, PASS);
            EXPECT_EQ(HciCommands(), kInitLe);
            EXPECT_FALSE(HasOutputLine("void: HCI Version Error."));
        }
        // Expected for refused and accepted versions alike: the early return still logs the exit.
        EXPECT_TRUE(HasLine(kvlog::kExit, "ChciHandler::Init"));
    }
}

TEST_F(ChciTest, InitStopsAtAnUnansweredCommand) {
    // With the default answer off the command is sent but gets no reply, so its wait runs out and
    // none of the later commands follows.
    ASSERT_TRUE(control_->SetDefaultAnswer("HCI_setEventMask", false));
    EXPECT_EQ(chci_->Init(1), TIME_OUT);
    EXPECT_EQ(HciCommands(), (std::vector<std::string>{"HCI_Reset", "HCI_setEventMask"}));
    EXPECT_TRUE(control_->Calls("RVK_SEC_LE_ClearCurrentRandomAddress").empty());
}

TEST_F(ChciTest, BrConfigNamesTheTesterAfterItsAddress) {
    const uint8_t address[6] = {0xA1, 0x5E, 0x06, 0xDC, 0x1B, 0x00};
    SetControllerAddress(address);
    ASSERT_EQ(chci_->Init(1), PASS);
    control_->ClearJournal();
    // Keeps HCI_deleteHostLinkKey out of the list below; the next test turns the flag on.
    context_->SetDeleteLinkKey(false);
    EXPECT_EQ(chci_->brConfigVerdict("GATT", iut_, nullptr), PASS);
    EXPECT_EQ(HciCommands(), (std::vector<std::string>{"HCI_writeScanEnable", "HCI_writeLocalName",
                                                       "HCI_writeClassOfDevice", "HCI_deleteStoredLinkKey",
                                                       "HCI_HCIAllowRoleSwitch"}));
    EXPECT_EQ(ArgValue("HCI_writeScanEnable", 0), 3u);
    // The name is "VRO-", the profile, "-" and the first two octets of the own address in stored
    // order: A1 5E gives A15E. This is why Init has to run before brConfig here.
    EXPECT_EQ(ArgText("HCI_writeLocalName", 0), "VRO-GATT-A15E");
    // The default class of device, used because the caller passed null.
    EXPECT_EQ(ArgOctets("HCI_writeClassOfDevice", 0), (Octets{0x10, 0x01, 0x04}));
    EXPECT_EQ(ArgOctets("HCI_deleteStoredLinkKey", 0), Octets(iut_, iut_ + 6));
    EXPECT_EQ(ArgValue("HCI_deleteStoredLinkKey", 1), 1u);
    EXPECT_EQ(ArgValue("HCI_HCIAllowRoleSwitch", 0), 1u);
    EXPECT_TRUE(context_->GetBrEdr());
    EXPECT_TRUE(HasLine(kvlog::kEntry, "brConfig(profile = GATT, bd_addr = 0x112233445566)"));
    EXPECT_TRUE(HasLine(kvlog::kExit, "brConfig"));
}

TEST_F(ChciTest, BrConfigWithClassOfDeviceAndLinkKeyDeletion) {
    const uint8_t cod[3] = {0x0C, 0x02, 0x5A};
    context_->SetDeleteLinkKey(true);
    // For this export a result of 0 is the failure, unlike the 255 that refuses the ATT requests.
    // The failed deletion is logged as an error.
    ASSERT_TRUE(control_->SetResult("HCI_deleteHostLinkKey", 0));
    chci_->brConfig("DIS", iut_, cod);
    EXPECT_EQ(ArgOctets("HCI_writeClassOfDevice", 0), Octets(cod, cod + 3));
    EXPECT_EQ(control_->Calls("HCI_deleteHostLinkKey").size(), 1u);
    EXPECT_EQ(ArgValue("HCI_deleteHostLinkKey", 0), 0u);
    EXPECT_TRUE(HasLine(kvlog::kError, "deleteHostLinkKey failed."));
    // The class of device is logged high octet first as well: 0C 02 5A becomes 0x5A020C.
    EXPECT_TRUE(HasLine(kvlog::kEntry,
                        "brConfig(profile = DIS, bd_addr = 0x112233445566, CoD = 0x5A020C)"));
}

TEST_F(ChciTest, BrConfigCutsANameBeyondTheControllersField) {
    // The full name would have 4 + 300 + 1 + 4 = 309 characters. It is cut to 248, which loses the
    // address suffix, and the configuration still goes on to PASS.
    const std::string profile(300, 'P');
    EXPECT_EQ(chci_->brConfigVerdict(profile.c_str(), iut_, nullptr), PASS);
    const std::string name = ArgText("HCI_writeLocalName", 0);
    EXPECT_EQ(name.size(), 248u);
    EXPECT_EQ(name.rfind("VRO-PPP", 0), 0u);
    EXPECT_TRUE(HasLine(kvlog::kError, "sprintf_s returned an error."));
    EXPECT_EQ(CountLinesContaining("the local name has 309 characters"), 1);
}

TEST_F(ChciTest, BrConfigEndsAtAFailedStep) {
    // The second of the five commands goes unanswered, so the class of device, link key and role
    // switch commands are not sent.
    ASSERT_TRUE(control_->SetDefaultAnswer("HCI_writeLocalName", false));
    EXPECT_EQ(chci_->brConfigVerdict("GATT", iut_, nullptr), TIME_OUT);
    EXPECT_EQ(HciCommands(), (std::vector<std::string>{"HCI_writeScanEnable", "HCI_writeLocalName"}));
}

TEST_F(ChciTest, NullAddressesAreRefusedBeforeAnyCommand) {
    // The null differs in kind from call to call: a device address here, an output buffer for
    // ReadLocalSupportedCommands, the parameter block for lePeripheralConfigVerdict. The outcome
    // is INCONC for all of them.
    EXPECT_EQ(chci_->brConfigVerdict("GATT", nullptr, nullptr), INCONC);
    EXPECT_EQ(chci_->brAdvertising(nullptr, nullptr), INCONC);
    EXPECT_EQ(chci_->ReadLocalSupportedCommands(nullptr), INCONC);
    EXPECT_EQ(chci_->AddDeviceToWhiteList(nullptr), INCONC);
    EXPECT_EQ(chci_->leCentralConfigVerdict(0, 0, nullptr), INCONC);
    EXPECT_EQ(chci_->lePeripheralConfigVerdict(nullptr, iut_), INCONC);
    EXPECT_TRUE(HciCommands().empty());
    // One message for each of the six calls above; a call added to this test changes the count.
    EXPECT_EQ(CountLinesContaining("is NULL; nothing is sent."), 6);
}

// One brAdvertising call: what the caller passes in and what has to reach the controller. With
// withParameters false the handler gets a null block, and the two caller vectors are not used by
// it.
struct AdvertisingRow {
    const char* name;
    bool withParameters;
    Octets advData;          // caller's data (its length becomes advDataLength)
    Octets scanResponse;     // caller's scan response
    const char* appearance;  // TSPX_tester_appearance, null: not set
    int verdict;
    Octets sentData;         // empty with INCONC: nothing sent
    Octets sentScanResponse;
};

// Consecutive values make a shifted or overwritten octet visible: Filled(10, 0x20) is 0x20 to
// 0x29.
Octets Filled(std::size_t n, uint8_t from) {
    Octets octets(n);
    for (std::size_t i = 0; i < n; ++i) octets[i] = static_cast<uint8_t>(from + i);
    return octets;
}

Octets Concat(Octets a, const Octets& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_F(ChciTest, BrAdvertisingRows) {
    const Octets ten = Filled(10, 0x20);
    // The flags element replaces the caller's first three octets instead of being put in front of
    // them, so the length stays 10: 02 01 0A, then 0x23 to 0x29.
    const Octets tenSent = Concat(Octets{0x02, 0x01, 0x0A}, Octets(ten.begin() + 3, ten.end()));
    // The rows sit on both sides of the 31-octet limit. The appearance element takes 4 octets, so
    // a scan response of 27 just fits (31) while 28 would need 32 and is refused. Advertising data
    // of 32 is refused by itself. The appearance text 0341 goes out low octet first, as 41 03.
    const AdvertisingRow rows[] = {
        {"NoParameters", false, {}, {}, nullptr, PASS, {0x02, 0x01, 0x0A}, {0x03, 0x19, 0x00, 0x00}},
        {"Appearance0341", false, {}, {}, "0341", PASS, {0x02, 0x01, 0x0A}, {0x03, 0x19, 0x41, 0x03}},
        {"TenDataOctets", true, ten, {}, nullptr, PASS, tenSent, {0x03, 0x19, 0x00, 0x00}},
        {"ScanResponse5", true, {}, Filled(5, 0x40), "0341", PASS, {0x02, 0x01, 0x0A},
         Concat(Filled(5, 0x40), {0x03, 0x19, 0x41, 0x03})},
        {"ScanResponse27", true, {}, Filled(27, 0x40), nullptr, PASS, {0x02, 0x01, 0x0A},
         Concat(Filled(27, 0x40), {0x03, 0x19, 0x00, 0x00})},
        {"ScanResponse28", true, {}, Filled(28, 0x40), nullptr, INCONC, {}, {}},
        {"AdvData32", true, Filled(32, 0x20), {}, nullptr, INCONC, {}, {}},
    };
    for (const AdvertisingRow& row : rows) {
        SCOPED_TRACE(row.name);
        control_->ClearJournal();
        // Written for every row because the previous row's value would otherwise remain. A row
        // without an appearance stores the entry under another type, which the handler treats as
        // not set, hence the 00 00 it sends.
        Pixit("TSPX_tester_appearance", row.appearance ? "OCTETSTRING" : "IA5String", row.appearance ? row.appearance : "");
        AdvertisingParameters parameters{};
        parameters.advType = 0x0103;
        // At most 31 octets are copied, but the length field below keeps the full size. AdvData32
        // thus claims 32 octets without this loop writing a 32nd.
        std::copy(row.advData.begin(), row.advData.begin() + std::min<std::size_t>(row.advData.size(), 31),
                  parameters.advData);
        parameters.advDataLength = static_cast<uint8_t>(row.advData.size());
        std::copy(row.scanResponse.begin(), row.scanResponse.begin() + std::min<std::size_t>(row.scanResponse.size(), 31),
                  parameters.scanRspData);
        parameters.scanRspDataLength = static_cast<uint8_t>(row.scanResponse.size());

        EXPECT_EQ(chci_->brAdvertising(row.withParameters ? &parameters : nullptr, iut_), row.verdict);
        if (row.verdict != PASS) {
            EXPECT_TRUE(HciCommands().empty());
            continue;
        }
        EXPECT_EQ(HciCommands(), (std::vector<std::string>{"HCI_leSetAdvertisingParameters", "HCI_leSetAdvertisingData",
                                                           "HCI_leSetScanResponseData"}));
        EXPECT_EQ(ArgValue("HCI_leSetAdvertisingParameters", 0), 0x0200u);
        EXPECT_EQ(ArgValue("HCI_leSetAdvertisingParameters", 1), 0x0300u);
        // Only the low octet of advType is sent: 0x0103 becomes 0x03. A null block gives 0.
        EXPECT_EQ(ArgValue("HCI_leSetAdvertisingParameters", 2), row.withParameters ? 0x03u : 0u);
        EXPECT_EQ(ArgOctets("HCI_leSetAdvertisingParameters", 5), Octets(iut_, iut_ + 6));
        EXPECT_EQ(ArgValue("HCI_leSetAdvertisingParameters", 6), 7u);
        EXPECT_EQ(ArgValue("HCI_leSetAdvertisingParameters", 7), 0u);
        EXPECT_EQ(ArgValue("HCI_leSetAdvertisingData", 0), row.sentData.size());
        EXPECT_EQ(ArgOctets("HCI_leSetAdvertisingData", 1), row.sentData);
        EXPECT_EQ(ArgValue("HCI_leSetScanResponseData", 0), row.sentScanResponse.size());
        EXPECT_EQ(ArgOctets("HCI_leSetScanResponseData", 1), row.sentScanResponse);
    }
}

TEST_F(ChciTest, BrAdvertisingAddressTypesFollowTheContext) {
    context_->SetOwnAddrRandom(true);
    context_->SetPeerAddrRandom(true);
    EXPECT_EQ(chci_->brAdvertising(nullptr, iut_), PASS);
    EXPECT_EQ(ArgValue("HCI_leSetAdvertisingParameters", 3), 1u);
    EXPECT_EQ(ArgValue("HCI_leSetAdvertisingParameters", 4), 1u);
}

TEST_F(ChciTest, InquiryModeAndEirChecks) {
    // 3 is the first mode refused and 2 the highest accepted. A refusal is reported in the exit
    // line, and no command is sent.
    EXPECT_EQ(chci_->WriteInquiryMode(3), INCONC);
    EXPECT_TRUE(HciCommands().empty());
    EXPECT_TRUE(HasLine(kvlog::kExit, "WriteInquiryMode() ERROR: mode = 03 is not supported."));
    EXPECT_EQ(chci_->WriteInquiryMode(2), PASS);
    EXPECT_EQ(HciCommands(), std::vector<std::string>{"HCI_writeInquiryMode"});
    EXPECT_TRUE(HasLine(kvlog::kEntry, "WriteInquiryMode(mode=02)"));

    control_->ClearJournal();
    EXPECT_EQ(chci_->WriteEIRbuffer(nullptr), INCONC);
    EXPECT_TRUE(HciCommands().empty());
    EXPECT_TRUE(HasLine(kvlog::kExit, "WriteEIRbuffer() ERROR: p_buffer = NULL"));
}

TEST_F(ChciTest, ReadLocalSupportedCommandsCopiesTheSixtyFourOctets) {
    // The buffer is longer than the 64 octets of the answer and filled with 0x11, so out[64] shows
    // a copy that runs too far.
    uint8_t out[66];
    std::fill(std::begin(out), std::end(out), 0x11);
    EXPECT_EQ(chci_->ReadLocalSupportedCommands(out), PASS);
    EXPECT_EQ(Octets(out, out + 64), Octets(64, 0xFF));
    EXPECT_EQ(out[64], 0x11);

    std::fill(std::begin(out), std::end(out), 0x11);
    ASSERT_TRUE(control_->SetDefaultAnswer("HCI_readLocalSupportedCommands", false));
    EXPECT_EQ(chci_->ReadLocalSupportedCommands(out), TIME_OUT);
    // On a time-out the caller's buffer keeps its old content, so the verdict has to be checked
    // before the octets are used.
    EXPECT_EQ(out[0], 0x11);
}

TEST_F(ChciTest, BroadcastOperationsCheckTheLtAddr) {
    const uint8_t data[3] = {1, 2, 3};
    struct Op {
        const char* name;
        const char* command;
        std::function<int(uint8_t)> run;
    };
    // Each lambda fixes the other arguments to accepted values, leaving LT_ADDR as the one reason
    // for a refusal.
    const Op ops[] = {
        {"SetReservedLtAddr", "HCI_setReservedLT_ADDR", [&](uint8_t lt) { return chci_->SetReservedLtAddr(lt); }},
        {"DeleteReservedLtAddr", "HCI_deleteReservedLT_ADDR",
         [&](uint8_t lt) { return chci_->DeleteReservedLtAddr(lt); }},
        {"SetCSBdata", "HCI_setCSBdata", [&](uint8_t lt) { return chci_->SetCSBdata(lt, 3, data); }},
        {"SetCSB", "HCI_setCSBdataEx", [&](uint8_t lt) { return chci_->SetCSB(true, lt, 0x0008, 0x50, 0x60, 0x2000); }},
    };
    for (const Op& op : ops) {
        // 0 and 8 lie just outside the accepted range, 1 and 7 are its ends.
        for (uint8_t lt : {0, 1, 7, 8}) {
            SCOPED_TRACE(std::string(op.name) + " " + std::to_string(lt));
            control_->ClearJournal();
            // Needed for the negative checks: the plain exit line logged for 7 would otherwise
            // still be found when 8 is tried.
            common::test::ClearCaptured();
            const bool inRange = lt >= 1 && lt <= 7;
            EXPECT_EQ(op.run(lt), inRange ? PASS : INCONC);
            EXPECT_EQ(control_->Calls(op.command).size(), inRange ? 1u : 0u);
            // The two exit lines exclude each other: a refused LT_ADDR logs the error text, an
            // accepted one only the name with "()".
            EXPECT_EQ(HasLine(kvlog::kExit, formatStdString("%s() ERROR: LT_ADDR = 0x%.2X is not supported which "
                                                            "shall be 1 to 7.",
                                                            op.name, lt)),
                      !inRange);
            EXPECT_EQ(HasLine(kvlog::kExit, std::string(op.name) + "()"), inRange);
        }
    }
    EXPECT_EQ(ArgOctets("HCI_setCSBdata", 2, 0), Octets{});  // last loop ran SetCSB only
}

TEST_F(ChciTest, CsbDataArgumentsAndANullBuffer) {
    const uint8_t data[3] = {0xAA, 0xBB, 0xCC};
    EXPECT_EQ(chci_->SetCSBdata(2, 3, data), PASS);
    EXPECT_EQ(ArgOctets("HCI_setCSBdata", 2), (Octets{0xAA, 0xBB, 0xCC}));
    EXPECT_TRUE(HasLine(kvlog::kEntry, "SetCSBdata(LT_ADDR=0x02, data length=0x03)"));
    control_->ClearJournal();
    // The LT_ADDR and length are the ones accepted above, so the null buffer alone causes the
    // refusal.
    EXPECT_EQ(chci_->SetCSBdata(2, 3, nullptr), INCONC);
    EXPECT_TRUE(HciCommands().empty());
    // Switching off is an ordinary request too: it is sent with all its arguments, and the enable
    // flag goes out as 0.
    EXPECT_EQ(chci_->SetCSB(false, 3, 0x0008, 0x0050, 0x0060, 0x2000), PASS);
    EXPECT_TRUE(HasLine(kvlog::kEntry,
                        "SetCSB(b_enable=False, LT_ADDR=0x03, p_type=0x0008, i_min=0x0050, i_max=0x0060, s_to=0x2000)"));
    EXPECT_EQ(ArgValue("HCI_setCSBdataEx", 0), 0u);
}

}  // namespace
}  // namespace gptest
