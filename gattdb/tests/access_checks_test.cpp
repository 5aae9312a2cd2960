// The access checks (security matrix over the simulated stack's states and a
// registered link-security fake), the typed search and the value functions.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "gattdb/link_security.h"
#include "gattdb/tests/db_test_support.h"
#include "runtime/test_case_handler.h"
#include "runtime/text_utils.h"

namespace {

using dbtest::Attr;

// Link-security fakes are registered under a suite name and not under a fixture, so a fake left
// behind by one test could answer for the next one that uses the same name.
class AccessChecks : public dbtest::RequestEnvironment {
protected:
    // Both names that a matrix row can use are cleared before the base class tears down its
    // environment. Tests that registered no fake come through here too, so unregistering an absent
    // name has to be harmless.
    void TearDown() override {
        gattdb::UnregisterLinkSecurity("GATT");
        gattdb::UnregisterLinkSecurity(kSuite);
        RequestEnvironment::TearDown();
    }
};

// One row sets the link states and names the answer they must give. 0x0100 is success; the others
// are ATT error codes: 0x05 insufficient authentication, 0x08 insufficient authorization, 0x0C key
// size too short, 0x0F insufficient encryption.
struct SecurityCase {
    const char* suite;
    const char* letter;  // RD letter of the attribute: A, B or E
    int encrypted, keySize, authorized, level, stackAuthenticated;
    // With nullopt the simulated stack's states decide. True makes the fake report authenticated
    // and level 2, false reports not authenticated and level 0.
    std::optional<bool> fakeAuthenticated;  // a registered fake (isAuthenticated and the level)
    AttResultCode result;
};

TEST_F(AccessChecks, SecurityMatrix) {
    // The suite name changes the authentication rule. Level 1 with stackAuthenticated 0 passes
    // letter "A" here, but the same states under "GATT" give 0x05.
    const char* kOther = kSuite;
    const std::vector<SecurityCase> cases = {
        // Authentication, other suites: the security level; 0 and 0xFFFF are none.
        {kOther, "A", 0, 16, 0, 1, 0, std::nullopt, 0x0100},
        {kOther, "A", 0, 16, 0, 0, 1, std::nullopt, 0x05},
        {kOther, "A", 0, 16, 0, 0xFFFF, 1, std::nullopt, 0x05},
        {kOther, "A", 0, 16, 0, 1, 0, false, 0x05},  // the fake's level 0
        {kOther, "A", 0, 16, 0, 0, 0, true, 0x0100},
        // Authentication, "GATT": isAuthenticated.
        {"GATT", "A", 0, 16, 0, 1, 1, std::nullopt, 0x0100},
        {"GATT", "A", 0, 16, 0, 1, 0, std::nullopt, 0x05},
        {"GATT", "A", 0, 16, 0, 0xFFFF, 1, std::nullopt, 0x05},
        {"GATT", "A", 0, 16, 0, 0, 0, true, 0x0100},
        {"GATT", "A", 0, 16, 0, 1, 1, false, 0x05},
        // Authorization.
        {kOther, "B", 0, 16, 1, 0, 0, std::nullopt, 0x0100},
        {kOther, "B", 1, 16, 0, 1, 1, std::nullopt, 0x08},
        {"GATT", "B", 0, 16, 0, 1, 1, true, 0x08},
        // Encryption and its key size.
        {kOther, "E", 1, 16, 0, 0, 0, std::nullopt, 0x0100},
        {kOther, "E", 1, 7, 0, 0, 0, std::nullopt, 0x0C},
        {kOther, "E", 0, 7, 1, 1, 1, std::nullopt, 0x0F},
        {"GATT", "E", 0, 16, 1, 1, 1, true, 0x0F},
        {"GATT", "E", 1, 7, 1, 1, 1, true, 0x0C},
        // No requirement.
        {kOther, "R", 0, 7, 0, 0, 0, std::nullopt, 0x0100},
    };
    for (const SecurityCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.suite << " " << c.letter << " enc " << c.encrypted << " key " << c.keySize
                                        << " auth " << c.authorized << " level " << c.level);
        // The letter fills both the read and the write column, which is why one expected result
        // serves the two checks below.
        DatabaseHelper& db = Build({Attr("0001", "2A19", "0x05", c.letter, c.letter)}, c.suite);
        SetState("HCI_GetIsEncrypted", c.encrypted);
        SetState("SEC_GetEncryptionKeySize", c.keySize);
        SetState("SEC_GetIsAuthorized", c.authorized);
        SetState("RVK_SEC_LE_Get_Current_Security_Information", c.level);
        SetState("SEC_LE_IsAuthenticated", c.stackAuthenticated);
        // An earlier row may have left a fake under this suite name. Without this a nullopt row
        // could be answered by that fake instead of the states just set.
        gattdb::UnregisterLinkSecurity(c.suite);
        if (c.fakeAuthenticated) {
            // The lambdas capture this copy by value because they are called after the block has
            // ended and stay registered until TearDown or the next row. A capture by reference
            // would dangle.
            const bool authenticated = *c.fakeAuthenticated;
            gattdb::RegisterLinkSecurity(
                c.suite, {[authenticated] { return authenticated; },
                          [authenticated] { return static_cast<uint16_t>(authenticated ? 2 : 0); }});
        }
        uint8_t buffer[23];
        uint16_t length = 0;
        EXPECT_EQ(db.Read(1, &length, buffer, sizeof buffer), c.result);
        // The write codes give the same answers.
        EXPECT_EQ(db.CheckSecurityRequirements(false, files_->RecordAt(0)), c.result);
        // Encryption is checked before the key size. That is why encrypted 0 with key size 7 gives
        // 0x0F and not 0x0C, and why the stack must not have been asked for the size.
        if (std::string(c.letter) == "E" && !c.encrypted) {
            EXPECT_TRUE(control_->Calls("SEC_GetEncryptionKeySize").empty());
        }
        // The check above takes the journal as this row's calls alone. A key size query from an
        // encrypted "E" row must not be seen by the unencrypted row after it.
        control_->ClearJournal();
    }
}

