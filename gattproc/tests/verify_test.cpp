// The discover-and-verify steps of services and characteristics against a
// peer declared with the builder (ranges the peer cannot declare are
// answered by injected records), and the judgement of declaration lists:
// counts, ranges, the two flags, the properties and the UUID match.
#include <cstring>
#include <optional>

#include "gattproc/tests/support/client_procedures_fixture.h"
#include "platform/stack/sim_stack_records.h"

namespace gptest {
namespace {

using sim::Octets;
using sim::Uuid16;
namespace g = sim::gatt;
namespace op = stack::att_op;

// The expected texts in the tables below spell this name out instead of building it from the
// constant, so changing it here means changing those strings too.
const std::string kName = "Heart Rate";

// 0x1800 once, 0x180D twice, 0x180F only as a secondary service (included
// from 0x0010); 0x2A37 twice and 0x2A38 once in the first 0x180D.
sim::PeerBuilder Peer() {
    // Handles are handed out in order, one per service or include declaration and two per
    // characteristic (declaration, then value); At() moves the next handle forward and so leaves
    // gaps. The trailing comments are the resulting handles, and the tests rely on them: the
    // search of 0x0010 to 0x001F covers the first 0x180D service and stops just short of the
    // second at 0x0020. An attribute inserted in the middle shifts those after it up to the next
    // At().
    sim::PeerBuilder peer;
    peer.Service(Uuid16(0x1800))                                     // 0x0001
        .Characteristic(Uuid16(0x2A00), g::kRead, Octets("Peer"))    // 0x0002, 0x0003
        .At(0x0010)
        .Service(Uuid16(0x180D))                                     // 0x0010
        .IncludedService(0x0030, 0x0032, Uuid16(0x180F))             // 0x0011
        .Characteristic(Uuid16(0x2A37), g::kNotify, {0x00, 0x40})    // 0x0012, 0x0013
        .Characteristic(Uuid16(0x2A38), g::kRead, {0x01})            // 0x0014, 0x0015
        .Characteristic(Uuid16(0x2A37), g::kNotify, {0x00, 0x41})    // 0x0016, 0x0017
        .At(0x0020)
        .Service(Uuid16(0x180D))                                     // 0x0020
        .Characteristic(Uuid16(0x2A39), g::kWrite, {0x00})           // 0x0021, 0x0022
        .At(0x0030)
        .Service(Uuid16(0x180F), false)                              // 0x0030
        .Characteristic(Uuid16(0x2A19), g::kRead, {0x64});           // 0x0031, 0x0032
    return peer;
}

class VerifyTest : public ClientFixture {
protected:
    void SetUp() override {
        ClientFixture::SetUp();
        // A fatal assertion in the base SetUp() only returns from that function, so without this
        // check the peer would be set on a fixture that is not ready.
        if (HasFatalFailure()) return;
        SetPeer(Peer());
    }
};

// One row per combination of the service check.
struct ServiceCase {
    // Becomes the last part of the gtest name, so it has to be unique in its table and made of
    // letters, digits and underscores only.
    const char* name;
    uint16_t uuid;
    // With nullopt the declared peer answers. The rows that inject use 0x180D, for which the peer
    // itself would give two ranges, so the expected count of 1 also shows that the injected answer
    // was the one used.
    std::optional<std::vector<GATT_HandleRange>> answered;  // injected ranges instead of the peer's
    bool trySecondary;
    bool verify;
    int verdict;
    // Size of the list after the call. The ranges found stay in the list even when the verdict is
    // FAIL, as in TwoVerified with 2.
    std::size_t ranges;
    const char* failOutput;  // null: no failure
    // Text of the error log line. It is compared only when failOutput is set, and is kept apart
    // from it because the wording can differ by more than the prefix: "does not have" in the
    // output becomes "does not send the handle range for" in the log.
    const char* failLine;
    // True only where trySecondary is set and the primary search found nothing: 0x1800 with
    // trySecondary finds its primary service and sends no such request, while 0x180F is found
    // through the include at 0x0011.
    bool secondarySearch;    // a Read By Type for the includes went out
};

// Without verify each row passes, whatever the count or range. With verify exactly one range is
// accepted, and it needs a start other than 0 and an end not below the start: 0x0005 to 0x0004 and
// 0x0000 to 0x0004 fail, 0x0001 to 0x0001 passes. The secondary search widens what is found but
// leaves the judgement as it is, so 0x1234 still fails after it.
const ServiceCase kServiceCases[] = {
    {"NoneUnverified", 0x1234, std::nullopt, false, false, PASS, 0, nullptr, nullptr, false},
    {"NoneVerified", 0x1234, std::nullopt, false, true, FAIL, 0, "Fail: IUT does not have Heart Rate.",
     "IUT does not send the handle range for Heart Rate.", false},
    {"NoneVerifiedSecondaryTried", 0x1234, std::nullopt, true, true, FAIL, 0, "Fail: IUT does not have Heart Rate.",
     "IUT does not send the handle range for Heart Rate.", true},
    {"OneVerified", 0x1800, std::nullopt, false, true, PASS, 1, nullptr, nullptr, false},
    {"OneFoundSecondaryNotTried", 0x1800, std::nullopt, true, true, PASS, 1, nullptr, nullptr, false},
    {"TwoUnverified", 0x180D, std::nullopt, false, false, PASS, 2, nullptr, nullptr, false},
    {"TwoVerified", 0x180D, std::nullopt, false, true, FAIL, 2, "Fail: IUT have more than one Heart Rate.",
     "IUT sends more than one handle range for Heart Rate.", false},
    {"SecondaryFound", 0x180F, std::nullopt, true, true, PASS, 1, nullptr, nullptr, true},
    {"SecondaryNotTried", 0x180F, std::nullopt, false, true, FAIL, 0, "Fail: IUT does not have Heart Rate.",
     "IUT does not send the handle range for Heart Rate.", false},
    {"EndBeforeStartVerified", 0x180D, std::vector<GATT_HandleRange>{{0x0005, 0x0004}}, false, true, FAIL, 1,
     "Fail: IUT does not send valid handle range for Heart Rate.",
     "IUT does not send valid handle range for Heart Rate.", false},
    {"EndBeforeStartUnverified", 0x180D, std::vector<GATT_HandleRange>{{0x0005, 0x0004}}, false, false, PASS, 1,
     nullptr, nullptr, false},
    {"StartZeroVerified", 0x180D, std::vector<GATT_HandleRange>{{0x0000, 0x0004}}, false, true, FAIL, 1,
     "Fail: IUT does not send valid handle range for Heart Rate.",
     "IUT does not send valid handle range for Heart Rate.", false},
    {"SingleHandleVerified", 0x180D, std::vector<GATT_HandleRange>{{0x0001, 0x0001}}, false, true, PASS, 1, nullptr,
     nullptr, false},
};

class ServiceMatrix : public VerifyTest, public ::testing::WithParamInterface<ServiceCase> {};

// Runs one row against the declared peer or the injected ranges, then checks the verdict, the
// list, the number of include searches and both kinds of text. The entry and exit log lines are
// expected on each path, failing ones included.
TEST_P(ServiceMatrix, VerdictRangesAndTexts) {
    const ServiceCase& c = GetParam();
    if (c.answered) AnswerRanges(*c.answered);
    // Starts with three default entries, so a procedure that appended without clearing would
    // return 4 instead of 1 for OneVerified.
    std::vector<GATT_HandleRange> ranges(3);  // cleared first
    EXPECT_EQ(helper_->DiscoverAndVerifyServiceByUuid(c.uuid, &ranges, kName, c.trySecondary, c.verify), c.verdict);
    EXPECT_EQ(ranges.size(), c.ranges);
    // The size comparison protects the indexing below: after a wrong count the EXPECT above has
    // reported it but execution goes on, and ranges[0] might not exist. Each injected list holds
    // one range, so index 0 covers it.
    if (c.answered && ranges.size() == c.answered->size()) {
        EXPECT_EQ(ranges[0].foundAttributeHandle, (*c.answered)[0].foundAttributeHandle);
        EXPECT_EQ(ranges[0].endFoundHandle, (*c.answered)[0].endFoundHandle);
    }
    EXPECT_EQ(Calls("ATT_cltReadByTypeReq").size(), c.secondarySearch ? 1u : 0u);
    int failLines = 0;
    // rfind with position 0 can match only at the start of the line, so this counts lines that
    // begin with "Fail:" and not those that merely contain it.
    for (const std::string& line : common::test::OutputLines()) failLines += line.rfind("Fail:", 0) == 0 ? 1 : 0;
    if (c.failOutput != nullptr) {
        EXPECT_TRUE(HasOutputLine(c.failOutput));
        EXPECT_TRUE(HasLine(kvlog::kError, c.failLine));
        // Exactly one, so that a row cannot pass when a second judgement prints its own failure
        // beside the expected one.
        EXPECT_EQ(failLines, 1);
    } else {
        EXPECT_EQ(failLines, 0);
    }
    // %.4X pads to four upper-case hex digits, so 0x180D is expected as "180D".
    EXPECT_TRUE(HasLine(kvlog::kEntry, formatStdString("DiscoverAndVerifyServiceByUuid (uuid = %.4X)", c.uuid)));
    EXPECT_TRUE(HasLine(kvlog::kExit, "DiscoverAndVerifyServiceByUuid()"));
}

INSTANTIATE_TEST_SUITE_P(Rows, ServiceMatrix, ::testing::ValuesIn(kServiceCases),
                         [](const ::testing::TestParamInfo<ServiceCase>& info) { return info.param.name; });

TEST_F(VerifyTest, SecondarySearchVerdictIsTheVerdict) {
    // Only Read By Type goes unanswered. The primary service search does not depend on it, so it
    // ends normally with no match for 0x180F and the time-out arises in the include search.
    ASSERT_TRUE(control_->SetDefaultAnswer("ATT_cltReadByTypeReq", false));
    std::vector<GATT_HandleRange> ranges;
    // Without verify the verdict of the secondary search is passed on unchanged. The second call
    // below differs only in verify: the empty list is then judged, and the resulting FAIL replaces
    // TIME_OUT.
    EXPECT_EQ(helper_->DiscoverAndVerifyServiceByUuid(0x180F, &ranges, kName, true, false), TIME_OUT);
    EXPECT_TRUE(ranges.empty());
    // Checked when asked for, whatever the search gave.
    EXPECT_EQ(helper_->DiscoverAndVerifyServiceByUuid(0x180F, &ranges, kName, true, true), FAIL);
    EXPECT_TRUE(HasOutputLine("Fail: IUT does not have Heart Rate."));
}

TEST_F(VerifyTest, NullRangesIsInconcWithNothingSent) {
    // Both flags are set to show that neither the secondary search nor the verification runs once
    // the pointer check has failed. One log line reports the null pointer, and the exit line is
    // still written on this early return.
    EXPECT_EQ(helper_->DiscoverAndVerifyServiceByUuid(0x1800, nullptr, kName, true, true), INCONC);
    EXPECT_TRUE(Calls("ATT_clt").empty());
    EXPECT_EQ(CountLinesContaining("is NULL"), 1);
    EXPECT_TRUE(HasLine(kvlog::kExit, "DiscoverAndVerifyServiceByUuid()"));
}

struct CharacteristicCase {
    const char* name;
    uint16_t uuid;
    bool verify;
    // Has an effect only together with verify: NoneUnverified sets it and still passes. It does
    // not govern duplicates either, since TwoVerified fails with the flag cleared.
    bool failIfNone;
    int verdict;
    std::size_t found;
    const char* failOutput;
};

// 0x2A37 is declared at 0x0012 and 0x0016 within the searched range, which gives the rows with 2;
// 0x2A38 is there once, at 0x0014, and 0x2A99 is not declared at all.
const CharacteristicCase kCharacteristicCases[] = {
    {"OneVerified", 0x2A38, true, true, PASS, 1, nullptr},
    {"NoneFailIfNone", 0x2A99, true, true, FAIL, 0, "Fail: Service does not contain Heart Rate Characteristic declaration."},
    {"NoneTolerated", 0x2A99, true, false, PASS, 0, nullptr},
    {"TwoVerified", 0x2A37, true, false, FAIL, 2, "Fail: More than one Heart Rate Characteristic instances are found."},
    {"TwoUnverified", 0x2A37, false, true, PASS, 2, nullptr},
    {"NoneUnverified", 0x2A99, false, true, PASS, 0, nullptr},
};

class CharacteristicMatrix : public VerifyTest, public ::testing::WithParamInterface<CharacteristicCase> {};

TEST_P(CharacteristicMatrix, VerdictListAndTexts) {
    const CharacteristicCase& c = GetParam();
    // Two default entries make a missing clear visible: the rows for an absent UUID would end with
    // 2 instead of 0.
    std::vector<GATT_HandleValue> declarations(2);  // cleared first
    // The bounds enclose the first 0x180D service and end before the next one begins at 0x0020.
    // The request arguments are checked below to show that the caller's start and end handles
    // reach the stack unchanged.
    EXPECT_EQ(helper_->DiscoverAndVerifyCharacteristicByUUID(0x0010, 0x001F, c.uuid, &declarations, kName, c.verify,
                                                             c.failIfNone),
              c.verdict);
    ASSERT_EQ(declarations.size(), c.found);
    for (const GATT_HandleValue& declaration : declarations) {
        EXPECT_EQ(declaration.value.value.characteristic.type.gatt_uuid16.uuid16, c.uuid);
    }
    EXPECT_EQ(ArgValue("ATT_cltReadByTypeReq", 0), 0x0010u);
    EXPECT_EQ(ArgValue("ATT_cltReadByTypeReq", 1), 0x001Fu);
    if (c.failOutput != nullptr) {
        EXPECT_TRUE(HasOutputLine(c.failOutput));
        // substr(6) drops the six characters of "Fail: ", because the error log carries the same
        // sentence without the prefix.
        EXPECT_TRUE(HasLine(kvlog::kError, std::string(c.failOutput).substr(6)));
    }
    EXPECT_TRUE(HasLine(kvlog::kExit, "DiscoverAndVerifyCharacteristicByUUID()."));
}

INSTANTIATE_TEST_SUITE_P(Rows, CharacteristicMatrix, ::testing::ValuesIn(kCharacteristicCases),
                         [](const ::testing::TestParamInfo<CharacteristicCase>& info) { return info.param.name; });

TEST_F(VerifyTest, CharacteristicTimeOutWithVerifyAndFailIfNoneFails) {
    // Characteristic discovery uses the same Read By Type request as the include search, so
    // leaving it unanswered makes both calls below time out with an empty list.
    ASSERT_TRUE(control_->SetDefaultAnswer("ATT_cltReadByTypeReq", false));
    std::vector<GATT_HandleValue> declarations;
    // With failIfNone cleared an empty list is tolerated, so the check adds nothing and TIME_OUT
    // remains. With it set, the second call judges the empty list as a failure and FAIL takes the
    // place of TIME_OUT.
    EXPECT_EQ(helper_->DiscoverAndVerifyCharacteristicByUUID(0x0010, 0x001F, 0x2A38, &declarations, kName, true, false),
              TIME_OUT);
    EXPECT_EQ(helper_->DiscoverAndVerifyCharacteristicByUUID(0x0010, 0x001F, 0x2A38, &declarations, kName, true, true),
              FAIL);
}

// ---- judgement of declaration lists (no stack traffic) -------------------------

GATT_HandleValue Declaration(uint16_t handle, uint8_t properties, const AttUuid& type) {
    GATT_HandleValue declaration;
    declaration.attributeHandle = handle;
    // This format belongs to the attribute type of the declaration itself, which is a 16-bit UUID
    // here in each case. The UUID of the characteristic is in the type member set below and
    // carries its own format, 16-bit or 128-bit.
    declaration.value.format = kUuidFormat16;
    declaration.value.gatt_uuid16.uuid16 = g::kCharacteristic;
    declaration.value.value.characteristic.properties = properties;
    // The value attribute directly follows its declaration, so a declaration at 0x0010 yields
    // 0x0011, the value handle that the tables expect. The cast is there because handle + 1 is
    // computed as int.
    declaration.value.value.characteristic.valueHandle = static_cast<uint16_t>(handle + 1);
    declaration.value.value.characteristic.type = type;
    return declaration;
}

// 0x2A37 matches at 0x0010 (properties 0x10), at 0x0020 (0x12) and at 0x0030
// in its base-UUID form (0x10); 0x0040 is a 128-bit UUID whose first two
// octets hold 0x2A37 and does not match.
std::vector<GATT_HandleValue> Declarations(int matches) {
    // The two entries that must not match are added for any count, so the list is never empty and
    // "none" means no match among real entries. The order is not by handle: 0x0040 stands ahead of
    // 0x0010, so a false match on it would come first and change the value handle found.
    std::vector<GATT_HandleValue> list;
    list.push_back(Declaration(0x0002, g::kRead, Uuid16Of(0x2A00)));
    list.push_back(Declaration(0x0040, g::kNotify, Uuid128Of(CustomUuid128(0x2A37))));
    if (matches >= 1) list.push_back(Declaration(0x0010, g::kNotify, Uuid16Of(0x2A37)));
    if (matches >= 2) list.push_back(Declaration(0x0020, g::kNotify | g::kRead, Uuid16Of(0x2A37)));
    if (matches >= 3) list.push_back(Declaration(0x0030, g::kNotify, Uuid128Of(BaseForm(0x2A37))));
    return list;
}

// Shared by the tables for VerifyCharacteristicByUUID and FindCharacteristicByUUID. The second
// procedure takes no properties, so its rows hold 0 there.
struct ListCase {
    const char* name;
    int matches;
    uint8_t properties;
    bool failIfNone;
    bool failIfMultiple;
    int verdict;
    uint16_t valueHandle;  // what the out value holds after the call (0x7777: untouched)
    // The complete expected output in order, compared as a whole; an extra line fails the row just
    // as a missing one does.
    std::vector<std::string> outputs;
};

class VerifyMatrix : public VerifyTest, public ::testing::WithParamInterface<ListCase> {};

const char* const kOne = "Found one instance of Heart Rate Characteristic declaration.";
// The value in this text is the expected one, not the one found, so it fits only rows that ask for
// 0x10; the row asking for 0x12 spells out its own text.
const char* const kNotProperty = "Fail: Heart Rate Characteristic property is not 0x10.";
const char* const kNoneFail = "Fail: Service does not contain Heart Rate Characteristic declaration.";
const char* const kMultipleFail = "Fail: More than one Heart Rate Characteristic instances are found.";

// The properties must be equal, not merely contain the expected bits: 0x12 includes 0x10 and still
// fails. With multiples tolerated, each match is judged and one wrong one decides: of 0x10, 0x12
// and 0x10 only the second prints a line, and the right one after it does not restore PASS. The
// value handle is stored for a single match, even when its properties are wrong, and stays
// untouched for none or several.
const ListCase kVerifyCases[] = {
    {"NoneTolerated", 0, 0x10, false, true, PASS, 0x7777, {}},
    {"NoneFails", 0, 0x10, true, true, FAIL, 0x7777, {kNoneFail}},
    {"OneRightProperties", 1, 0x10, true, true, PASS, 0x0011, {kOne}},
    {"OneOtherProperties", 1, 0x12, true, true, FAIL, 0x0011, {kOne, "Fail: Heart Rate Characteristic property is not 0x12."}},
    {"TwoFailIfMultiple", 2, 0x10, true, true, FAIL, 0x7777, {kMultipleFail}},
    {"TwoOneOtherProperties", 2, 0x10, true, false, FAIL, 0x7777, {kNotProperty}},
    {"ThreeBothOthersRight", 3, 0x10, true, false, FAIL, 0x7777, {kNotProperty}},
};

TEST_P(VerifyMatrix, VerdictOutValueAndOutputLines) {
    const ListCase& c = GetParam();
    std::vector<GATT_HandleValue> list = Declarations(c.matches);
    // 0x7777 belongs to no declaration in the list, so finding it afterwards proves that the
    // procedure did not write the value.
    uint16_t valueHandle = 0x7777;
    EXPECT_EQ(helper_->VerifyCharacteristicByUUID(0x2A37, &list, kName, c.properties, &valueHandle, c.failIfNone,
                                                  c.failIfMultiple),
              c.verdict);
    EXPECT_EQ(valueHandle, c.valueHandle);
    EXPECT_EQ(common::test::OutputLines(), c.outputs);
    for (const std::string& output : c.outputs) {
        // Only failures are looked up among the errors, without their prefix; kOne is an ordinary
        // message, which another test finds at detail level.
        if (output.rfind("Fail: ", 0) == 0) {
            EXPECT_TRUE(HasLine(kvlog::kError, output.substr(6)));
        }
    }
    // The list is judged entirely in memory. The empty name selects the calls of all kinds, so the
    // setup must not leave recorded calls behind either.
    EXPECT_TRUE(Calls("").empty()) << "no stack traffic";
    EXPECT_TRUE(HasLine(kvlog::kEntry, "VerifyCharacteristicByUUID (uuid = 2A37)"));
    EXPECT_TRUE(HasLine(kvlog::kExit, "VerifyCharacteristicByUUID()."));
}

INSTANTIATE_TEST_SUITE_P(Rows, VerifyMatrix, ::testing::ValuesIn(kVerifyCases),
                         [](const ::testing::TestParamInfo<ListCase>& info) { return info.param.name; });

TEST_F(VerifyTest, VerifyWithoutMatchTellsTheLogOnly) {
    std::vector<GATT_HandleValue> list = Declarations(0);
    // The out pointer is optional for this procedure, unlike for FindCharacteristicByUUID, which
    // answers INCONC to a null one.
    EXPECT_EQ(helper_->VerifyCharacteristicByUUID(0x2A37, &list, kName, 0x10, nullptr, false, false), PASS);
    EXPECT_TRUE(HasLine(kvlog::kDetail, "Service does not contain Heart Rate Characteristic declaration."));
}

TEST_F(VerifyTest, VerifySingleMatchWithoutOutPointer) {
    std::vector<GATT_HandleValue> list = Declarations(1);
    // A match would normally store its value handle, so this is the case where a missing null
    // check would write through the null pointer.
    EXPECT_EQ(helper_->VerifyCharacteristicByUUID(0x2A37, &list, kName, 0x10, nullptr, true, true), PASS);
    EXPECT_TRUE(HasLine(kvlog::kDetail, kOne));
}

class FindMatrix : public VerifyTest, public ::testing::WithParamInterface<ListCase> {};

// The out value follows other rules than in the table above: it becomes 0 when nothing matches and
// takes the first match otherwise, even when several make the verdict FAIL, so 0x0011 comes from
// the declaration at 0x0010. The count of 3 includes the base-UUID form at 0x0030, which shows
// that this form is matched as well.
const ListCase kFindCases[] = {
    {"NoneTolerated", 0, 0, false, true, PASS, 0x0000, {}},
    {"NoneFails", 0, 0, true, true, FAIL, 0x0000,
     {"Fail: Service does not contain any Heart Rate Characteristic declaration."}},
    {"OneOtherPropertiesIsFine", 1, 0, true, true, PASS, 0x0011, {kOne}},
    {"TwoFailIfMultiple", 2, 0, true, true, FAIL, 0x0011, {"Found 2 instances of Heart Rate characteristic."}},
    {"ThreeTolerated", 3, 0, true, false, PASS, 0x0011, {"Found 3 instances of Heart Rate characteristic."}},
};

TEST_P(FindMatrix, VerdictOutValueAndOutputLines) {
    const ListCase& c = GetParam();
    std::vector<GATT_HandleValue> list = Declarations(c.matches);
    uint16_t valueHandle = 0x7777;
    EXPECT_EQ(GattTestHelper::FindCharacteristicByUUID(0x2A37, &list, kName, &valueHandle, c.failIfNone,
                                                       c.failIfMultiple),
              c.verdict);
    EXPECT_EQ(valueHandle, c.valueHandle);
    EXPECT_EQ(common::test::OutputLines(), c.outputs);
    if (c.verdict == FAIL) {
        // Here the error line equals the output line, with any "Fail: " prefix kept, whereas
        // VerifyCharacteristicByUUID logs it without. Each FAIL row therefore needs at least one
        // output, or at(0) throws.
        EXPECT_TRUE(HasLine(kvlog::kError, c.outputs.at(0)));
    } else {
        // Looks at the log, not the output: ThreeTolerated does print "Found 3 instances of" but
        // passes, and then the sentence must not be in the log.
        EXPECT_EQ(CountLinesContaining("instances of"), 0);
    }
    EXPECT_TRUE(HasLine(kvlog::kEntry, "FindCharacteristicByUUID (uuid = 2A37)"));
    EXPECT_TRUE(HasLine(kvlog::kExit, "FindCharacteristicByUUID()."));
}

INSTANTIATE_TEST_SUITE_P(Rows, FindMatrix, ::testing::ValuesIn(kFindCases),
                         [](const ::testing::TestParamInfo<ListCase>& info) { return info.param.name; });

TEST_F(VerifyTest, FindWithoutMatchTellsTheLogOnly) {
    std::vector<GATT_HandleValue> list = Declarations(0);
    uint16_t valueHandle = 0x7777;
    EXPECT_EQ(GattTestHelper::FindCharacteristicByUUID(0x2A37, &list, kName, &valueHandle, false, false), PASS);
    EXPECT_TRUE(HasLine(kvlog::kDetail, "Service does not contain Heart Rate Characteristic declaration."));
}

TEST_F(VerifyTest, FalseMatchOfA128BitUuidIsGone) {
    // Only the 128-bit declaration whose first octets hold 0x2A37.
    std::vector<GATT_HandleValue> list = {Declaration(0x0040, g::kNotify, Uuid128Of(CustomUuid128(0x2A37)))};
    uint16_t valueHandle = 0x7777;
    // A false match would give PASS and 0x0041. The 0 checked next shows that the start value was
    // overwritten although nothing matched.
    EXPECT_EQ(GattTestHelper::FindCharacteristicByUUID(0x2A37, &list, kName, &valueHandle, true, true), FAIL);
    EXPECT_EQ(valueHandle, 0);
    EXPECT_EQ(helper_->VerifyCharacteristicByUUID(0x2A37, &list, kName, 0x10, &valueHandle, true, true), FAIL);
    // This text can only come from the second call, since FindCharacteristicByUUID words its
    // failure as "does not contain any".
    EXPECT_TRUE(HasOutputLine(kNoneFail));
}

// A vendor 128-bit UUID that carries 0x2A37 in octets 12-13 (at 0x0030,
// other properties) before or after the real 0x2A37 (0x0010), or alone.
struct VendorListCase {
    const char* name;
    // Order in which the two declarations are appended behind an unrelated one at 0x0002. Both
    // orders are run because a false match would show differently: placed first it would supply
    // the value handle, placed second it would only raise the count.
    std::vector<const char*> order;  // "vendor", "real"
    int verdict;                     // of both procedures (failIfNone, failIfMultiple set)
    uint16_t valueHandle;            // from FindCharacteristicByUUID
};

class VendorListMatrix : public VerifyTest, public ::testing::WithParamInterface<VendorListCase> {};

TEST_P(VendorListMatrix, OnlyTheRealDeclarationMatches) {
    const VendorListCase& c = GetParam();
    std::vector<GATT_HandleValue> list = {Declaration(0x0002, g::kRead, Uuid16Of(0x2A00))};
    for (const char* which : c.order) {
        // Converting to std::string compares the characters; comparing the const char pointers
        // would compare addresses. The vendor entry gets read and write properties instead of
        // notify, so a false match would also fail the property check. Any word other than
        // "vendor" adds the real declaration.
        list.push_back(std::string(which) == "vendor" ? Declaration(0x0030, g::kRead | g::kWrite, Uuid128Of(VendorUuid128(0x2A37)))
                                         : Declaration(0x0010, g::kNotify, Uuid16Of(0x2A37)));
    }
    uint16_t valueHandle = 0x7777;
    EXPECT_EQ(GattTestHelper::FindCharacteristicByUUID(0x2A37, &list, kName, &valueHandle, true, true), c.verdict);
    EXPECT_EQ(valueHandle, c.valueHandle);
    // A fresh variable, because valueHandle already holds the result of the first procedure. On
    // FAIL the two differ: FindCharacteristicByUUID has set its value to 0, while this one must
    // keep 0x7777.
    uint16_t verified = 0x7777;
    EXPECT_EQ(helper_->VerifyCharacteristicByUUID(0x2A37, &list, kName, g::kNotify, &verified, true, true), c.verdict);
    EXPECT_EQ(verified, c.verdict == PASS ? 0x0011 : 0x7777);
    // The word alone covers both log wordings for several matches, "instances of" and "instances
    // are found".
    EXPECT_EQ(CountLinesContaining("instances"), 0) << "never more than one match";
    EXPECT_EQ(CountLinesContaining("property is not"), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, VendorListMatrix,
    ::testing::Values(VendorListCase{"VendorFirst", {"vendor", "real"}, PASS, 0x0011},
                      VendorListCase{"VendorAfter", {"real", "vendor"}, PASS, 0x0011},
                      VendorListCase{"VendorAlone", {"vendor"}, FAIL, 0x0000}),
    [](const ::testing::TestParamInfo<VendorListCase>& info) { return info.param.name; });

TEST_F(VerifyTest, NullListsAndOutPointer) {
    uint16_t valueHandle = 0x7777;
    // Both procedures check the list pointer before they touch the out value: 0x7777 is still
    // there at the end, although FindCharacteristicByUUID sets it to 0 when a valid list has no
    // match.
    EXPECT_EQ(helper_->VerifyCharacteristicByUUID(0x2A37, nullptr, kName, 0x10, &valueHandle, true, true), INCONC);
    EXPECT_EQ(GattTestHelper::FindCharacteristicByUUID(0x2A37, nullptr, kName, &valueHandle, true, true), INCONC);
    EXPECT_EQ(CountLinesContaining("pValue pointer is NULL."), 2);
    std::vector<GATT_HandleValue> list = Declarations(1);
    // The list does contain a match here, so INCONC is due to the missing out pointer alone. The
    // call comes after the count of null messages, which therefore covers only the two null lists.
    EXPECT_EQ(GattTestHelper::FindCharacteristicByUUID(0x2A37, &list, kName, nullptr, true, true), INCONC);
    EXPECT_EQ(valueHandle, 0x7777);
    EXPECT_TRUE(common::test::OutputLines().empty());
    std::vector<GATT_HandleValue>* none = nullptr;
    // The range spans each valid handle, 1 to 0xFFFF, so the arguments are fine apart from the
    // null list, and the check below shows that no client request went out.
    EXPECT_EQ(helper_->DiscoverAndVerifyCharacteristicByUUID(1, 0xFFFF, 0x2A37, none, kName, true, true), INCONC);
    EXPECT_TRUE(Calls("ATT_clt").empty());
}

}  // namespace
}  // namespace gptest
