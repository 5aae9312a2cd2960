// Value maintenance: the format list, the presentation and aggregate format
// rewrites over a scripted random source, the encoded-structure update and
// the notify/indicate switch.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "codecs/att_value_struct.h"
#include "gattdb/tests/timer_test_support.h"
#include "runtime/text_utils.h"

namespace {

using dbtest::Attr;

// Builds a characteristic declaration line with the IND and NOT columns at N. The properties are
// passed with their 0x prefix, the UUID without it, since the prefix is added here.
std::string Declaration(const std::string& handle, const std::string& props, const std::string& uuid) {
    return handle + ";2803;a;b;Characteristic;R;N;N;N;{properties=" + props + ", UUID=0x" + uuid + "};";
}

class ValueMaintenance : public dbtest::RequestEnvironment {
protected:
    // Copies the stored octets out of the record, so a result taken earlier does not follow later
    // rewrites. A missing handle and an empty value both come back as an empty vector.
    std::vector<uint8_t> Value(uint16_t handle) {
        const DbLine* line = files_->GetAttributeByHandle(handle);
        return line == nullptr ? std::vector<uint8_t>{} : std::vector<uint8_t>(line->p_value, line->p_value + line->i_size);
    }
    // Draws 300, 400, 500, ...
    void ScriptRandom() {
        // The counter lives in the lambda and is raised before it is returned, hence 300 first.
        // Expected octets depend on the order of the draws, so an additional draw in the helper
        // shifts the ones after it. The source is set on requests_, so a helper must exist before
        // this is called.
        requests_->SetRandomSource([n = 200u]() mutable { return n += 100; });
    }
};

// Building the list a second time still gives 27 entries, so it does not append duplicates. A size
// of 0 has more than one meaning: a key outside the list, such as 0 or 28, or a format of variable
// size, such as 27. Formats that do not fill whole octets are rounded up, as key 5 with 12 bits
// takes 2.
TEST_F(ValueMaintenance, FormatList) {
    DatabaseHelper& db = Build({Attr("0001", "2A19", "0x01")});
    EXPECT_EQ(db.GetCharacteristicFormat(9), 0);  // the list is not filled by the look-up
    EXPECT_EQ(db.ConstructFormatList(), 27);
    EXPECT_EQ(db.ConstructFormatList(), 27);
    const struct {
        uint8_t key, size;
    } sizes[] = {{0, 0}, {1, 1}, {5, 2}, {7, 3}, {9, 6}, {11, 16}, {19, 16}, {22, 2}, {24, 4}, {25, 0}, {27, 0}, {28, 0}};
    for (const auto& s : sizes) EXPECT_EQ(db.GetCharacteristicFormat(s.key), s.size) << int(s.key);
}

TEST_F(ValueMaintenance, PresentationFormatsRewrittenFromTheFoundHandleOn) {
    Build({Declaration("0001", "0x02", "2A19"), Attr("0002", "2A19", "0x01"), Attr("0003", "2904", "{0x04, 0, 0x2700, 1, 0x0000}"),
           Declaration("0004", "0x02", "2A6E"), Attr("0005", "2A6E", "0x0102"), Attr("0006", "2904", "{0x04, 0, 0x2700, 1, 0x0000}"),
           Declaration("FFFD", "0x02", "2A19"), Attr("FFFE", "2A19", "0x01"), Attr("FFFF", "2904", "{0x04, 0, 0x2700, 1, 0x0000}")});
    ScriptRandom();
    requests_->ReplaceCharacteristicPresentationFormat(14);  // sint16: 2 octets, random exponent
    // exponent 300 % 255, unit 0x2700 + 400 % 181, name space 500 % 255; the value 600 % 255, 700 % 255.
    EXPECT_EQ(Value(3), (std::vector<uint8_t>{14, 45, 0x26, 0x27, 245, 0, 0}));
    // The single stored octet does not fit a two-octet format, so the value is drawn anew after
    // its descriptor. That uses up 600 and 700, and the next descriptor starts at 800.
    EXPECT_EQ(Value(2), (std::vector<uint8_t>{90, 190}));
    // A value of the format's size keeps its octets: 800, 900, 1000 for the descriptor.
    EXPECT_EQ(Value(6), (std::vector<uint8_t>{14, 35, 0xB0, 0x27, 235, 0, 0}));
    EXPECT_EQ(Value(5), (std::vector<uint8_t>{0x01, 0x02}));
    // The descriptor at 0xFFFF is reached and the search ends there.
    EXPECT_EQ(Value(0xFFFF)[0], 14);
    // This value also had one octet; two now show that the rewrite covered the last characteristic
    // as well.
    EXPECT_EQ(Value(0xFFFE).size(), 2u);
}

// The constant draw 254 is 0xFE, so the mask shows directly in the result: 0x01 leaves 0, 0x03
// leaves 2, 0x0F leaves 14 and 0xFF leaves 254. For the 12-bit key 5 the mask applies to octet 1,
// the high one, because values are stored low octet first. The exponent is 254 % 255 = 254 where
// the format takes one, and 0 otherwise.
TEST_F(ValueMaintenance, FormatMasksAndExponentFlag) {
    struct Case {
        uint8_t key;
        std::size_t octet;
        uint8_t mask;
        bool exponent;
    };
    const Case cases[] = {{1, 0, 0x01, false}, {2, 0, 0x03, false}, {3, 0, 0x0F, false},
                          {5, 1, 0x0F, true},  {13, 1, 0x0F, true}, {22, 1, 0xFF, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.key));
        Build({Declaration("0001", "0x02", "2A6E"), Attr("0002", "2A6E", "0x010203"),
               Attr("0003", "2904", "{0x04, 0, 0x2700, 1, 0x0000}")});
        requests_->SetRandomSource([] { return 254u; });
        requests_->ReplaceCharacteristicPresentationFormat(c.key);
        const std::vector<uint8_t> value = Value(2);
        // Stops here if the value came out too short, since the next check indexes into it.
        ASSERT_GT(value.size(), c.octet);
        EXPECT_EQ(value[c.octet], 254 & c.mask);
        EXPECT_EQ(Value(3)[1], c.exponent ? 254 : 0);
    }
}

