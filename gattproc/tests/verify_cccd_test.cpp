// The Client Characteristic Configuration descriptor of a range, checked
// and configured against a peer declared with the builder: the allowed
// values (a value of one octet is none), only the first descriptor in handle
// order, the write sequence, the read-back, and the verdicts of the steps
// that do not give PASS.
#include "gattproc/tests/support/client_procedures_fixture.h"
#include "platform/stack/sim_stack_records.h"

namespace gptest {
namespace {

using sim::Octets;
using sim::SimAccess;
using sim::Uuid16;
namespace g = sim::gatt;
namespace op = stack::att_op;

// Drives the CCCD check and the CCCD configuration against a simulated peer and judges each call
// by its verdict, the ATT requests recorded, the text logged or shown, and the octets the peer
// holds afterwards. A test installs its peer with Use first, then may change how the simulator
// answers, then calls the helper. Recorded requests add up over a test, so a count taken after a
// second helper call still includes those of the first.
constexpr uint16_t kFirstCccd = 0x0004;
constexpr uint16_t kSecondCccd = 0x0007;

// A characteristic with a user description and a CCCD holding value, then
// another with its own CCCD (0x0100), then a range without any.
sim::PeerBuilder Peer(std::vector<uint8_t> value) {
    // Handles run on from 0x0001: one for a service or descriptor, two for a characteristic
    // (declaration, then value). An attribute inserted here shifts the later ones, and with them
    // the two constants above and the ranges written out in the tests.
    sim::PeerBuilder peer;
    peer.Service(Uuid16(0x180D))                                                       // 0x0001
        .Characteristic(Uuid16(0x2A37), g::kNotify, {0x00, 0x40})                      // 0x0002, 0x0003
        .Descriptor(Uuid16(g::kClientConfiguration), std::move(value), SimAccess::kOpen,
                    SimAccess::kOpen)                                                  // 0x0004
        .Characteristic(Uuid16(0x2A38), g::kRead | g::kIndicate, {0x01})               // 0x0005, 0x0006
        .Descriptor(Uuid16(g::kClientConfiguration), {0x01, 0x00}, SimAccess::kOpen,
                    SimAccess::kOpen)                                                  // 0x0007
        .Characteristic(Uuid16(0x2A39), g::kRead, {0x00})                              // 0x0008, 0x0009
        .Descriptor(Uuid16(g::kUserDescription), Octets("Point"));                     // 0x000A
    return peer;
}

class CccdTest : public ClientFixture {
protected:
    void Use(std::vector<uint8_t> value) { SetPeer(Peer(std::move(value))); }
    // The next read of the peer answers these octets.
    void AnswerRead(const std::vector<uint8_t>& octets) {
        // Only the confirmation carries these octets; the peer's stored value stays as it is. That
        // is how a read-back can differ from what was just written.
        ASSERT_TRUE(control_->React("ATT_ReadReq", {sim::records::AttCltReadCfm(op::kCltReadCfm, octets.data(), octets.size())},
                                    0, true));
    }
    // Collects argument 2 of each write request in call order, so one comparison checks the number
    // of writes, their order and their octets.
    std::vector<std::vector<uint8_t>> Written() const {
        std::vector<std::vector<uint8_t>> values;
        for (std::size_t i = 0; i < control_->Calls("ATT_cltWriteReq").size(); ++i)
            values.push_back(ArgOctets("ATT_cltWriteReq", 2, i));
        return values;
    }
};

// One row of the check: the octets the peer holds, the one non-zero value accepted, and the
// verdict expected.
struct ValueCase {
    const char* name;
    // Least significant octet first: {0x02, 0x00} is 0x0002.
    std::vector<uint8_t> stored;
    uint16_t allowed;
    int verdict;
};

// 0x0003 contains the allowed bit 0x0001 and still fails, so the comparison is for equality, not a
// mask. {0x01, 0x01} is 0x0101, so the low octet alone does not decide. The one-octet rows would
// pass if padded with a zero octet; they fail because the length counts too.
const ValueCase kValueCases[] = {
    {"Zero", {0x00, 0x00}, 0x0001, PASS},
    {"Allowed", {0x02, 0x00}, 0x0002, PASS},
    {"OtherBits", {0x03, 0x00}, 0x0001, FAIL},
    {"HighOctet", {0x01, 0x01}, 0x0001, FAIL},
    {"OneOctetOfTheAllowedValue", {0x01}, 0x0001, FAIL},
    {"OneOctetZero", {0x00}, 0x0001, FAIL},
};

class CccdValues : public CccdTest, public ::testing::WithParamInterface<ValueCase> {};

TEST_P(CccdValues, OnlyZeroOrTheAllowedValuePass) {
    const ValueCase& c = GetParam();
    Use(c.stored);
    // No attribute of the peer has this handle, so finding it unchanged later shows that the out
    // value was not written.
    uint16_t handle = 0x7777;
    EXPECT_EQ(helper_->DiscoverAndVerifyCCCD(0x0003, 0x0004, c.allowed, &handle), c.verdict);
    // Comparing the whole list also proves that there was exactly one read.
    EXPECT_EQ(FirstArgs("ATT_ReadReq"), (std::vector<uint64_t>{kFirstCccd}));
    // The allowed value is printed as four hex digits, 0x0001 for example. The same text must be
    // absent on PASS and present on FAIL.
    const std::string fail =
        formatStdString("Fail: Client Characteristic Configuration can only be 0x0000 or 0x%.4X.", c.allowed);
    if (c.verdict == PASS) {
        EXPECT_EQ(handle, kFirstCccd);
        EXPECT_FALSE(HasOutputLine(fail));
    } else {
        EXPECT_EQ(handle, 0x7777);
        EXPECT_TRUE(HasOutputLine(fail));
        EXPECT_TRUE(HasLine(kvlog::kError, fail));
    }
    EXPECT_TRUE(HasLine(kvlog::kEntry, "DiscoverAndVerifyCCCD, startHandle = 0x0003, endHandle = 0x0004"));
    EXPECT_TRUE(HasLine(kvlog::kExit, "DiscoverAndVerifyCCCD"));
}

// The row name becomes part of the test name, so it must be unique and hold only letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Rows, CccdValues, ::testing::ValuesIn(kValueCases),
                         [](const ::testing::TestParamInfo<ValueCase>& info) { return info.param.name; });

TEST_F(CccdTest, OnlyTheFirstCccdOfTheRangeIsRead) {
    Use({0x03, 0x00});  // the second one (0x0001) would pass
    uint16_t handle = 0;
    EXPECT_EQ(helper_->DiscoverAndVerifyCCCD(0x0001, 0x000A, 0x0001, &handle), FAIL);
    // A single entry shows that the failure at 0x0004 is final and 0x0007 is not tried.
    EXPECT_EQ(FirstArgs("ATT_ReadReq"), (std::vector<uint64_t>{kFirstCccd}));
}

TEST_F(CccdTest, NullHandlePointerIsAllowed) {
    Use({0x01, 0x00});
    // The stored value matches, so this takes the success path, the one that would otherwise hand
    // the handle out.
    EXPECT_EQ(helper_->DiscoverAndVerifyCCCD(0x0003, 0x0004, 0x0001, nullptr), PASS);
}

TEST_F(CccdTest, RangeWithoutCccdFails) {
    Use({0x00, 0x00});
    uint16_t handle = 0x7777;
    // This range does hold a descriptor, the user description at 0x000A, so the search has to tell
    // descriptor types apart.
    EXPECT_EQ(helper_->DiscoverAndVerifyCCCD(0x0008, 0x000A, 0x0001, &handle), FAIL);
    // Two spaces follow "Fail:" here, and the wording differs from the one ConfigCCCD gives for
    // the same situation.
    const char* text = "Fail:  Characteristic does not contain Client Characteristic Configuration Descriptor.";
    EXPECT_TRUE(HasOutputLine(text));
    EXPECT_TRUE(HasLine(kvlog::kError, text));
    EXPECT_TRUE(Calls("ATT_ReadReq").empty());
    EXPECT_EQ(handle, 0x7777);
}

TEST_F(CccdTest, StepsThatDoNotPassEndTheCheckWithTheirVerdict) {
    Use({0x00, 0x00});
    uint16_t handle = 0x7777;
    // The peer stops answering reads, so the descriptor is found but the wait for its value runs
    // out.
    ASSERT_TRUE(control_->SetDefaultAnswer("ATT_ReadReq", false));
    EXPECT_EQ(helper_->DiscoverAndVerifyCCCD(0x0003, 0x0004, 0x0001, &handle), TIME_OUT);
    // The search goes unanswered as well now. The read count stays at the 1 of the first call, so
    // the second call ended before its read.
    ASSERT_TRUE(control_->SetDefaultAnswer("ATT_cltFindInfoReq", false));
    EXPECT_EQ(helper_->DiscoverAndVerifyCCCD(0x0003, 0x0004, 0x0001, &handle), TIME_OUT);
    EXPECT_EQ(Calls("ATT_ReadReq").size(), 1u);
    EXPECT_EQ(handle, 0x7777);
    EXPECT_EQ(CountLinesContaining("Fail:"), 0);
}

// ---- configuration --------------------------------------------------------------

TEST_F(CccdTest, ConfigOfZeroWritesZeroTwiceAndReadsNothing) {
    // The peer starts at 0x0001, so a final 0x0000 can only come from the writes.
    Use({0x01, 0x00});
    EXPECT_EQ(helper_->ConfigCCCD(0x0003, 0x0004, 0x0000, true), PASS);
    // Zero gets no shortcut: the clearing write and the write of the value are both sent, though
    // they carry the same octets.
    EXPECT_EQ(Written(), (std::vector<std::vector<uint8_t>>{{0x00, 0x00}, {0x00, 0x00}}));
    EXPECT_EQ(FirstArgs("ATT_cltWriteReq"), (std::vector<uint64_t>{kFirstCccd, kFirstCccd}));
    // Verification was asked for, yet a value of zero is not read back.
    EXPECT_TRUE(Calls("ATT_ReadReq").empty());
    EXPECT_EQ(PeerValue(kFirstCccd), (std::vector<uint8_t>{0x00, 0x00}));
    EXPECT_TRUE(HasLine(kvlog::kEntry, "ConfigCCCD()"));
    EXPECT_TRUE(HasLine(kvlog::kExit, "ConfigCCCD()"));
}

TEST_F(CccdTest, ConfigWritesZeroThenTheValueAndReadsItBack) {
    Use({0x01, 0x00});
    // 0x0002 differs from what either CCCD holds, so the peer's values below show which one was
    // written.
    EXPECT_EQ(helper_->ConfigCCCD(0x0001, 0x000A, 0x0002, true), PASS);
    EXPECT_EQ(Written(), (std::vector<std::vector<uint8_t>>{{0x00, 0x00}, {0x02, 0x00}}));
    EXPECT_EQ(FirstArgs("ATT_ReadReq"), (std::vector<uint64_t>{kFirstCccd}));
    EXPECT_TRUE(HasOutputLine("Client characteristic Configuration value is written successfully."));
    // Only the first CCCD of the range is touched.
    EXPECT_EQ(PeerValue(kFirstCccd), (std::vector<uint8_t>{0x02, 0x00}));
    EXPECT_EQ(PeerValue(kSecondCccd), (std::vector<uint8_t>{0x01, 0x00}));
}

TEST_F(CccdTest, ConfigWithoutVerifyReadsNothing) {
    Use({0x00, 0x00});
    EXPECT_EQ(helper_->ConfigCCCD(0x0003, 0x0004, 0x0001, false), PASS);
    // Leaving out the verification does not change the write sequence, only the read after it.
    EXPECT_EQ(Written(), (std::vector<std::vector<uint8_t>>{{0x00, 0x00}, {0x01, 0x00}}));
    EXPECT_TRUE(Calls("ATT_ReadReq").empty());
}

struct ReadBackCase {
    const char* name;
    std::vector<uint8_t> answered;
    // How the error line prints the answered octets as a number.
    const char* valueText;
};

class ConfigReadBack : public CccdTest, public ::testing::WithParamInterface<ReadBackCase> {};

TEST_P(ConfigReadBack, AnotherValueReadBackFails) {
    const ReadBackCase& c = GetParam();
    Use({0x00, 0x00});
    // The write itself succeeds; only the answer to the read-back is replaced.
    AnswerRead(c.answered);
    EXPECT_EQ(helper_->ConfigCCCD(0x0003, 0x0004, 0x0002, true), FAIL);
    EXPECT_TRUE(HasOutputLine("Fail: Client characteristic Configuration value is not written successfully."));
    EXPECT_FALSE(HasOutputLine("Client characteristic Configuration value is written successfully."));
    EXPECT_TRUE(HasLine(kvlog::kError,
                        formatStdString("Client characteristic Configuration value is not written successfully. "
                                        "Value = %s, ValueWrote = 0x0002",
                                        c.valueText)));
}

// {0x02} prints as 0x0002, the same as the value written, and must still fail because an octet is
// lacking. An empty answer prints as 0x0000.
INSTANTIATE_TEST_SUITE_P(Rows, ConfigReadBack,
                         ::testing::Values(ReadBackCase{"OtherValue", {0x03, 0x00}, "0x0003"},
                                           ReadBackCase{"OneOctet", {0x02}, "0x0002"},
                                           ReadBackCase{"Empty", {}, "0x0000"}),
                         [](const ::testing::TestParamInfo<ReadBackCase>& info) { return info.param.name; });

TEST_F(CccdTest, ConfigReadTimeOutIsTimeOutNotFail) {
    Use({0x00, 0x00});
    ASSERT_TRUE(control_->SetDefaultAnswer("ATT_ReadReq", false));
    EXPECT_EQ(helper_->ConfigCCCD(0x0003, 0x0004, 0x0002, true), TIME_OUT);
    // Without an answer nothing is known about the stored value, so no text may claim that the
    // write failed.
    EXPECT_EQ(CountLinesContaining("not written successfully"), 0);
    EXPECT_FALSE(HasOutputLine("Fail: Client characteristic Configuration value is not written successfully."));
}

TEST_F(CccdTest, ConfigWriteTimeOutIsNotTurnedIntoTheReadsVerdict) {
    // A read after the failed writes would find 0x0002 and turn the time-out into PASS.
    Use({0x02, 0x00});  // already holds the value
    ASSERT_TRUE(control_->SetDefaultAnswer("ATT_cltWriteReq", false));
    EXPECT_EQ(helper_->ConfigCCCD(0x0003, 0x0004, 0x0002, true), TIME_OUT);
    // The second write is sent even though the first one timed out.
    EXPECT_EQ(Calls("ATT_cltWriteReq").size(), 2u);
    EXPECT_TRUE(Calls("ATT_ReadReq").empty());
}

TEST_F(CccdTest, ConfigWithoutCccdFailsAndWritesNothing) {
    Use({0x00, 0x00});
    EXPECT_EQ(helper_->ConfigCCCD(0x0008, 0x000A, 0x0001, true), FAIL);
    EXPECT_TRUE(
        HasOutputLine("Fail: Characteristic does not contain Client Characteristic Configuration descriptor."));
    EXPECT_TRUE(HasLine(kvlog::kError, "Characteristic does not contain Client Characteristic Configuration descriptor."));
    EXPECT_TRUE(Calls("ATT_cltWriteReq").empty());
}

TEST_F(CccdTest, ConfigDescriptorSearchTimeOutEndsIt) {
    Use({0x00, 0x00});
    // The search is the first step, so its time-out leaves the peer unwritten, while the exit line
    // is still logged.
    ASSERT_TRUE(control_->SetDefaultAnswer("ATT_cltFindInfoReq", false));
    EXPECT_EQ(helper_->ConfigCCCD(0x0003, 0x0004, 0x0001, true), TIME_OUT);
    EXPECT_TRUE(Calls("ATT_cltWriteReq").empty());
    EXPECT_TRUE(HasLine(kvlog::kExit, "ConfigCCCD()"));
}

}  // namespace
}  // namespace gptest
