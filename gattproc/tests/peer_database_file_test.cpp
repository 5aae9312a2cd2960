// The test support that writes a peer's declarations as a database file and
// loads it as the tester's local database: every parser's value form gives
// back the declared octets, the edge handles load, and rows without a text
// form are refused rather than changed.
#include "gattproc/tests/support/peer_database_file.h"

#include <gtest/gtest.h>

namespace gptest {
namespace {

// Copies the characters only, with no terminator octet, so a declared text value is as long as the
// text itself.
std::vector<uint8_t> Text(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// Adds nothing to the base fixture, which brings handler_ and the calls that load a database; the
// class only gives these tests their own suite name.
class PeerDatabaseFileTest : public LocalDatabaseFixture {};

TEST_F(PeerDatabaseFileTest, EveryValueFormLoadsTheDeclaredOctets) {
    std::vector<uint8_t> longText;
    // The value is long but printable, cycling from A to Z. As text it takes 300 characters, while
    // in the 0x form it would need 2 + 600 = 602, more than the 514 that the refusal test below
    // gives as the field's size.
    for (int i = 0; i < 300; ++i) longText.push_back(static_cast<uint8_t>('A' + i % 26));
    sim::PeerBuilder peer;
    // Handles run on from 0x0001 unless At moves them. A service, include or descriptor takes one
    // and a characteristic takes two, declaration then value. So the first service holds 0x0001 to
    // 0x0005, the battery service starts at 0x0006, and after At(0x0020) the two custom values
    // land on 0x0022 and 0x0024.
    peer.Service(sim::Uuid16(0x1800))
        .Characteristic(sim::Uuid16(0x2A00), sim::gatt::kRead, Text("Kolvane-Tester"))
        .Characteristic(sim::Uuid16(0x2A01), sim::gatt::kRead, {0x40, 0x03})
        .Service(sim::Uuid16(0x180F))
        .IncludedService(0x0001, 0x0005, sim::Uuid16(0x1800))
        .IncludedService(0x0020, 0x0022, {})
        .Characteristic(sim::Uuid16(0x2A19), sim::gatt::kRead | sim::gatt::kNotify, {0x64})
        .Descriptor(sim::Uuid16(sim::gatt::kClientConfiguration), {0x01, 0x00}, sim::SimAccess::kOpen,
                    sim::SimAccess::kOpen)
        .Descriptor(sim::Uuid16(sim::gatt::kUserDescription), Text("Battery level, in percent"))
        .At(0x0020)
        .Service(CustomUuid128(0xA000), false)
        .Characteristic(CustomUuid128(0xA001), sim::gatt::kRead, longText)
        .Characteristic(CustomUuid128(0xA002), sim::gatt::kRead | sim::gatt::kWrite, {0x00, 0x3B, 0x0A, 0xFF},
                        sim::SimAccess::kEncryption, sim::SimAccess::kAuthentication)
        .At(0xFFFE)
        .Characteristic(BaseForm(0x2A29), sim::gatt::kRead, Text("Maker, 2 UTF8 text"));
    ASSERT_TRUE(peer.ok());
    // The declaration placed at 0xFFFE puts its value on 0xFFFF, the highest handle ATT has, so
    // both ends of the range are loaded.
    ASSERT_EQ(peer.LastHandle(), 0xFFFF);

    SetPeerAndLocalDatabase(peer);  // also checks each handle's octets

    CdbHelper* files = handler_->GetCdbHelper();
    ASSERT_NE(files, nullptr);
    const DbLine* first = files->GetAttributeByHandle(0x0001);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->uuid.format, kUuidFormat16);
    EXPECT_EQ(first->uuid.gatt_uuid16.uuid16, 0x2800);
    // Passing false to Service declares a secondary service, hence 0x2801 here where handle 0x0001
    // has 0x2800.
    const DbLine* secondary = files->GetAttributeByHandle(0x0020);
    ASSERT_NE(secondary, nullptr);
    EXPECT_EQ(secondary->uuid.gatt_uuid16.uuid16, 0x2801);
    // Access letters: the encrypted read and authenticated write of 0x0024.
    const DbLine* secured = files->GetAttributeByHandle(0x0024);
    ASSERT_NE(secured, nullptr);
    EXPECT_EQ(secured->b_readable, 1);
    // Read and write were declared with different protection, so a swap of the two security
    // columns would show in these numbers.
    EXPECT_EQ(secured->i_readSecurity, 11);
    EXPECT_EQ(secured->b_writable, 1);
    EXPECT_EQ(secured->i_writeSecurity, 17);
    // Handle 0x0003 is the value of the first characteristic, declared with kRead alone, so its
    // write column must be 0.
    const DbLine* declaration = files->GetAttributeByHandle(0x0003);
    ASSERT_NE(declaration, nullptr);
    EXPECT_EQ(declaration->b_writable, 0);
    // The last attribute, typed with the base form, is loaded as 0x2A29.
    const DbLine* last = files->GetAttributeByHandle(0xFFFF);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->uuid.format, kUuidFormat16);
    EXPECT_EQ(last->uuid.gatt_uuid16.uuid16, 0x2A29);
}

TEST_F(PeerDatabaseFileTest, ALaterLoadReplacesTheEarlierDatabase) {
    SetLocalDatabase(sim::PeerBuilder().Service(sim::Uuid16(0x1800)).Service(sim::Uuid16(0x1801)));
    SetLocalDatabase(sim::PeerBuilder().Service(sim::Uuid16(0x180A)));
    ASSERT_NE(handler_->GetCdbHelper(), nullptr);
    // The first load leaves two rows and the second has one. Adding would give 3 records and
    // overwriting by handle would leave 2, so only a full replacement gives 1.
    EXPECT_EQ(handler_->GetCdbHelper()->RecordCount(), 1u);
}

TEST(PeerDatabaseText, RowsWithoutATextFormAreRefused) {
    const std::vector<uint8_t> binary(300, 0x00);
    // Each row breaks one rule, named by its label. In the second, the declaration at 0x0010 holds
    // the octets 0x20, 0x00 as its value handle, that is 0x0020, where the next handle would be
    // 0x0011.
    struct Row {
        const char* what;
        sim::SimPeerAttribute row;
    } rows[] = {
        {"binary value over the field's 514 characters", {0x0010, CustomUuid128(0xB000), binary}},
        {"characteristic value handle not the next one",
         {0x0010, sim::Uuid16(sim::gatt::kCharacteristic), {0x02, 0x20, 0x00, 0x00, 0x2A}}},
        {"device name with a blank", {0x0010, sim::Uuid16(0x2A00), Text("two words")}},
        {"service UUID of three octets", {0x0010, sim::Uuid16(sim::gatt::kPrimaryService), {1, 2, 3}}},
        {"type of three octets", {0x0010, {1, 2, 3}, {1}}},
        {"handle 0", {0x0000, sim::Uuid16(0x2A19), {1}}},
    };
    for (const Row& c : rows) {
        // Each row is converted in a list of its own, so a refusal can come from that row alone.
        const DatabaseText text = DatabaseTextOf({c.row});
        EXPECT_FALSE(text.ok) << c.what;
        EXPECT_NE(text.problem.find("has no database text form"), std::string::npos) << c.what;
    }
}

TEST(PeerDatabaseText, LinesCarryTheTitleAndTheFieldsInOrder) {
    // The builder numbers the three rows 1 to 3. The text of the declaration carries properties
    // and UUID but no value handle, which is why a value that does not follow directly cannot be
    // written in this form.
    const DatabaseText text =
        DatabaseTextOf(sim::PeerBuilder().Service(sim::Uuid16(0x180F)).Characteristic(sim::Uuid16(0x2A19), 0x12, {0x64}).Build());
    ASSERT_TRUE(text.ok) << text.problem;
    EXPECT_EQ(text.text, std::string(gattdb::kTitle) +
                             "0001;2800;attribute;declared;;R;N;N;N;0x180F;\r\n"
                             "0002;2803;attribute;declared;;R;N;N;N;{properties=0x12, UUID=0x2A19};\r\n"
                             "0003;2A19;attribute;declared;;R;N;N;N;0x64;\r\n");
}

}  // namespace
}  // namespace gptest
