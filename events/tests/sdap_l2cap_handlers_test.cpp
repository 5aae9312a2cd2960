// The SDAP and L2CAP handlers: record handles, attribute data bounded at 512
// octets, remote devices with and without an extended inquiry response,
// enumerated devices, group confirmations, connectionless data owned by the
// caller, and the connection parameter update answered when no step waits.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "events/event_results.h"
#include "events/tests/events_fixture.h"
#include "platform/common/format_std_string.h"

namespace {

using events_test::ContextFixture;
using events_test::CountLines;
using events_test::kEngine;

// Each test lists the events it expects, with buffers for their results, passes one built event to
// WaitOne, and then checks the verdict and what the handler put into the buffers. The lists hold
// plain pointers to local variables, so those variables must live until the wait is over.
class SdapL2capHandlersTest : public ContextFixture {
protected:
    void SetUp() override {
        // The base class goes first, because context_ is used right after it.
        ContextFixture::SetUp();
        // The local device's address, six different octets. The answer to a connection parameter
        // update has to carry them in this same order.
        const uint8_t iut[6] = {0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6};
        context_->SetBdAddrIut(iut);
    }
};

// ---- SDAP ---------------------------------------------------------------------------------

TEST_F(SdapL2capHandlersTest, EveryServiceSearchRecordGetsTheFirstHandle) {
    // Two handles of four octets, 00 01 00 02 and 00 01 00 03. Only the first is taken from the
    // response.
    const uint8_t handles[8] = {0x00, 0x01, 0x00, 0x02, 0x00, 0x01, 0x00, 0x03};
    std::array<uint8_t, 4> first{};
    std::array<uint8_t, 4> second{};
    OwnedExpectedEvents list;
    list.Add(kModuleSdap, 0x01, 0x01, first.data(), 4);
    // A second expectation for the same event. One response has to fill both buffers with the same
    // first handle; the second buffer must not receive the second handle.
    list.Add(kModuleSdap, 0x01, 0x01, second.data(), 4);
    EXPECT_EQ(WaitOne(sim::records::SdapServiceSearchRsp(handles, sizeof handles), list.list()), PASS);
    EXPECT_EQ(first, (std::array<uint8_t, 4>{0x00, 0x01, 0x00, 0x02}));
    EXPECT_EQ(second, first);
    // A list shorter than one handle leaves the buffer alone.
    std::array<uint8_t, 4> untouched{};
    // 0xEE marks octets nobody wrote. Zeros would not do, as a handler might write zeros itself.
    untouched.fill(0xEE);
    OwnedExpectedEvents shortList;
    shortList.Add(kModuleSdap, 0x01, 0x01, untouched.data(), 4);
    // Three octets are one short of a handle. The event still counts as received, so the wait
    // passes, while the buffer stays as it was and an error line is logged.
    EXPECT_EQ(WaitOne(sim::records::SdapServiceSearchRsp(handles, 3), shortList.list()), PASS);
    EXPECT_EQ(untouched, (std::array<uint8_t, 4>{0xEE, 0xEE, 0xEE, 0xEE}));
    EXPECT_TRUE(common::test::HasLogLine(kEngine, 4, "sdapServiceSearchRspHandler - the response holds no whole record handle."));
    EXPECT_TRUE(common::test::HasLogLine(kEngine, 1, "sdapServiceSearchRspHandler"));
}

TEST_F(SdapL2capHandlersTest, AttributeDataIsCopiedWithinItsBlockAndTheBuffer) {
    // The event states a length (announced) and brings a number of octets (present). The stored
    // length is the smallest of announced, present and the buffer's 512: 600 announced and present
    // gives 512, 100 announced with 40 present gives 40. The data counts as cut when less is
    // stored than was announced, so 0 announced with 20 present is not a cut.
    struct Case {
        uint16_t announced;
        std::size_t present;
        uint16_t stored;
        bool cut;
    };
    for (const Case& c : {Case{10, 10, 10, false}, Case{600, 600, 512, true}, Case{100, 40, 40, true},
                          Case{512, 512, 512, false}, Case{0, 20, 0, false}}) {
        SCOPED_TRACE(c.announced);
        // Clears the log so that the count at the end of the loop covers this case alone.
        common::test::ClearCaptured();
        std::vector<uint8_t> data(c.present);
        // Steps of 7 modulo 256 give 256 different values before they repeat, so data copied from
        // a shifted position does not compare equal.
        for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
        auto buffer = std::make_unique<SdpAttributeResponseBuffer>();
        std::memset(buffer.get(), 0xEE, sizeof *buffer);
        OwnedExpectedEvents list;
        list.Add(kModuleSdap, 0x03, 0x03, buffer.get(), sizeof *buffer);
        EXPECT_EQ(WaitOne(sim::records::SdapServiceAttributeRsp(c.announced, data.data(), data.size()), list.list()),
                  PASS);
        EXPECT_EQ(buffer->length, c.stored);
        EXPECT_EQ(std::memcmp(buffer->data, data.data(), c.stored), 0);
        // The octet just after the copied ones must still hold the fill value. With 512 stored
        // there is no such octet inside the data field, and reading one would go past its end.
        if (c.stored < kSdpAttributeDataSize) {
            EXPECT_EQ(buffer->data[c.stored], 0xEE);
        }
        // Exactly one line for a cut, such as "512 of 600", and none when all the announced octets
        // were stored.
        EXPECT_EQ(CountLines(kEngine, 4,
                             formatStdString("sdapServiceAttributeRspHandler - %d of %d attribute octets copied.",
                                             int(c.stored), int(c.announced))),
                  c.cut ? 1 : 0);
    }
}

TEST_F(SdapL2capHandlersTest, RemoteDeviceWithAndWithoutItsExtendedInquiryResponse) {
    const uint8_t address[6] = {1, 2, 3, 4, 5, 6};
    const uint8_t three[3] = {0x0A, 0x0B, 0x0C};
    // Runs from 1 to 240 and so contains no zero, which keeps copied octets apart from the zero
    // padding checked below.
    std::vector<uint8_t> eir(240);
    for (std::size_t i = 0; i < eir.size(); ++i) eir[i] = static_cast<uint8_t>(i + 1);
    struct Case {
        const char* name;
        std::size_t eirSize;  // 0: none
        // Whether the caller provides memory for the extended inquiry response.
        bool area;
    };
    for (const Case& c : {Case{"whole", 240, true}, Case{"short", 100, true}, Case{"none", 0, true},
                          Case{"no area", 240, false}}) {
        SCOPED_TRACE(c.name);
        common::test::ClearCaptured();
        std::array<uint8_t, 240> area{};
        area.fill(0xEE);
        SdpRemoteDeviceResult result{};
        // The pointer works both ways. The caller sets it to its own 240-octet area before the
        // wait; afterwards it still points there if a response was copied and is null if the event
        // brought none.
        result.extendedInquiryResponse = c.area ? area.data() : nullptr;
        OwnedExpectedEvents list;
        list.Add(kModuleSdap, 0x04, 0x04, &result, sizeof result);
        StackEvent* event =
            sim::records::SdapRemoteDeviceRsp(address, three, 0x0D, c.eirSize ? eir.data() : nullptr, c.eirSize);
        EXPECT_EQ(WaitOne(event, list.list()), PASS);
        EXPECT_EQ(std::memcmp(result.address, address, 6), 0);
        EXPECT_EQ(std::memcmp(result.octets10to12, three, 3), 0);
        EXPECT_EQ(result.octet13, 0x0D);
        if (c.eirSize == 0) {
            // Without a response the pointer is cleared and the area is not touched, so old octets
            // cannot be taken for a new response.
            EXPECT_EQ(result.extendedInquiryResponse, nullptr);
            EXPECT_EQ(area[0], 0xEE);
        } else if (!c.area) {
            // With no area there is nowhere to copy to. The pointer stays null and the other
            // fields are filled all the same.
            EXPECT_EQ(result.extendedInquiryResponse, nullptr);
        } else {
            EXPECT_EQ(result.extendedInquiryResponse, area.data());
            EXPECT_EQ(std::memcmp(area.data(), eir.data(), c.eirSize), 0);
            // A short response is padded with zeros up to 240: with 100 octets received, 100 to
            // 239 must be 0 and no longer 0xEE. ASSERT stops at the first wrong octet instead of
            // reporting each one.
            for (std::size_t i = c.eirSize; i < area.size(); ++i) ASSERT_EQ(area[i], 0) << i;
        }
        bool detail = false;
        for (const common::test::LogLine& line : common::test::LogLines()) {
            // Compares just the start of the line, because the pointer value at its end differs
            // from run to run. The address 1 to 6 is printed last octet first, and the length is
            // the one received, even when there was no area to copy into.
            detail |= line.level == 2 &&
                      line.text.rfind(formatStdString("sdapRemoteDeviceRspHandler() length = %d, bd_addr=0x060504030201, "
                                                      "pointer to EIR=",
                                                      int(c.eirSize)),
                                      0) == 0;
        }
        EXPECT_TRUE(detail);
    }
}

TEST_F(SdapL2capHandlersTest, EnumeratedRemoteDevice) {
    // All the values in this event differ, so a field filled from a neighbouring position fails
    // its check.
    const uint8_t four[4] = {0x21, 0x22, 0x23, 0x24};
    SdpEnumRemoteDeviceResult result{};
    OwnedExpectedEvents list;
    list.Add(kModuleSdap, 0x05, 0x05, &result, sizeof result);
    EXPECT_EQ(WaitOne(sim::records::SdapEnumRemoteDeviceRsp(0x31, 0x4142, four), list.list()), PASS);
    EXPECT_EQ(result.octet4, 0x31);
    EXPECT_EQ(result.value6, 0x4142);
    EXPECT_EQ(std::memcmp(result.octets8to11, four, 4), 0);
}

TEST_F(SdapL2capHandlersTest, ATagSharedByModulesWritesOnlyForTheEventsModule) {
    // The event below is SDAP 0x05, the same op code this HCI entry waits for. If the handler
    // matched on the op code alone, it would write a whole device record into this single octet.
    uint8_t disconnectReason = 0xEE;  // a one-octet buffer of the HCI disconnection
    OwnedExpectedEvents list;
    list.Add(kModuleHci, 0x05, 0x05, &disconnectReason, 1);
    // The SDAP entry waits for another op code, so the event satisfies neither entry and the wait
    // times out.
    list.Add(kModuleSdap, 0x02, 0x02);
    const uint8_t four[4] = {1, 2, 3, 4};
    EXPECT_EQ(WaitOne(sim::records::SdapEnumRemoteDeviceRsp(0x31, 0x4142, four), list.list()), TIME_OUT);
    EXPECT_EQ(disconnectReason, 0xEE);
}

TEST_F(SdapL2capHandlersTest, SearchCompleteFillsNothing) {
    uint8_t buffer[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    OwnedExpectedEvents list;
    // A buffer is offered on purpose. The event matches and the wait passes, but this op code
    // brings no result, so the octets stay as they were.
    list.Add(kModuleSdap, 0x02, 0x02, buffer, 4);
    EXPECT_EQ(WaitOne(sim::records::Record(kModuleSdap, 0x02), list.list()), PASS);
    EXPECT_EQ(buffer[0], 0xEE);
}

// ---- L2CAP --------------------------------------------------------------------------------

TEST_F(SdapL2capHandlersTest, GroupConfirmationsGiveTheirValue) {
    // Three different variables and three different values, so a confirmation that lands in the
    // wrong buffer is noticed.
    uint16_t close = 0, add = 0, remove = 0;
    OwnedExpectedEvents list;
    list.Add(kModuleL2cap, 0x1C, 0x1C, &close, 2);
    list.Add(kModuleL2cap, 0x1D, 0x1D, &add, 2);
    list.Add(kModuleL2cap, 0x1E, 0x1E, &remove, 2);
    // The same list serves all three waits. Each passes on its own event, although the list also
    // names the other two op codes.
    EXPECT_EQ(WaitOne(sim::records::L2capGroupCfm(0x1C, 0x1111), list.list()), PASS);
    EXPECT_EQ(WaitOne(sim::records::L2capGroupCfm(0x1D, 0x2222), list.list()), PASS);
    EXPECT_EQ(WaitOne(sim::records::L2capGroupCfm(0x1E, 0x3333), list.list()), PASS);
    EXPECT_EQ(close, 0x1111);
    EXPECT_EQ(add, 0x2222);
    EXPECT_EQ(remove, 0x3333);
}

TEST_F(SdapL2capHandlersTest, ConnectionlessDataIsCopiedIntoTheCallersRecord) {
    const uint8_t address[6] = {6, 5, 4, 3, 2, 1};
    const uint8_t data[5] = {0x51, 0x52, 0x53, 0x54, 0x55};
    // The stored length is the smaller of the announced and the present one: 9 announced with 5
    // present gives 5, and 3 announced with 5 present gives 3.
    struct Case {
        uint16_t announced;
        std::size_t present;
        uint16_t stored;
    };
    for (const Case& c : {Case{5, 5, 5}, Case{9, 5, 5}, Case{3, 5, 3}, Case{0, 0, 0}}) {
        SCOPED_TRACE(c.announced);
        // New records for each case, so no length or data from the case before can remain.
        L2capConnectionlessData first;
        L2capConnectionlessData second;
        OwnedExpectedEvents list;
        // No size is passed here. The entry points to a whole record, whose data can grow to the
        // length received.
        list.Add(kModuleL2cap, 0x1F, 0x1F, &first);
        list.Add(kModuleL2cap, 0x1F, 0x1F, &second);
        EXPECT_EQ(WaitOne(sim::records::L2capConnectionlessData(address, c.announced, data, c.present), list.list()),
                  PASS);
        for (const L2capConnectionlessData* result : {&first, &second}) {
            EXPECT_EQ(std::memcmp(result->address, address, 6), 0);
            EXPECT_EQ(result->length, c.stored);
            EXPECT_EQ(result->data, std::vector<uint8_t>(data, data + c.stored));
        }
        // The data pointers of two empty records may both be null, so comparing them means
        // something only when octets were stored.
        if (c.stored > 0) {
            EXPECT_NE(first.data.data(), second.data.data());  // each record holds its own copy
        }
    }
}

TEST_F(SdapL2capHandlersTest, AnUnawaitedConnectionUpdateIsAnsweredByTheRules) {
    struct Case {
        uint16_t min, max, latency;
        // How many parameter octets the event brings. A full set is six, two for each of the three
        // values.
        std::size_t octets;
        uint8_t accept;
    };
    // The accepted cases keep 6 <= min <= max <= 3200 and a latency of at most 1000, with all six
    // octets present. The others break one bound by a single step, such as 5, 3201 or 1001, put
    // min above max (100 and 50), use the largest 16-bit value, or fall one octet short. A short
    // event is still answered, with a refusal.
    const Case cases[] = {
        {6, 3200, 1000, 6, 1},   {5, 3200, 0, 6, 0},     {6, 3201, 0, 6, 0},    {3200, 3200, 0, 6, 1},
        {6, 6, 0, 6, 1},         {3201, 3201, 0, 6, 0},  {100, 50, 0, 6, 0},    {6, 3200, 1001, 6, 0},
        {0xFFFF, 0xFFFF, 0, 6, 0}, {6, 3200, 0xFFFF, 6, 0}, {6, 3200, 0, 5, 0},
    };
    // Shows up as the second argument of the answer, which is expected to be 1 in each case.
    context_->SetPeerAddrRandom(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.min << " " << c.max << " " << c.latency << " " << c.octets);
        // Empties the journal so that the calls counted below belong to this case.
        control_->ClearJournal();
        // Nothing is expected, so the wait can only time out. The answer has to be sent all the
        // same.
        OwnedExpectedEvents list;
        EXPECT_EQ(WaitOne(sim::records::L2capLeConnectionUpdateInd(c.min, c.max, c.latency, c.octets), list.list()),
                  TIME_OUT);
        const std::vector<sim::SimCall> answers = control_->Calls("L2CA_l2capLeConnectionUpdateRsp");
        // Exactly one answer to each request. This and the next check are ASSERTs because the
        // entries are indexed afterwards.
        ASSERT_EQ(answers.size(), 1u);
        ASSERT_EQ(answers[0].args.size(), 3u);
        ASSERT_TRUE(answers[0].args[0].octets.has_value());
        EXPECT_EQ(*answers[0].args[0].octets, (std::vector<uint8_t>{0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6}));
        EXPECT_EQ(answers[0].args[1].value, 1u);
        EXPECT_EQ(answers[0].args[2].value, c.accept);
        // Clears the queue, so that the next case starts without this one's events.
        handler_->cleanUpQueue(0);
    }
}

TEST_F(SdapL2capHandlersTest, AWaitingUpdateRecordTakesTheParametersAndTheAnswer) {
    struct Case {
        uint8_t module;
        bool buffer;
        bool answered;
    };
    // A waiting L2CAP entry holds back the automatic answer, whether it has a buffer or not, and
    // leaves the answer to the test step. The SEC entry has the same op code but another module,
    // so it does not count as waiting and the request is answered at once.
    for (const Case& c : {Case{kModuleL2cap, true, false}, Case{kModuleL2cap, false, false},
                          Case{kModuleSec, true, true}}) {
        SCOPED_TRACE(::testing::Message() << int(c.module) << " " << c.buffer);
        control_->ClearJournal();
        L2capConnectionUpdateParameters parameters{};
        OwnedExpectedEvents list;
        list.Add(c.module, 0x17, 0x17, c.buffer ? &parameters : nullptr);
        // The verdict is not checked here. The parameters 24, 40 and 4 lie within the accepted
        // bounds, so only the waiting entry decides whether an answer goes out.
        WaitOne(sim::records::L2capLeConnectionUpdateInd(24, 40, 4), list.list());
        EXPECT_EQ(control_->Calls("L2CA_l2capLeConnectionUpdateRsp").size(), c.answered ? 1u : 0u);
        if (c.buffer && c.module == kModuleL2cap) {
            EXPECT_EQ(parameters.minInterval, 24);
            EXPECT_EQ(parameters.maxInterval, 40);
            EXPECT_EQ(parameters.slaveLatency, 4);
        } else {
            // Reached by the entry without a buffer and by the SEC entry. For the latter a buffer
            // was given, and it must not be filled by an event of another module.
            EXPECT_EQ(parameters.minInterval, 0);
        }
        handler_->cleanUpQueue(0);
    }
}

}  // namespace
