// Controller configuration for the LE roles: central (white list, scan
// parameters), peripheral (advertising), the resolvable private address.
#include <openssl/evp.h>

#include "gattproc/tests/support/gattproc_fixture.h"

namespace gptest {
namespace {

using Octets = std::vector<uint8_t>;
namespace rec = sim::records;

// Checks how the handler prepares the controller for the LE central and peripheral roles and how
// it builds a resolvable private address. The role tests follow the white list into the scan or
// advertising commands and watch where a refused length or a missing answer ends the sequence. The
// address tests first script the random and encryption answers to fix each octet, then take the
// simulator's own answers and recompute the hash with Ah(). With privacy on, the central set-up
// generates such an address itself, using the key of the device bonded last.
class LeRolesTest : public GattProcFixture {
protected:
    const uint8_t peer_[6] = {0x01, 0x02, 0x03, 0x04, 0x05, 0xC6};
};

TEST_F(LeRolesTest, CentralWithoutWhiteListSetsOnlyTheScanParameters) {
    context_->SetOwnAddrRandom(true);
    EXPECT_EQ(chci_->leCentralConfigVerdict(1, 0, peer_), PASS);
    EXPECT_EQ(Calls("HCI_"), std::vector<std::string>{"HCI_leSetScanParameters"});
    // The fourth value follows SetOwnAddrRandom(true) and the fifth is the scan filter passed in.
    // With filter 0 the white list is left alone, so this is the only command.
    const std::vector<uint64_t> expected = {1, 0x1E, 0x1E, 1, 0};
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(ArgValue("HCI_leSetScanParameters", i), expected[i]);
    EXPECT_TRUE(HasLine(kvlog::kEntry, "leCentralConfig(addrType = 0x01, scanFilter = 0x00"));
    EXPECT_TRUE(HasLine(kvlog::kExit, "leCentralConfig"));
    EXPECT_TRUE(control_->Calls("SEC_deleteHostLtk").empty());
}

TEST_F(LeRolesTest, CentralWhiteListTakesThePeerAndTheSecondIut) {
    struct Row {
        const char* name;
        const char* iut2;  // "<type>:<value>" of TSPX_bd_addr_iut2, null: not set
        // White-list commands expected: two for each address, since the handler adds an address
        // once with type 0 and once with type 1.
        std::size_t entries;
    };
    // "Unset" has to stay first. It does not clear the entry, so after another row it would see
    // that row's value. An entry of the wrong type or length is passed over without failing the
    // configuration.
    const Row rows[] = {{"Unset", nullptr, 2},
                        {"Mistyped", "IA5String:0A0B0C0D0E0F", 2},
                        {"WrongLength", "OCTETSTRING:0A0B0C", 2},
                        {"Set", "OCTETSTRING:0A0B0C0D0E0F", 4}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        control_->ClearJournal();
        if (row.iut2 != nullptr) {
            const std::string typed = row.iut2;
            // Splits at the first colon: "OCTETSTRING:0A0B0C" becomes the type OCTETSTRING and the
            // value 0A0B0C.
            const std::size_t colon = typed.find(':');
            Pixit("TSPX_bd_addr_iut2", typed.substr(0, colon), typed.substr(colon + 1));
        }
        EXPECT_EQ(chci_->leCentralConfigVerdict(0, 1, peer_), PASS);
        std::vector<std::string> commands(row.entries, "HCI_leAddDeviceToWhiteList");
        commands.push_back("HCI_leSetScanParameters");
        EXPECT_EQ(Calls("HCI_"), commands);
        // The last index picks the call: calls 0 and 1 are the peer with types 0 and 1, calls 2
        // and 3 the second address.
        EXPECT_EQ(ArgValue("HCI_leAddDeviceToWhiteList", 0, 0), 0u);
        EXPECT_EQ(ArgValue("HCI_leAddDeviceToWhiteList", 0, 1), 1u);
        EXPECT_EQ(ArgOctets("HCI_leAddDeviceToWhiteList", 1, 1), Octets(peer_, peer_ + 6));
        if (row.entries == 4) {
            // The text is written high octet first and reversed for the command: 0A0B0C0D0E0F goes
            // out as 0F 0E 0D 0C 0B 0A.
            EXPECT_EQ(ArgOctets("HCI_leAddDeviceToWhiteList", 1, 2), (Octets{0x0F, 0x0E, 0x0D, 0x0C, 0x0B, 0x0A}));
            EXPECT_EQ(ArgValue("HCI_leAddDeviceToWhiteList", 0, 3), 1u);
        }
        EXPECT_EQ(ArgValue("HCI_leSetScanParameters", 4), 1u);
    }
}

TEST_F(LeRolesTest, CentralEndsAtAWhiteListTimeOut) {
    ASSERT_TRUE(control_->SetDefaultAnswer("HCI_leAddDeviceToWhiteList", false));
    EXPECT_EQ(chci_->leCentralConfigVerdict(0, 1, peer_), TIME_OUT);
    // One entry only: after the time-out the same address is not tried with the second type, and
    // no scan parameters are sent.
    EXPECT_EQ(Calls("HCI_"), std::vector<std::string>{"HCI_leAddDeviceToWhiteList"});
    EXPECT_TRUE(HasLine(kvlog::kExit, "leCentralConfig"));
    control_->ClearJournal();
    // The white-list helper called directly stops at the same point, so leCentralConfig passes its
    // verdict on.
    EXPECT_EQ(chci_->AddDeviceToWhiteList(peer_), TIME_OUT);
    EXPECT_EQ(Calls("HCI_"), std::vector<std::string>{"HCI_leAddDeviceToWhiteList"});
}

TEST_F(LeRolesTest, CentralDeletesTheLtkWhenAsked) {
    context_->SetDeleteLtk(true);
    chci_->leCentralConfig(0, 0, peer_);
    EXPECT_EQ(ArgOctets("SEC_deleteHostLtk", 0), Octets(peer_, peer_ + 6));
}

// ah(k, r): the low 24 bits of AES-128(k, r padded), in HCI order (low octet first).
Octets Ah(const Octets& irk, const uint8_t* prand) {
    // AES takes the key high octet first while the IRK is stored low octet first, hence the
    // reversal. The output buffer has room for one block more than the input, the most
    // EVP_EncryptUpdate may write.
    uint8_t key[16], plain[16] = {}, cipher[32];
    for (int i = 0; i < 16; ++i) key[i] = irk[15 - i];
    // prand fills the low end of the block with its high octet at plain[13]; the thirteen zeros
    // before it are the padding of r.
    plain[15] = prand[0];
    plain[14] = prand[1];
    plain[13] = prand[2];
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int length = 0;
    EVP_EncryptInit_ex(ctx, EVP_aes_128_ecb(), nullptr, key, nullptr);
    // The input is exactly one block, so with padding off the update call yields the whole result
    // and no final call is needed.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    EVP_EncryptUpdate(ctx, cipher, &length, plain, 16);
    EVP_CIPHER_CTX_free(ctx);
    // The low 24 bits are the last three octets of the block, returned in reverse to match the
    // address order.
    return Octets{cipher[15], cipher[14], cipher[13]};
}

const Octets kIrk = {0x9B, 0x7D, 0x39, 0x0A, 0xA6, 0x10, 0x10, 0x34, 0x05, 0xAD, 0xC8, 0x57, 0xA3, 0x34, 0x02, 0xEC};

// Searches for a fragment inside any captured line, which suits checks that something was never
// logged, wherever it might stand.
bool LogMentions(const std::string& fragment) {
    for (const common::test::LogLine& line : common::test::LogLines())
        if (line.text.find(fragment) != std::string::npos) return true;
    return false;
}

TEST_F(LeRolesTest, PrivateAddressFromScriptedAnswers) {
    // Octets 0 to 2 will be replaced by the hash, 3 to 5 become prand, and 6 and 7 go unused. The
    // top two bits of octet 5 are forced to 01, the mark of a resolvable address: 0xF6 & 0x3F is
    // 0x36, and with 0x40 set it is 0x76.
    const uint8_t random[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0xF6, 0x77, 0x88};
    uint8_t encrypted[16] = {0xAA, 0xBB, 0xCC};
    for (int i = 3; i < 16; ++i) encrypted[i] = static_cast<uint8_t>(i);
    ASSERT_TRUE(control_->React("HCI_leRandom", {rec::HciStatusAndOctets(0x78, 0, random, 8)}, 0, true));
    ASSERT_TRUE(control_->React("HCI_leEncrypt", {rec::HciStatusAndOctets(0x56, 0, encrypted, 16)}, 0, true));
    uint8_t address[6] = {};
    EXPECT_EQ(chci_->generateResolvablePrivateRandomAddress(address, kIrk.data()), PASS);

    // The first three octets of the encryption answer, followed by prand with its marked last
    // octet.
    const Octets expected = {0xAA, 0xBB, 0xCC, 0x44, 0x55, 0x76};
    EXPECT_EQ(Octets(address, address + 6), expected);
    // prand is encrypted after its top bits are set (0x76, not 0xF6). Otherwise a peer that hashes
    // the address it received would get a different result.
    Octets plaintext(16, 0);
    plaintext[0] = 0x44;
    plaintext[1] = 0x55;
    plaintext[2] = 0x76;
    EXPECT_EQ(ArgOctets("HCI_leEncrypt", 1), plaintext);
    EXPECT_EQ(ArgOctets("HCI_leEncrypt", 0), kIrk);
    // The finished address goes to the controller and to the stack's security part, and the
    // context takes it as a random own address, so all three agree.
    EXPECT_EQ(ArgOctets("HCI_leSetRandomAddress", 0), expected);
    EXPECT_EQ(ArgOctets("RVK_SEC_LE_SetRandomAddress", 0), expected);
    EXPECT_TRUE(context_->GetOwnAddrRandom());
    EXPECT_EQ(Octets(context_->GetOwnAddress(), context_->GetOwnAddress() + 6), expected);
    // Logged before the hash is in place: the low octets are still 11 22 33, though the top bits
    // are already set.
    EXPECT_TRUE(HasLine(kvlog::kDetail, "randomAddress = 0x765544332211"));
    EXPECT_TRUE(HasLine(kvlog::kDetail, "encryptedData = 0x0F0E0D0C0B0A09080706050403CCBBAA"));
    EXPECT_TRUE(HasLine(kvlog::kEntry, "resolvableAddress = 0x765544CCBBAA"));
    EXPECT_TRUE(HasLine(kvlog::kExit, "generateResolvablePrivateRandomAddress, randomAddress = 0x765544CCBBAA"));
    // The IRK is in no line, in either octet order.
    EXPECT_FALSE(LogMentions("9B7D390A"));
    EXPECT_FALSE(LogMentions("EC0234A3"));
}

TEST_F(LeRolesTest, PrivateAddressFromTheControllerResolvesWithItsIrk) {
    uint8_t address[6] = {};
    EXPECT_EQ(chci_->generateResolvablePrivateRandomAddress(address, kIrk.data()), PASS);
    EXPECT_EQ(address[5] >> 6, 1);
    // Resolves the address as a peer would: hashing octets 3 to 5 with the IRK has to give octets
    // 0 to 2.
    EXPECT_EQ(Octets(address, address + 3), Ah(kIrk, address + 3));
    EXPECT_EQ(Octets(context_->GetOwnAddress(), context_->GetOwnAddress() + 6), Octets(address, address + 6));
}

TEST_F(LeRolesTest, PrivateAddressKeepsTheRandomOctetsWhenEncryptFails) {
    const uint8_t random[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0xF6, 0, 0};
    ASSERT_TRUE(control_->React("HCI_leRandom", {rec::HciStatusAndOctets(0x78, 0, random, 8)}, 0, true));
    ASSERT_TRUE(control_->SetDefaultAnswer("HCI_leEncrypt", false));
    uint8_t address[6] = {};
    EXPECT_EQ(chci_->generateResolvablePrivateRandomAddress(address, kIrk.data()), TIME_OUT);
    // The caller's buffer is already changed when encryption fails: it holds the random octets
    // with the top bits set, and no hash. Nothing is installed in the controller, stack or
    // context, so only a PASS makes the buffer usable.
    EXPECT_EQ(Octets(address, address + 6), (Octets{0x11, 0x22, 0x33, 0x44, 0x55, 0x76}));
    EXPECT_FALSE(context_->GetOwnAddrRandom());
    EXPECT_TRUE(control_->Calls("HCI_leSetRandomAddress").empty());
    EXPECT_TRUE(control_->Calls("RVK_SEC_LE_SetRandomAddress").empty());
    EXPECT_EQ(chci_->generateResolvablePrivateRandomAddress(nullptr, kIrk.data()), INCONC);
    EXPECT_EQ(chci_->generateResolvablePrivateRandomAddress(address, nullptr), INCONC);
}

TEST_F(LeRolesTest, PrivacyUsesTheLastBondedDevicesIrk) {
    for (int bonded : {0, 1, 2}) {
        SCOPED_TRACE(bonded);
        // Starts each round without the bonded devices and calls of the round before, so the
        // number of bonds is exactly the loop value.
        control_->Reset();
        context_->SetPrivacyFlagOn(true);
        for (int i = 0; i < bonded; ++i) {
            ::stack::LeSecurityInfo info{};
            // Gives each device its own key, 0x10 repeated for the first and 0x20 for the second.
            // With two bonds the key sent must be the 0x20 one.
            std::fill(std::begin(info.irk), std::end(info.irk), static_cast<uint8_t>(0x10 * (i + 1)));
            control_->AddLeSecurityInfo(info);
        }
        chci_->leCentralConfig(0, 0, peer_);
        const std::size_t encrypts = control_->Calls("HCI_leEncrypt").size();
        // Without a bonded device there is no key, so no address is generated, yet the scan
        // parameters below are still sent.
        EXPECT_EQ(encrypts, bonded == 0 ? 0u : 1u);
        if (bonded > 0) {
            EXPECT_EQ(ArgOctets("HCI_leEncrypt", 0), Octets(16, static_cast<uint8_t>(0x10 * bonded)));
        }
        EXPECT_EQ(control_->Calls("HCI_leSetScanParameters").size(), 1u);
    }
    // Privacy off: no address, whatever is bonded.
    control_->ClearJournal();
    context_->SetPrivacyFlagOn(false);
    chci_->leCentralConfig(0, 0, peer_);
    EXPECT_TRUE(control_->Calls("HCI_leRandom").empty());
}

// Builds an 18-octet block: 5 octets of head and the 13 characters of the name. The 0x0E in the
// head counts the type octet plus those 13. The fields carry a non-zero high octet in places, so
// the tests can see that only the low one is sent.
AdvertisingParameters PeripheralParameters() {
    AdvertisingParameters parameters{};
    parameters.addrType = 0x0101;
    parameters.advType = 0x0200;
    parameters.advFilter = 0x0103;
    parameters.AdvDataFlags = 0x0106;
    const char name[] = "VRO-GATT-0000";
    const uint8_t head[5] = {0x02, 0x01, 0x1A, 0x0E, 0x09};
    std::copy(head, head + 5, parameters.advData);
    // Copies 13 characters and leaves out the literal's terminating null, which would not belong
    // to the name element.
    std::copy(name, name + 13, parameters.advData + 5);
    parameters.advDataLength = 18;
    return parameters;
}

TEST_F(LeRolesTest, PeripheralAdvertisesWithTheAddressInItsName) {
    // The pointer leads into the context itself, so these writes change the address from which the
    // handler takes the name's suffix.
    uint8_t* own = context_->GetOwnAddress();
    own[0] = 0xA1;
    own[1] = 0x5E;
    AdvertisingParameters parameters = PeripheralParameters();
    EXPECT_EQ(chci_->lePeripheralConfigVerdict(&parameters, peer_), PASS);
    EXPECT_EQ(Calls("HCI_"), (std::vector<std::string>{"HCI_leAddDeviceToWhiteList", "HCI_leSetAdvertisingParameters",
                                                       "HCI_leSetAdvertisingData", "HCI_leSetScanResponseData"}));
    // The peripheral adds the peer once, with the low octet of addrType (0x0101 gives 1), whereas
    // the central adds it with both types.
    EXPECT_EQ(ArgValue("HCI_leAddDeviceToWhiteList", 0), 1u);
    const std::vector<uint64_t> advParameters = {0x0200, 0x0300, 0x00, 0, 1};
    for (std::size_t i = 0; i < advParameters.size(); ++i)
        EXPECT_EQ(ArgValue("HCI_leSetAdvertisingParameters", i), advParameters[i]) << i;
    EXPECT_EQ(ArgValue("HCI_leSetAdvertisingParameters", 6), 7u);
    EXPECT_EQ(ArgValue("HCI_leSetAdvertisingParameters", 7), 3u);
    // Two places differ from the input: the flags octet 0x1A becomes 0x06, the low octet of
    // AdvDataFlags, and the trailing 0000 becomes A15E.
    Octets data = {0x02, 0x01, 0x06, 0x0E, 0x09};
    for (char c : std::string("VRO-GATT-A15E")) data.push_back(static_cast<uint8_t>(c));
    EXPECT_EQ(ArgOctets("HCI_leSetAdvertisingData", 1), data);
    // The handler edits the caller's block in place, so a block used again already has the new
    // flags and name.
    EXPECT_EQ(Octets(parameters.advData, parameters.advData + 18), data);
    EXPECT_EQ(ArgOctets("HCI_leSetScanResponseData", 1), (Octets{0x03, 0x19, 0x00, 0x00}));
    EXPECT_TRUE(HasLine(kvlog::kDetail, "lePeripheralConfig - Could not read TSPX_tester_appearance, will use 0x0000 "
                                        "for apperance value."));
    EXPECT_TRUE(HasLine(kvlog::kEntry, "lePeripheralConfig(addrType = 0x101, advType = 0x200, AdvDataFlags = 0x106, "
                                       "advFilter = 0x103"));
    EXPECT_TRUE(HasLine(kvlog::kExit, "lePeripheralConfig"));
}

TEST_F(LeRolesTest, PeripheralScanResponseAndLengthBounds) {
    AdvertisingParameters parameters = PeripheralParameters();
    // 28 octets plus the 4 of the appearance would be 32, over the limit of 31. Here the
    // appearance is dropped with a log line and the verdict stays PASS, while brAdvertising
    // refuses the same length.
    parameters.scanRspDataLength = 28;
    std::fill(parameters.scanRspData, parameters.scanRspData + 28, 0x55);
    Pixit("TSPX_tester_appearance", "OCTETSTRING", "0341");
    EXPECT_EQ(chci_->lePeripheralConfigVerdict(&parameters, peer_), PASS);
    EXPECT_EQ(ArgOctets("HCI_leSetScanResponseData", 1), Octets(28, 0x55));
    EXPECT_EQ(CountLinesContaining("leaves no room for the appearance"), 1);

    control_->ClearJournal();
    parameters.scanRspDataLength = 5;
    EXPECT_EQ(chci_->lePeripheralConfigVerdict(&parameters, peer_), PASS);
    EXPECT_EQ(ArgOctets("HCI_leSetScanResponseData", 1), (Octets{0x55, 0x55, 0x55, 0x55, 0x55, 0x03, 0x19, 0x41, 0x03}));

    control_->ClearJournal();
    // Too much advertising data is refused before the white list is touched, so no command goes
    // out.
    parameters.advDataLength = 32;
    EXPECT_EQ(chci_->lePeripheralConfigVerdict(&parameters, peer_), INCONC);
    EXPECT_TRUE(Calls("HCI_").empty());

    control_->ClearJournal();
    // Puts the length back in range, so that the call gets as far as the unanswered white-list
    // command.
    parameters.advDataLength = 0;
    ASSERT_TRUE(control_->SetDefaultAnswer("HCI_leAddDeviceToWhiteList", false));
    EXPECT_EQ(chci_->lePeripheralConfigVerdict(&parameters, peer_), TIME_OUT);
    EXPECT_EQ(Calls("HCI_"), std::vector<std::string>{"HCI_leAddDeviceToWhiteList"});
}

TEST_F(LeRolesTest, PeripheralWithoutDataSendsTheFlagsAlone) {
    AdvertisingParameters parameters = PeripheralParameters();
    parameters.advDataLength = 0;
    chci_->lePeripheralConfig(&parameters, peer_);
    // With no caller data the name is not added either; the flags element alone makes up the three
    // octets.
    EXPECT_EQ(ArgOctets("HCI_leSetAdvertisingData", 1), (Octets{0x02, 0x01, 0x06}));
}

}  // namespace
}  // namespace gptest