// The address set on the suite's handler has to reach the stack as the first argument of the level
// query. Level 1 lets both reads succeed, so each result shows that the check ran to its end.
TEST_F(AccessChecks, StackIsAskedWithThePeerAddress) {
    DatabaseHelper& db = Build({Attr("0001", "2A19", "0x05", "A")});
    const uint8_t peer[6] = {1, 2, 3, 4, 5, 6};
    TestCaseHandler::GetInstance(kSuite)->SetPeerAddress(peer);
    SetState("RVK_SEC_LE_Get_Current_Security_Information", 1);
    uint8_t buffer[23];
    uint16_t length = 0;
    EXPECT_EQ(db.Read(1, &length, buffer, sizeof buffer), 0x0100);
    const auto calls = control_->Calls("RVK_SEC_LE_Get_Current_Security_Information");
    // These two assertions stop the test before back() is used on an empty list or an empty
    // optional is dereferenced.
    ASSERT_FALSE(calls.empty());
    ASSERT_TRUE(calls.back().args.at(0).octets.has_value());
    EXPECT_EQ(*calls.back().args.at(0).octets, std::vector<uint8_t>(peer, peer + 6));
    // A null address does not drop the argument: the stack is then asked with six zero octets.
    TestCaseHandler::GetInstance(kSuite)->SetPeerAddress(nullptr);
    EXPECT_EQ(db.Read(1, &length, buffer, sizeof buffer), 0x0100);
    EXPECT_EQ(*control_->Calls("RVK_SEC_LE_Get_Current_Security_Information").back().args.at(0).octets,
              std::vector<uint8_t>(6, 0));
}

TEST_F(AccessChecks, ReadOneByType) {
    DatabaseHelper& db = Build({Attr("0001", "2800", "{0x1800}"), Attr("0002", "2A19", "0x01", "N"),
                                Attr("0003", "00002A1900001000800000805F9B34FC", "{05}"),
                                Attr("0004", "2A19", "0x02")});
    AttUuid level;
    MakeUuid16(&level, 0x2A19);
    struct Case {
        uint16_t start, end;
        AttResultCode result;
        // The start is an in-out parameter. It moves to the handle found, even when that attribute
        // may not be read, and keeps its value when the search finds nothing.
        uint16_t startAfter;
        uint16_t found;  // 0: null
    };
    // A valid range without a match gives 0x0A. An invalid one, with the start after the end or a
    // start of 0, which is no handle, gives 0x01.
    const std::vector<Case> cases = {
        {1, 0xFFFF, 0x02, 2, 2},       // not readable: moves to it
        {3, 0xFFFF, 0x0100, 3, 3},     // a 128-bit type of the same 16-bit value
        {5, 0xFFFF, 0x0A, 5, 0},       // none: the start stays
        {1, 1, 0x0A, 1, 0},
        {4, 3, 0x01, 4, 0},
        {0, 3, 0x01, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << ".." << c.end);
        uint16_t start = c.start;
        // None of the rows expects 0x1234, so a match proves that the call wrote its result.
        AttResultCode result = 0x1234;
        const DbLine* line = db.ReadOneByType(&start, c.end, level, &result);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(start, c.startAfter);
        EXPECT_EQ(line == nullptr ? 0 : line->i_handle, c.found);
    }
    // Without a database the call returns null and leaves the result as it was, so a caller cannot
    // read an answer from it.
    DatabaseHelper none(kSuite, nullptr);
    uint16_t start = 1;
    AttResultCode result = 0x1234;
    EXPECT_EQ(none.ReadOneByType(&start, 0xFFFF, level, &result), nullptr);
    EXPECT_EQ(result, 0x1234);
}