// The 2905 descriptor lists handles of 2904 descriptors, and the values joined are those of the
// characteristics they belong to. The order is that of the list, not of the database: 0x0006 gives
// 03 04 05 first, then 0x0003 gives 01 02. The result goes into the value at 0x0008, ahead of the
// 2905 descriptor.
TEST_F(ValueMaintenance, AggregateJoinsTheNamedValuesSkippingMissingHandles) {
    Build({Declaration("0001", "0x02", "2A6E"), Attr("0002", "2A6E", "0x0102"), Attr("0003", "2904", "{0x1B, 0, 0x2700, 1, 0x0000}"),
           Declaration("0004", "0x02", "2A6F"), Attr("0005", "2A6F", "0x030405"), Attr("0006", "2904", "{0x1B, 0, 0x2700, 1, 0x0000}"),
           Declaration("0007", "0x02", "2A5A"), Attr("0008", "2A5A", "0x00"), Attr("0009", "2905", "{0x0006, 0x0050, 0x0003}")});
    ScriptRandom();
    requests_->ReplaceCharacteristicFormat(27);  // struct: variable size, values kept
    EXPECT_EQ(Value(8), (std::vector<uint8_t>{0x03, 0x04, 0x05, 0x01, 0x02}));
    EXPECT_TRUE(dbtest::HasDbLine(kvlog::kError, "DatabaseHelper:ReplaceCharacteristicFormat() The aggregate names "
                                                 "handle 0x0050, which the database does not hold; it is skipped."));
}

// Three values of 250 octets make 750, so the aggregate takes the first two whole and 12 octets of
// the third.
TEST_F(ValueMaintenance, AggregateIsCutAt512Octets) {
    std::vector<std::string> lines;
    std::string handles = "{";
    std::string big = "0x";  // 250 octets, within the longest value field
    for (int i = 0; i < 250; ++i) big += "AB";
    for (int k = 0; k < 3; ++k) {
        const int base = 1 + 3 * k;
        lines.push_back(Declaration(fmt::format("{:04X}", base), "0x02", "2A6E"));
        lines.push_back(Attr(fmt::format("{:04X}", base + 1), "2A6E", big));
        lines.push_back(Attr(fmt::format("{:04X}", base + 2), "2904", "{0x1B, 0, 0x2700, 1, 0x0000}"));
        handles += fmt::format("0x{:04X}, ", base + 2);
    }
    lines.push_back(Declaration("000A", "0x02", "2A5A"));
    lines.push_back(Attr("000B", "2A5A", "0x00"));
    lines.push_back(Attr("000C", "2905", handles + "}"));
    // The helper works on a plain pointer to the database in files_, so it goes first and is
    // created again once the new database is loaded.
    requests_.reset();
    files_ = CdbHelper::CreateEmpty(kSuite, &registry_);
    std::string text(gattdb::kTitle);
    for (const std::string& line : lines) text += line + "\r\n";
    ASSERT_TRUE(files_->LoadText("aggregate", text));
    requests_ = std::make_unique<DatabaseHelper>(kSuite, files_.get());
    // Confirms that loading kept the long value whole; with shorter values the sum might not reach
    // the limit of 512.
    ASSERT_EQ(Value(2).size(), 250u);
    ScriptRandom();
    requests_->ReplaceCharacteristicFormat(27);
    EXPECT_EQ(Value(0x000B).size(), 512u);
    EXPECT_TRUE(dbtest::HasDbLine(kvlog::kError, "DatabaseHelper:ReplaceCharacteristicFormat() The aggregate value is cut at 512 octets."));
}

