// Service discovery in the peer's SDP server (its records made from its
// GATT database, or raw records), and the confirmations of the attribute
// lists: the request order of both forms, the record handle, the missing
// record, the operator's answer to the range prompt, and the lists judged
// only within the octets they hold.
#include <algorithm>
#include <memory>

#include "gattproc/tests/support/client_procedures_fixture.h"
#include "gattproc/tests/support/prompt_script.h"

namespace gptest {
namespace {

using sim::Octets;
using sim::Uuid16;
namespace g = sim::gatt;
using Answer = PromptScript::Answer;
using Bytes = std::vector<uint8_t>;

// Protocol descriptor list value of 21 octets: an outer sequence of 0x13 (19) octets holds two
// inner ones. Octets 2-9 pair UUID 0x0100 with the PSM 0x001F, and octets 10-20 pair UUID 0x0007
// with the handles 0x0001 and 0x0005. Tests patch single octets by index (9 is the low octet of
// the PSM, 14 the low octet of the second UUID), so a change of layout has to be carried into
// those indices too.
const Bytes kGoodProtocolDescriptors = {0x35, 0x13, 0x35, 0x06, 0x19, 0x01, 0x00, 0x09, 0x00, 0x1F, 0x35,
                                        0x09, 0x19, 0x00, 0x07, 0x09, 0x00, 0x01, 0x09, 0x00, 0x05};
// Browse group list value of 5 octets: a sequence of 3 octets holding the one UUID 0x1002.
const Bytes kGoodBrowseGroups = {0x35, 0x03, 0x19, 0x10, 0x02};

// The peer's records: 0x00010001 for 0x1800 (0x0001-0x0003), 0x00010002 for
// 0x180F (0x0010-0x0012).
sim::PeerBuilder Peer() {
    // Each service takes three handles here (its declaration, the characteristic's declaration and
    // the value), so the first ends at 0x0003. The jump to 0x0010 leaves a gap, and a range taken
    // from the wrong service cannot pass for the right one.
    sim::PeerBuilder peer;
    peer.Service(Uuid16(0x1800)).Characteristic(Uuid16(0x2A00), g::kRead, Octets("Peer"));
    peer.At(0x0010).Service(Uuid16(0x180F)).Characteristic(Uuid16(0x2A19), g::kRead, {0x64});
    return peer;
}

// An attribute list (a sequence) of ID/value pairs.
Bytes AttributeList(const std::vector<std::pair<uint16_t, Bytes>>& attributes) {
    // The contents are gathered first because the list's header needs their length. Each ID goes
    // in as an unsigned 16-bit element, 0x09 and then the high octet before the low one: 0x0004
    // becomes 09 00 04.
    Bytes contents;
    for (const auto& [id, value] : attributes) {
        contents.insert(contents.end(), {0x09, static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id)});
        contents.insert(contents.end(), value.begin(), value.end());
    }
    // The header is two octets, 0x35 and a one-octet length, so the contents must stay at or below
    // 255 octets; a larger size would be cut by the cast. With the 21-octet protocol descriptors
    // under one ID the length is 3 + 21 = 24 and the whole list has 26 octets.
    Bytes list(2 + contents.size());
    list[0] = 0x35;
    list[1] = static_cast<uint8_t>(contents.size());
    std::copy(contents.begin(), contents.end(), list.begin() + 2);
    return list;
}

// Wraps a list as a response. A length of -1 stands for the list's own size; a smaller one leaves
// all octets in the buffer but declares fewer of them as received, which is how a truncated
// response is made. The copy has no bound of its own, so the list must fit the data array.
std::unique_ptr<SdpAttributeResponseBuffer> ResponseOf(const Bytes& list, int length = -1) {
    auto buffer = std::make_unique<SdpAttributeResponseBuffer>();
    std::copy(list.begin(), list.end(), buffer->data);
    buffer->length = static_cast<uint16_t>(length < 0 ? list.size() : length);
    return buffer;
}

// A list of 512 octets whose protocol descriptor list is its last 7: a
// filler attribute (a 496-character text) first.
Bytes FullListEndingInShortProtocolDescriptors() {
    // The size adds up to 6 + 496 + 10 = 512. This list has no sequence header around its pairs,
    // unlike those of AttributeList. The final value is 35 05 19 01 00 09 00: its last element
    // announces 16 bits and has one octet left, so reading a PSM or handles at their usual places
    // would run past the list's end.
    Bytes list = {0x09, 0x00, 0x01, 0x26, 0x01, 0xF0};  // ID 0x0001, text of 0x01F0 octets
    list.insert(list.end(), 0x1F0, 'x');
    list.insert(list.end(), {0x09, 0x00, 0x04, 0x35, 0x05, 0x19, 0x01, 0x00, 0x09, 0x00});
    return list;
}

// Counts the log lines of the engine category that begin with the prefix. Calling rfind with
// position 0 can match at the very start alone, so a line with the prefix further in is not
// counted. Given a prefix such as "browseGroupListAttribute[", the result is the number of octets
// the helper logged.
int CountDetailLines(const std::string& prefix) {
    int count = 0;
    for (const common::test::LogLine& line : common::test::LogLines())
        count += line.category == kvlog::kEngine && line.text.rfind(prefix, 0) == 0 ? 1 : 0;
    return count;
}

// Looks for the expected lines as a subsequence: other lines may stand between them, but each text
// must equal a whole output line and come after the previous match.
bool OutputInOrder(const std::vector<std::string>& expected) {
    const std::vector<std::string> lines = common::test::OutputLines();
    auto at = lines.begin();
    for (const std::string& text : expected) {
        at = std::find(at, lines.end(), text);
        if (at == lines.end()) return false;
        // Stepping past the match keeps one output line from serving two expected texts.
        ++at;
    }
    return true;
}

// The texts from here on are compared as whole lines, both in the output and in the log, so their
// wording and punctuation have to match the helper's exactly.
const char* const kL2capConfirmed =
    "Protocol Descriptor List Attribute confirmed to be of type UUID = L2CAP (0x0100) with value PSM = 0x001F.";
const char* const kL2capNotSet =
    "Protocol Descriptor List Attribute was not set to be of type UUID = L2CAP (0x0100) with value PSM = 0x001F.";
const char* const kAttConfirmed =
    "Protocol Descriptor List Attribute confirmed to be of type UUID = ATT (0x0007) with start/end handles.";
const char* const kAttNotSet =
    "Protocol Descriptor List Attribute was not set to be of type UUID = ATT (0x0007) with start/end handles.";
const char* const kPdlConfirmedStart = "Confirmed Protocol Descriptor List Attribute.";
const char* const kBrowseConfirmedStart = "Confirmed Browse Group List Attribute.";
const char* const kBrowseConfirmed = "Browse Group List Attribute confirmed to be of type UUID with value 0x1002.";
const char* const kBrowseNotSet = "Browse Group List Attribute was not set to be of type UUID with value 0x1002.";

// ---- the confirmations on given lists ----

enum class Confirm { kBrowse, kProtocolDescriptors };

// One row for the confirmation test: a list, the length declared for it and what the helper must
// return, print, append and log. The range flag is independent of the verdict, since a wrong PSM
// fails the list but still yields the handles.
struct ConfirmCase {
    const char* name;
    Confirm confirm;
    Bytes list;
    int length;  // -1: the list's size
    int verdict;
    std::vector<std::string> outputs;  // in this order
    bool range;                        // an entry appended (0x0001-0x0005)
    // The octets of the attribute value found in the list, one log line each; 0 when the attribute
    // was not found, because then there is no value to dump.
    int loggedOctets;
};

// Takes the value by copy, so the shared constant stays as it is for the other rows. The index is
// not checked and must lie inside the value.
Bytes WithOctet(Bytes value, std::size_t at, uint8_t octet) {
    value[at] = octet;
    return value;
}

// Octet 9 set to 0x19 turns the PSM into 0x0019: the L2CAP line fails, yet the ATT part is still
// read and the range kept. Octet 14 set to 0x08 turns the protocol into 0x0008, so no range is
// taken. The truncated row declares 20 of 26 octets, fewer than its header promises, and counts as
// not found, as does a list whose value starts with 0xFF. The rows are built at start-up from the
// constants above, so the table must stay below them in this file.
const ConfirmCase kConfirmCases[] = {
    {"GoodProtocolDescriptors", Confirm::kProtocolDescriptors, AttributeList({{0x0004, kGoodProtocolDescriptors}}),
     -1, PASS, {kPdlConfirmedStart, kL2capConfirmed, kAttConfirmed}, true, 21},
    {"PsmNotAtt", Confirm::kProtocolDescriptors,
     AttributeList({{0x0004, WithOctet(kGoodProtocolDescriptors, 9, 0x19)}}), -1, FAIL,
     {kPdlConfirmedStart, kL2capNotSet, kAttConfirmed}, true, 21},
    {"ProtocolNotAtt", Confirm::kProtocolDescriptors,
     AttributeList({{0x0004, WithOctet(kGoodProtocolDescriptors, 14, 0x08)}}), -1, FAIL,
     {kPdlConfirmedStart, kL2capConfirmed, kAttNotSet}, false, 21},
    {"ProtocolDescriptorsOfThreeOctets", Confirm::kProtocolDescriptors, AttributeList({{0x0004, {0x09, 0x00, 0x1F}}}),
     -1, FAIL, {kPdlConfirmedStart, kL2capNotSet, kAttNotSet}, false, 3},
    {"TruncatedList", Confirm::kProtocolDescriptors, AttributeList({{0x0004, kGoodProtocolDescriptors}}), 20, FAIL,
     {"Protocol Descriptor List was not found."}, false, 0},
    {"MalformedList", Confirm::kProtocolDescriptors, {0x35, 0x05, 0x09, 0x00, 0x04, 0xFF, 0xFF}, -1, FAIL,
     {"Protocol Descriptor List was not found."}, false, 0},
    {"NoProtocolDescriptors", Confirm::kProtocolDescriptors, AttributeList({{0x0005, kGoodBrowseGroups}}), -1, FAIL,
     {"Protocol Descriptor List was not found."}, false, 0},
    {"ShortValueAtTheEndOfAFullList", Confirm::kProtocolDescriptors, FullListEndingInShortProtocolDescriptors(), -1,
     FAIL, {kPdlConfirmedStart, kL2capNotSet, kAttNotSet}, false, 7},
    {"GoodBrowseGroups", Confirm::kBrowse, AttributeList({{0x0005, kGoodBrowseGroups}}), -1, PASS,
     {kBrowseConfirmedStart, kBrowseConfirmed}, false, 5},
    {"OtherBrowseGroup", Confirm::kBrowse, AttributeList({{0x0005, {0x35, 0x03, 0x19, 0x10, 0x01}}}), -1, FAIL,
     {kBrowseConfirmedStart, kBrowseNotSet}, false, 5},
    {"BrowseGroupsOfThreeOctets", Confirm::kBrowse, AttributeList({{0x0005, {0x19, 0x10, 0x02}}}), -1, FAIL,
     {kBrowseConfirmedStart, kBrowseNotSet}, false, 3},
    {"NoBrowseGroups", Confirm::kBrowse, AttributeList({{0x0004, kGoodProtocolDescriptors}}), -1, FAIL,
     {"Browse Group List was not found."}, false, 0},
};

// A separate plain suite for the tests that need no table row; the parameterized one below gets
// its row from GetParam.
class SdpConfirmation : public GattProcFixture {};
class Confirmation : public GattProcFixture, public ::testing::WithParamInterface<ConfirmCase> {};

TEST_P(Confirmation, VerdictLinesAndRange) {
    const ConfirmCase& c = GetParam();
    // Has to come before ResponseOf, which copies without a check. The fatal form ends the test
    // instead of writing past the data array, and the 512-octet row is the one that comes near the
    // limit.
    ASSERT_LE(c.list.size(), kSdpAttributeDataSize);
    auto buffer = ResponseOf(c.list, c.length);
    std::vector<SdpServiceHandleRange> ranges;
    // Both branches check the return value and the number of octets logged. The browse form takes
    // no range list, so the vector stays empty there, which agrees with the range flag of the
    // browse rows.
    if (c.confirm == Confirm::kBrowse) {
        EXPECT_EQ(helper_->confirmBrowseGroupList(buffer.get()), c.verdict);
        EXPECT_EQ(CountDetailLines("browseGroupListAttribute["), c.loggedOctets);
    } else {
        // The service class 0x1801 is not part of the list under test. The helper takes it as an
        // argument and puts it in the range entry, where it is checked below.
        EXPECT_EQ(helper_->confirmProtocolDescriptorList_noMMI(0x1801, buffer.get(), &ranges), c.verdict);
        EXPECT_EQ(CountDetailLines("protocolDescriptorListAttribute["), c.loggedOctets);
    }
    EXPECT_TRUE(OutputInOrder(c.outputs));
    // The same texts must also be in the log at detail level; the order was checked on the output
    // alone.
    for (const std::string& text : c.outputs) EXPECT_TRUE(HasLine(kvlog::kDetail, text)) << text;
    // Fatal on a mismatch, since the lines below read element 0. For a failed ATT part the list
    // must stay empty, not receive an entry with zero handles.
    ASSERT_EQ(ranges.size(), c.range ? 1u : 0u);
    if (c.range) {
        EXPECT_EQ(ranges[0].serviceClassUUID, 0x1801);
        EXPECT_EQ(ranges[0].startHandle, 0x0001);
        EXPECT_EQ(ranges[0].endHandle, 0x0005);
        EXPECT_TRUE(HasLine(kvlog::kDetail, "serviceClassUUID = '1801', startHandle = 0x0001, endHandle = 0x0005"));
    }
}

// The row's name becomes the end of the test's name, as in
// Sdp/Confirmation.VerdictLinesAndRange/TruncatedList. Names therefore have to be unique in the
// table and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Sdp, Confirmation, ::testing::ValuesIn(kConfirmCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A missing response gives INCONC, which keeps it apart from a response that was received and is
// wrong, which gives FAIL. The second call also shows that a null range list is accepted along
// with a null buffer.
TEST_F(SdpConfirmation, WithoutABufferIsInconclusive) {
    EXPECT_EQ(helper_->confirmBrowseGroupList(nullptr), INCONC);
    EXPECT_EQ(helper_->confirmProtocolDescriptorList_noMMI(0x1801, nullptr, nullptr), INCONC);
}

// The prompting form: the operator's answer decides; an L2CAP failure stays.
struct PromptCase {
    const char* name;
    // The bare attribute value; the test puts it under ID 0x0004 itself.
    Bytes value;
    Answer answer;
    int verdict;
    bool range;
};

// Cancelling and stopping come to the same result: INCONC and no entry. In the last row the PSM is
// 0x0019; accepting the range adds the entry but does not lift the verdict back to PASS.
const PromptCase kPromptCases[] = {
    {"Ok", kGoodProtocolDescriptors, Answer::kOk, PASS, true},
    {"Cancel", kGoodProtocolDescriptors, Answer::kCancel, INCONC, false},
    {"Stopped", kGoodProtocolDescriptors, Answer::kStopped, INCONC, false},
    {"OkAfterAnL2capFailure", WithOctet(kGoodProtocolDescriptors, 9, 0x19), Answer::kOk, FAIL, true},
};

class RangePrompt : public GattProcFixture, public ::testing::WithParamInterface<PromptCase> {};

TEST_P(RangePrompt, AnswerDecides) {
    const PromptCase& c = GetParam();
    // The prompt comes up inside the confirmation call, so the script and its answer must be in
    // place before that call is made.
    PromptScript script(*control_, key_);
    script.On("Start Handle", c.answer);
    auto buffer = ResponseOf(AttributeList({{0x0004, c.value}}));
    std::vector<SdpServiceHandleRange> ranges;
    EXPECT_EQ(helper_->confirmProtocolDescriptorList("Confirm the range of ", 0x180F, buffer.get(), &ranges), c.verdict);
    ASSERT_EQ(script.Seen().size(), 1u);
    // The prompt is the caller's text, then the service class and the two handles read from the
    // list. The whole text is compared, line breaks included.
    EXPECT_EQ(script.Seen()[0], "Confirm the range of 0x180F.\n\nStart Handle = 0x0001\nEnd Handle = 0x0005\n");
    EXPECT_EQ(script.Styles()[0], 0x11044u);  // style 3: the Yes/No prompt
    EXPECT_EQ(ranges.size(), c.range ? 1u : 0u);
    // The ATT line is printed once the operator has accepted the range, also in the row that fails
    // on the PSM. After a cancel or a stop it must be absent.
    EXPECT_EQ(HasOutputLine(kAttConfirmed), c.verdict != INCONC);
}

INSTANTIATE_TEST_SUITE_P(Sdp, RangePrompt, ::testing::ValuesIn(kPromptCases),
                         [](const auto& info) { return std::string(info.param.name); });

// 600 characters of caller's text do not fit the prompt, which ends up 511 characters long. The
// part from 0x180F to the last line break takes 51 of them, leaving 460 for the rest. It is the
// caller's text that is cut, so the operator still sees the handles being confirmed. The null
// range list shows that PASS does not depend on having somewhere to store the range.
TEST_F(SdpConfirmation, RangePromptKeepsTheRangeLinesWhenTheCallersTextIsTooLong) {
    PromptScript script(*control_, key_);
    script.On("Start Handle", Answer::kOk);
    auto buffer = ResponseOf(AttributeList({{0x0004, kGoodProtocolDescriptors}}));
    const std::string text(600, 'p');
    EXPECT_EQ(helper_->confirmProtocolDescriptorList(text.c_str(), 0x180F, buffer.get(), nullptr), PASS);
    ASSERT_EQ(script.Seen().size(), 1u);
    EXPECT_EQ(script.Seen()[0].size(), 511u);
    EXPECT_NE(script.Seen()[0].find("0x180F.\n\nStart Handle = 0x0001\nEnd Handle = 0x0005\n"), std::string::npos);
}

// Octet 0 becomes the highest: 12 34 56 78 gives 0x12345678, where the opposite order would give
// 0x78563412. The discovery depends on this conversion for the record handle it takes from the
// search response.
TEST_F(SdpConfirmation, ReverseByteOrderReadsOctetZeroHighest) {
    const uint8_t octets[4] = {0x12, 0x34, 0x56, 0x78};
    EXPECT_EQ(helper_->reverseByteOrder32(octets), 0x12345678u);
    EXPECT_TRUE(HasLine(kvlog::kDetail, "returnHandle = 0x12345678"));
}

// ---- the discovery against the peer's SDP server ----

class DiscoveryRequest : public ClientFixture {
protected:
    void SetUp() override {
        ClientFixture::SetUp();
        // A fatal failure in the base SetUp returns from that function alone, so without this
        // check the next lines would use a context that may not have been set up.
        if (HasFatalFailure()) return;
        // Six different octets, so that a reversed or shortened address shows up when the search
        // request's argument is compared.
        const uint8_t iut[6] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
        context_->SetBdAddrIut(iut);
    }
    // One raw record of the peer for the service class with the two lists.
    void SetRawRecord(uint32_t handle, uint16_t uuid, const Bytes& protocols, const Bytes& browse) {
        sim::SimSdpRecord record;
        record.handle = handle;
        // Begins with attribute 0x0001 holding the service class UUID, which is what the search
        // pattern is matched against. The pairs are stored one after the other, without the outer
        // sequence header that AttributeList adds.
        record.attributes = {0x09, 0x00, 0x01, 0x35, 0x03, 0x19, static_cast<uint8_t>(uuid >> 8), static_cast<uint8_t>(uuid)};
        // The two lists go in as given, malformed ones included, with their IDs in ascending
        // order. The pair holds the low octet of the ID; the high octet is 0 for both.
        for (const auto& [id, value] : std::vector<std::pair<uint8_t, Bytes>>{{0x04, protocols}, {0x05, browse}}) {
            record.attributes.insert(record.attributes.end(), {0x09, 0x00, id});
            record.attributes.insert(record.attributes.end(), value.begin(), value.end());
        }
        ASSERT_TRUE(control_->SetPeerSdpRecords({record})) << control_->LastError();
    }
    // The SDAP requests in order: "search" or the attribute ID of each request.
    std::vector<std::string> Requests() const {
        // Walks the journal in call order, so the result shows which attribute was asked for first
        // and where the discovery stopped. An ID list for one attribute has five octets, 35 03 09
        // and the ID: the last two, 00 04, give "0x0004". A request with an ID list of another
        // size adds no entry.
        std::vector<std::string> out;
        for (const sim::SimCall& call : control_->Journal()) {
            if (call.name == "SDAP_serviceSearchReq") out.push_back("search");
            if (call.name == "SDAP_serviceAttributeReq" && call.args[6].octets && call.args[6].octets->size() == 5)
                out.push_back(formatStdString("0x%.4X", (*call.args[6].octets)[3] << 8 | (*call.args[6].octets)[4]));
        }
        return out;
    }
};

TEST_F(DiscoveryRequest, SilentFormAsksForTheProtocolDescriptorsFirst) {
    SetPeer(Peer());
    std::vector<SdpServiceHandleRange> ranges;
    // The arguments after the range list are all different, so a swapped pair shows. 2 goes to the
    // security registration, 0x0A, 0x0B and 0x0C0D0E0F to both requests, 0x0123 to the search and
    // 0x0456 to the attribute requests.
    EXPECT_EQ(helper_->ServiceDiscoveryRequest(0x180F, &ranges, 2, 0x0A, 0x0B, 0x0C0D0E0F, 0x0123, 0x0456), PASS);
    EXPECT_EQ(Requests(), (std::vector<std::string>{"search", "0x0004", "0x0005"}));
    ASSERT_EQ(ranges.size(), 1u);
    EXPECT_EQ(ranges[0].serviceClassUUID, 0x180F);
    EXPECT_EQ(ranges[0].startHandle, 0x0010);
    EXPECT_EQ(ranges[0].endHandle, 0x0012);
    // The pattern, the ID lists and the pass-through arguments.
    EXPECT_EQ(ArgOctets("SDAP_serviceSearchReq", 5), (Bytes{0x35, 0x03, 0x19, 0x18, 0x0F}));
    EXPECT_EQ(ArgOctets("SDAP_serviceAttributeReq", 6, 0), (Bytes{0x35, 0x03, 0x09, 0x00, 0x04}));
    EXPECT_EQ(ArgOctets("SDAP_serviceAttributeReq", 6, 1), (Bytes{0x35, 0x03, 0x09, 0x00, 0x05}));
    // Expected arguments by position. Positions 1 and 5 of the search and 1 and 6 of the attribute
    // request are octet arguments; their zeros are placeholders that the loops skip. 0x00010002 is
    // the handle of the peer's second record, and the final 5 is the length of the pattern or ID
    // list.
    const std::vector<uint64_t> search = {1, 0, 0x0A, 0x0B, 0x0C0D0E0F, 0, 0x0123, 5};
    const std::vector<uint64_t> attribute = {1, 0, 0x0A, 0x0B, 0x0C0D0E0F, 0x00010002, 0, 0x0456, 5};
    for (std::size_t i = 0; i < search.size(); ++i)
        if (i != 1 && i != 5) {
            EXPECT_EQ(ArgValue("SDAP_serviceSearchReq", i), search[i]) << i;
        }
    for (std::size_t i = 0; i < attribute.size(); ++i)
        if (i != 1 && i != 6) {
            EXPECT_EQ(ArgValue("SDAP_serviceAttributeReq", i), attribute[i]) << i;
        }
    EXPECT_EQ(ArgOctets("SDAP_serviceSearchReq", 1), (Bytes{0x11, 0x22, 0x33, 0x44, 0x55, 0x66}));
    EXPECT_EQ(ArgValue("SDAP_registerSDPRecodsSecurity", 0), 2u);
    // Either result is accepted: whether there was something to unregister does not matter here,
    // just that the step ran and its result was logged.
    EXPECT_TRUE(common::test::HasLogLine(84, kvlog::kDetail, "unregisterSDPRecords = 0") ||
                common::test::HasLogLine(84, kvlog::kDetail, "unregisterSDPRecords = 1"));
    EXPECT_TRUE(HasOutputLine("Service Discovery Request completed successfully."));
    EXPECT_TRUE(HasLine(kvlog::kEntry, "ServiceDiscoveryRequest"));
    EXPECT_TRUE(HasLine(kvlog::kExit, "ServiceDiscoveryRequest"));
}

TEST_F(DiscoveryRequest, PromptingFormAsksForTheBrowseGroupsFirstAndPromptsTheRange) {
    SetPeer(Peer());
    PromptScript script(*control_, key_);
    script.On("Start Handle", Answer::kOk);
    std::vector<SdpServiceHandleRange> ranges;
    // The leading text selects the prompting form. Its order is the reverse of the silent form,
    // browse groups before protocol descriptors, so the operator is asked after the browse groups
    // have been confirmed.
    EXPECT_EQ(helper_->ServiceDiscoveryRequest("Battery service at ", 0x180F, &ranges, 0, 0, 0, 0, 0, 0), PASS);
    EXPECT_EQ(Requests(), (std::vector<std::string>{"search", "0x0005", "0x0004"}));
    ASSERT_EQ(script.Seen().size(), 1u);
    EXPECT_EQ(script.Seen()[0], "Battery service at 0x180F.\n\nStart Handle = 0x0010\nEnd Handle = 0x0012\n");
    EXPECT_EQ(ranges.size(), 1u);
    EXPECT_TRUE(HasOutputLine("Service Discovery Request completed successfully."));
}

TEST_F(DiscoveryRequest, TheFirstHandleOfTheSearchIsRequestedHighOctetFirst) {
    // Handle 0x00010005 has different octets at both ends, so the two byte orders cannot be
    // confused: 00 01 00 05 taken lowest first reads 0x05000100, and highest first 0x00010005.
    // Both readings are logged, and the second one must go into the attribute request.
    SetRawRecord(0x00010005, 0x1801, kGoodProtocolDescriptors, kGoodBrowseGroups);
    std::vector<SdpServiceHandleRange> ranges;
    EXPECT_EQ(helper_->ServiceDiscoveryRequest(0x1801, &ranges, 0, 0, 0, 0, 0, 0), PASS);
    EXPECT_EQ(ArgValue("SDAP_serviceAttributeReq", 5, 0), 0x00010005u);
    EXPECT_TRUE(HasLine(kvlog::kDetail, "attributeHandle = 0x05000100"));
    EXPECT_TRUE(HasLine(kvlog::kDetail, "attributeHandle = 0x00010005"));
    EXPECT_TRUE(HasLine(kvlog::kDetail, "returnHandle = 0x00010005"));
}

TEST_F(DiscoveryRequest, SilentFormWithoutARecordFailsAfterTheSearchAlone) {
    SetPeer(Peer());
    // 0x1812 is in neither of the peer's records, so the search succeeds but brings no handle. The
    // silent form stops there with FAIL; the message goes to the log as it is and to the output
    // with "Fail: " in front.
    EXPECT_EQ(helper_->ServiceDiscoveryRequest(0x1812, nullptr, 0, 0, 0, 0, 0, 0), FAIL);
    EXPECT_EQ(Requests(), (std::vector<std::string>{"search"}));
    EXPECT_TRUE(common::test::HasLogLine(123, kvlog::kError, "IUT returned no service record for 0x1812."));
    EXPECT_TRUE(HasOutputLine("Fail: IUT returned no service record for 0x1812."));
    EXPECT_FALSE(HasOutputLine("Service Discovery Request completed successfully."));
}

TEST_F(DiscoveryRequest, PromptingFormWithoutARecordAsksForHandleZeroFirst) {
    SetPeer(Peer());
    // The peer's server answers the request for handle 0 with an error response.
    EXPECT_EQ(helper_->ServiceDiscoveryRequest("x", 0x1812, nullptr, 0, 0, 0, 0, 0, 0), INCONC);
    EXPECT_EQ(Requests(), (std::vector<std::string>{"search", "0x0005"}));
    EXPECT_EQ(ArgValue("SDAP_serviceAttributeReq", 5, 0), 0u);
}

TEST_F(DiscoveryRequest, AnUnansweredSearchEndsWithItsVerdict) {
    SetPeer(Peer());
    // With the default answer off nothing completes the search. The verdict of the wait is handed
    // through as TIME_OUT, and no attribute request may follow.
    ASSERT_TRUE(control_->SetDefaultAnswer("SDAP_serviceSearchReq", false));
    EXPECT_EQ(helper_->ServiceDiscoveryRequest(0x180F, nullptr, 0, 0, 0, 0, 0, 0), TIME_OUT);
    EXPECT_EQ(Requests(), (std::vector<std::string>{"search"}));
}

TEST_F(DiscoveryRequest, AFailedConfirmationEndsTheDiscovery) {
    // The protocol UUID becomes 0x0008 while the browse groups stay good, so the failure can come
    // from the protocol descriptors alone. As they are asked for first, the request for 0x0005
    // must not appear.
    SetRawRecord(0x00010001, 0x1801, WithOctet(kGoodProtocolDescriptors, 14, 0x08), kGoodBrowseGroups);
    EXPECT_EQ(helper_->ServiceDiscoveryRequest(0x1801, nullptr, 0, 0, 0, 0, 0, 0), FAIL);
    EXPECT_EQ(Requests(), (std::vector<std::string>{"search", "0x0004"}));
    EXPECT_FALSE(HasOutputLine("Service Discovery Request completed successfully."));
}

}  // namespace
}  // namespace gptest
