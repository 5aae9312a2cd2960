// Requests to the simulated stack and the waits for their answers, end to
// end: the controller's address, version, random number and LE Encrypt
// result reach the test context and the records' buffers, and the peer's
// service records answer a service search and an attribute request.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "events/event_results.h"
#include "events/tests/events_fixture.h"
#include "platform/common/format_std_string.h"

namespace {

using events_test::ContextFixture;
using events_test::kEngine;

// Keeps the stack interface of the test's key at hand. The tests share one pattern: build the
// expected list, call the stack, then wait. The wait takes the answering event off its queue, runs
// its handler and fills the matched record's buffer, so the context and the buffers hold their
// results once waitForEvent() has returned.
class EndToEndTest : public ContextFixture {
protected:
    void SetUp() override {
        ContextFixture::SetUp();
        // The base set-up has to come first: it composes key_ and selects the simulated stack for
        // it, and this call fetches the interface of that same key.
        stack_ = CStackInterface::GetInstance(key_);
    }
    CStackInterface* stack_ = nullptr;
};

TEST_F(EndToEndTest, ReadBdAddrGivesTheOwnAndIdentityAddresses) {
    ASSERT_TRUE(control_->SetState(sim::kStateBdAddr, 0x00C1C2C3C4C5C6));
    stack_->HCI_readBdAddr();
    OwnedExpectedEvents list;
    list.Add(kModuleHci, 0x67, 0x67);
    EXPECT_EQ(handler_->waitForEvent(list.list(), 1000), PASS);
    // The state's number 0x00C1C2C3C4C5C6 is stored lowest octet first, so C6 leads in the
    // context, while the log line prints the same address highest octet first.
    const uint8_t expected[6] = {0xC6, 0xC5, 0xC4, 0xC3, 0xC2, 0xC1};
    EXPECT_EQ(std::memcmp(context_->GetOwnAddress(), expected, 6), 0);
    EXPECT_EQ(std::memcmp(context_->GetOwnIdentityAddress(), expected, 6), 0);
    EXPECT_TRUE(common::test::HasLogLine(kEngine, 8, "status = Success, bdAddress = 0xC1C2C3C4C5C6"));
}

TEST_F(EndToEndTest, LocalVersionAndRandom) {
    uint8_t version = 0;
    std::array<uint8_t, 8> random{};
    // The filler shows how far the copy goes. The record below declares 6 octets of the 8, so
    // octets 6 and 7 must still hold 0xEE after the wait.
    random.fill(0xEE);
    OwnedExpectedEvents versionWait;
    versionWait.Add(kModuleHci, 0x77, 0x77, &version, 1);
    stack_->HCI_readLocalVersionInformation();
    EXPECT_EQ(handler_->waitForEvent(versionWait.list(), 1000), PASS);
    EXPECT_EQ(version, 6);

    OwnedExpectedEvents randomWait;
    randomWait.Add(kModuleHci, 0x78, 0x78, random.data(), 6);
    stack_->HCI_leRandom();
    EXPECT_EQ(handler_->waitForEvent(randomWait.list(), 1000), PASS);
    EXPECT_EQ(random[6], 0xEE);
    EXPECT_EQ(random[7], 0xEE);
    // The number is not known beforehand, so the expected line is composed from the octets the
    // wait delivered, octet 5 first.
    EXPECT_TRUE(common::test::HasLogLine(
        kEngine, 8,
        formatStdString("randomNumber = 0x%.2X%.2X%.2X%.2X%.2X%.2X", random[5], random[4], random[3], random[2],
                        random[1], random[0])));
}

TEST_F(EndToEndTest, LeEncryptOfTheAddressHashSample) {
    // IRK ec0234a357c8ad05341010a60a397d9b and r' from prand 708194, lowest
    // octet first as the controller takes them; the hash 0dfbaa lands in
    // octets 0-2 of the result.
    const uint8_t irk[16] = {0x9b, 0x7d, 0x39, 0x0a, 0xa6, 0x10, 0x10, 0x34,
                             0x05, 0xad, 0xc8, 0x57, 0xa3, 0x34, 0x02, 0xec};
    // The three prand octets come lowest first; the other 13 are zero through the initializer,
    // which is the padding of r' to a full block.
    uint8_t plaintext[16] = {0x94, 0x81, 0x70};
    std::array<uint8_t, 16> encrypted{};
    OwnedExpectedEvents list;
    list.Add(kModuleHci, 0x56, 0x56, encrypted.data(), 16);
    stack_->HCI_leEncrypt(irk, plaintext);
    EXPECT_EQ(handler_->waitForEvent(list.list(), 1000), PASS);
    EXPECT_EQ(encrypted[0], 0xaa);
    EXPECT_EQ(encrypted[1], 0xfb);
    EXPECT_EQ(encrypted[2], 0x0d);
}

TEST_F(EndToEndTest, ThePeersServiceRecordsAnswerSearchAndAttributeRequests) {
    // One record: handle 0x00010005, ServiceClassIDList { UUID 0x180F }.
    sim::SimSdpRecord record;
    record.handle = 0x00010005;
    record.attributes = {0x09, 0x00, 0x01, 0x35, 0x03, 0x19, 0x18, 0x0F};
    ASSERT_TRUE(control_->SetPeerSdpRecords({record})) << control_->LastError();
    const uint8_t address[6] = {1, 2, 3, 4, 5, 6};

    // These five octets equal the last five of the record's attributes, so the pattern has this
    // record to find.
    const uint8_t pattern[5] = {0x35, 0x03, 0x19, 0x18, 0x0F};
    std::array<uint8_t, 4> handle{};
    OwnedExpectedEvents search;
    search.Add(kModuleSdap, 0x01, 0x01, handle.data(), 4);
    stack_->SDAP_serviceSearchReq(1, address, 0, 0, 0, pattern, 0, sizeof pattern);
    EXPECT_EQ(handler_->waitForEvent(search.list(), 1000), PASS);
    // Unlike the Bluetooth address, the handle arrives highest octet first: 0x00010005 gives 00 01
    // 00 05.
    EXPECT_EQ(handle, (std::array<uint8_t, 4>{0x00, 0x01, 0x00, 0x05}));
    // One search yields two events, the handle (0x01) and then the completion (0x02). Taking the
    // second here keeps it out of the wait for the attribute answer.
    OwnedExpectedEvents complete;
    complete.Add(kModuleSdap, 0x02, 0x02);
    EXPECT_EQ(handler_->waitForEvent(complete.list(), 1000), PASS);

    const uint8_t ids[5] = {0x35, 0x03, 0x09, 0x00, 0x01};
    auto attributes = std::make_unique<SdpAttributeResponseBuffer>();
    OwnedExpectedEvents attributeWait;
    attributeWait.Add(kModuleSdap, 0x03, 0x03, attributes.get(), sizeof *attributes);
    stack_->SDAP_serviceAttributeReq(1, address, 0, 0, 0, record.handle, ids, 0, sizeof ids);
    EXPECT_EQ(handler_->waitForEvent(attributeWait.list(), 1000), PASS);
    const std::vector<uint8_t> list(attributes->data, attributes->data + attributes->length);
    // The answer wraps the pair in a sequence, so it may be longer than the record's attributes
    // and the pair need not start at octet 0.
    ASSERT_GE(list.size(), record.attributes.size());
    // The requested pair, inside the list's sequence.
    EXPECT_TRUE(std::search(list.begin(), list.end(), record.attributes.begin(), record.attributes.end()) != list.end());
}

}  // namespace