TEST_F(AccessChecks, ValueFunctions) {
    // The text 0x030201 is stored low octet first, as 01 02 03. Writing AA BB at offset 1
    // therefore leaves 01 AA BB.
    DatabaseHelper& db = Build({Attr("0001", "2A19", "0x030201"), Attr("0002", "2A00", "")});
    const uint8_t two[] = {0xAA, 0xBB};
    EXPECT_TRUE(db.UpdateFixedLengthAttributeValue(1, 2, two, 1));   // offset + length = size
    EXPECT_FALSE(db.UpdateFixedLengthAttributeValue(1, 2, two, 2));  // one further
    EXPECT_FALSE(db.UpdateFixedLengthAttributeValue(5, 1, two, 0));
    uint8_t buffer[3];
    uint16_t length = 0;
    ASSERT_EQ(db.ReadAttributeValue(1, &length, buffer, sizeof buffer), 0x0100);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + length), (std::vector<uint8_t>{0x01, 0xAA, 0xBB}));
    // A value of 3 octets with room for 2 is refused with 0x0D instead of being cut. The two lines
    // after it tell an unknown handle, 0x01, from a null length pointer, 0x0E.
    EXPECT_EQ(db.ReadAttributeValue(1, &length, buffer, 2), 0x0D);  // does not fit
    EXPECT_EQ(db.ReadAttributeValue(3, &length, buffer, sizeof buffer), 0x01);
    EXPECT_EQ(db.ReadAttributeValue(1, nullptr, buffer, sizeof buffer), 0x0E);

    // Unlike the fixed-length update, this one resizes the value: from empty to 600 octets, a size
    // that one octet could not hold, and back to none.
    std::vector<uint8_t> longValue(600, 0x5A);
    EXPECT_TRUE(db.UpdateAttributeValue(2, static_cast<uint16_t>(longValue.size()), longValue.data()));
    EXPECT_EQ(files_->RecordAt(1)->i_size, 600);
    EXPECT_TRUE(db.UpdateAttributeValue(2, 0, nullptr));
    EXPECT_EQ(files_->RecordAt(1)->p_value, nullptr);
    EXPECT_FALSE(db.UpdateAttributeValue(9, 1, two));
}

// An include declaration names its service by UUID, and its value must begin with that service's
// first and last handle, low octet first. The services stand on later lines here, so the handles
// cannot be known while the include's own line is read.
TEST_F(AccessChecks, IncludeHandlesComeFromTheGroups) {
    DatabaseHelper& db = Build({
        Attr("0001", "2800", "{0x1800}"), Attr("0002", "2802", "{UUID=0x180F}"), Attr("0003", "2802", "{UUID=0x1234}"),
        Attr("0004", "2802", "{UUID=0x0000AAAA00001000800000805F9B34FC}"), Attr("0010", "2800", "{0x180F}"),
        Attr("0011", "2A19", "0x01"), Attr("0020", "2801", "{0x0000AAAA00001000800000805F9B34FC}"),
        Attr("0021", "2A19", "0x02"),
    });
    (void)db;
    auto value = [&](std::size_t index) {
        const DbLine& line = *files_->RecordAt(index);
        return std::vector<uint8_t>(line.p_value, line.p_value + 4);
    };
    // The group of 0x180F runs from 0x0010 to 0x0011, since the next service starts at 0x0020. The
    // last group ends with the last attribute, 0x0021.
    EXPECT_EQ(value(1), (std::vector<uint8_t>{0x10, 0x00, 0x11, 0x00}));
    EXPECT_EQ(value(2), (std::vector<uint8_t>{0, 0, 0, 0}));  // a service not in the database
    EXPECT_EQ(value(3), (std::vector<uint8_t>{0x20, 0x00, 0x21, 0x00}));
}

TEST_F(AccessChecks, WriteRequestsAreServed) {
    DatabaseHelper& db = Build({Attr("0001", "2A19", "0x01", "R", "R")});
    const uint8_t two = 2;
    uint16_t inError = 0;
    EXPECT_EQ(db.Write(1, &two, 1, 0, 1), 0x0100);
    EXPECT_EQ(files_->RecordAt(0)->p_value[0], 2);
    // No characteristic declaration in front of handle 1.
    EXPECT_EQ(db.SignedWriteCommand(1, &two, 1, 0x0100), 0x01);
    // ExecuteWrite acts on what PrepareWrite queued, so the order matters. The result codes are
    // checked here, not the stored octet.
    EXPECT_EQ(db.PrepareWrite(1, 0, 1, &two), 0x0100);
    EXPECT_EQ(db.ExecuteWrite(1, &inError), 0x0100);
}

}  // namespace