TEST_F(ValueMaintenance, StructUpdateKeepsTheValueWhenNothingIsEncoded) {
    DatabaseHelper& db = Build({Attr("0001", "2904", "{0x04, 0, 0x2700, 1, 0x0000}"),
                                Attr("0002", "0000180F00001000800000805F9B34FB", "0x0102", "R", "R"),
                                Attr("0003", "12345678123456781234567812345678", "0x0102", "R", "R")});
    AttValueStruct format{};
    MakeUuid16(&format, 0x2904);
    format.value.presentationFormat.format = 6;
    format.value.presentationFormat.unit = 0x2701;
    // The unit 0x2701 is stored low octet first, as 01 27, and the fields left at zero replace the
    // old name space of 1.
    EXPECT_TRUE(db.UpdateAttributeValue(1, &format));
    EXPECT_EQ(Value(1), (std::vector<uint8_t>{6, 0, 0x01, 0x27, 0, 0, 0}));
    EXPECT_FALSE(db.UpdateAttributeValue(2, &format));  // another type at that handle

    // The UUID is copied from the record itself, so the types agree and the refusal comes from the
    // encoder. The stored octets must survive it.
    AttValueStruct wide{};
    uint8_t uuid[16];
    std::memcpy(uuid, files_->GetAttributeByHandle(3)->uuid.gatt_uuid128.uuid128, 16);
    MakeUuid128(&wide, uuid);
    EXPECT_FALSE(db.UpdateAttributeValue(3, &wide));  // the encoder has nothing for it
    EXPECT_EQ(Value(3), (std::vector<uint8_t>{0x01, 0x02}));

    // Without a database the update reports failure.
    DatabaseHelper empty(kSuite, nullptr);
    EXPECT_FALSE(empty.UpdateAttributeValue(1, &format));
}

// The handle passed in is that of the value, while the properties octet that changes sits in the
// declaration before it. Starting from 0x32, mode 1 keeps notify (0x10) and drops indicate (0x20),
// giving 0x12. Any other property, here read (0x02), stays. Mode 3 and a handle that is not in the
// database are refused.
TEST_F(ValueMaintenance, NotifyOrIndicateSwitch) {
    DatabaseHelper& db = Build({Declaration("0001", "0x32", "2A19"), Attr("0002", "2A19", "0x01"),
                                Attr("0003", "2902", "0x0000")});
    EXPECT_FALSE(db.UpdateCharacteristicIndNtfy(2, 3));
    EXPECT_TRUE(db.UpdateCharacteristicIndNtfy(2, 1));
    EXPECT_EQ(Value(1)[0], 0x12);
    EXPECT_EQ(files_->GetAttributeByHandle(2)->b_notify, 1);
    EXPECT_EQ(files_->GetAttributeByHandle(2)->b_indicate, 0);
    // Indicate was cleared by the call before, so 0x22 shows that switching sets the wanted bit as
    // well as clearing the other one. The flags on the value's record follow the properties.
    EXPECT_TRUE(db.UpdateCharacteristicIndNtfy(2, 2));
    EXPECT_EQ(Value(1)[0], 0x22);
    EXPECT_EQ(files_->GetAttributeByHandle(2)->b_notify, 0);
    EXPECT_EQ(files_->GetAttributeByHandle(2)->b_indicate, 1);
    EXPECT_FALSE(db.UpdateCharacteristicIndNtfy(9, 1));
}

}  // namespace
