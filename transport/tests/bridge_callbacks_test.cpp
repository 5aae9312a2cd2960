// Transport bridge: the forwarders, the receive upcalls and their copies,
// the setting copies, re-initialisation, the sniffer unload and the table
// handed to the stack.
#include <gmock/gmock.h>

#include <cstring>

#include "transport/tests/bridge_fixture.h"
#include "transport/transport_setting.h"

namespace transport::bridge_test {
namespace {

using ::testing::ElementsAre;

// Tests that call Start work on a bound driver with an empty journal; a test that does not call it
// begins with nothing bound.
class BridgeCallbacksTest : public BridgeTest {
protected:
    // A started scripted zt_usb3.
    void Start(const std::string& variant = "full", const std::string& setting = "VROUSB_CSR0_") {
        UseDriver("zt_usb3.dll", variant);
        // The answer to the start packs two values: the low byte 3 comes back from
        // BTTL_ZtTransportGetInstance and the next byte 6 from BTTL_ZtTransportGetPvStatus.
        Script(variant, {0x0603});
        ASSERT_TRUE(bridge::BTTL_ZtTransportStartTransport("ets", setting));
        Script(variant, {0});  // empties the journal
    }
};

// Without a driver each forwarder answers a fixed default. It is -1 for the calls where 0 is also
// a real answer, such as the reinitialisation and the More dialog. BTTL_ZtExit is not among them,
// since with nothing bound it tries to load a driver.
TEST_F(BridgeCallbacksTest, UnboundForwardersGiveTheirDefaults) {
    const uint8_t packet[3] = {0x03, 0x0C, 0x00};
    EXPECT_FALSE(bridge::BTTL_ZtTransportSendData(0, packet, 3));
    EXPECT_FALSE(bridge::BTTL_ZtTransportSendSco(0, packet, 3));
    EXPECT_FALSE(bridge::BTTL_ZtTransportSendCommand(0, packet, 3));
    EXPECT_FALSE(bridge::BTTL_ZtTransportHasMoreButton());
    EXPECT_FALSE(bridge::BTTL_ZtTransportSetScoBandwidth(8000, 1, 0));
    EXPECT_EQ(bridge::BTTL_ZtStartTestCase("TC", "GAP"), 0);
    EXPECT_EQ(bridge::BTTL_ZtEndTestCase("TC", 2), 0);
    EXPECT_EQ(bridge::BTTL_ZtLogVerdictDescription("text", 2), 0);
    EXPECT_FALSE(bridge::BTTL_ZtLock(true));
    EXPECT_EQ(bridge::BTTL_ZtTransportReinitialise({'C', 'S', 'R', '0', '_'}, nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(bridge::BTTL_ZtTransportShowMoreDialog(), -1);
    EXPECT_EQ(bridge::BTTL_ZtUnloadSnifferApi(), -1);
    EXPECT_EQ(bridge::BTTL_ZtTransportGetInstance(), -1);
    EXPECT_EQ(bridge::BTTL_ZtTransportGetPvStatus(), 0);
    EXPECT_FALSE(bridge::BTTL_ZtTransportHandleEvent(packet, 3));
    EXPECT_FALSE(bridge::BTTL_ZtTransportHandleData(packet, 3));
    EXPECT_FALSE(bridge::BTTL_ZtTransportHandleSco(packet, 3));
}

TEST_F(BridgeCallbacksTest, BoundForwardersPassArgumentsAndResults) {
    Start();
    EXPECT_EQ(bridge::BTTL_ZtTransportGetInstance(), 3);
    EXPECT_EQ(bridge::BTTL_ZtTransportGetPvStatus(), 6);
    const uint8_t packet[5] = {1, 2, 3, 4, 5};
    // The lengths 5, 4 and 3 differ so that the journal shows a call forwarded to the wrong driver
    // function.
    EXPECT_TRUE(bridge::BTTL_ZtTransportSendData(3, packet, 5));
    EXPECT_TRUE(bridge::BTTL_ZtTransportSendSco(3, packet, 4));
    EXPECT_TRUE(bridge::BTTL_ZtTransportSendCommand(3, packet, 3));
    EXPECT_TRUE(bridge::BTTL_ZtTransportHasMoreButton());
    EXPECT_TRUE(bridge::BTTL_ZtTransportSetScoBandwidth(8000, 6, 2));
    // The fake's test case and verdict functions return nothing, so the 1 from these three calls
    // says only that a driver function was there to call.
    EXPECT_EQ(bridge::BTTL_ZtStartTestCase("TC_1", "GAP"), 1);
    EXPECT_EQ(bridge::BTTL_ZtLogVerdictDescription("seen", 0), 1);
    EXPECT_EQ(bridge::BTTL_ZtEndTestCase("TC_1", 2), 1);
    EXPECT_TRUE(bridge::BTTL_ZtLock(true));
    // The fake returns the lock argument it was given, so false here is the driver's own answer;
    // the journal's "lock 0" shows that the call arrived.
    EXPECT_FALSE(bridge::BTTL_ZtLockValue(0));
    EXPECT_TRUE(bridge::BTTL_ZtTransportHandleEvent(packet, 2));
    EXPECT_TRUE(bridge::BTTL_ZtTransportHandleData(packet, 4));
    // The fake refuses SCO packets but accepts events and data, so this result must come from the
    // driver and not from a fixed true.
    EXPECT_FALSE(bridge::BTTL_ZtTransportHandleSco(packet, 3));
    EXPECT_EQ(bridge::BTTL_ZtExit(), 1);
    // The whole text is compared, so a call that is missing, doubled or out of order fails. The
    // instance, the PV status and the More button query leave no entry.
    EXPECT_EQ(Journal("full"),
              "data 3 5;sco 3 4;command 3 3;bandwidth 8000 6 2;start TC_1 GAP;verdict seen 0;end TC_1 2;lock 1;"
              "lock 0;handle event 2;handle data 4;handle sco 3;exit;");
}

TEST_F(BridgeCallbacksTest, ReinitialiseHandsOnTheBridgesOwnUpcalls) {
    Start();
    RegisterStack();
    // The three null callbacks must not reach the driver: the bridge puts its own receive
    // functions in their place. Start's second script cleared the callbacks the fake held, so the
    // deliveries below depend on the ones handed over here.
    EXPECT_EQ(bridge::BTTL_ZtTransportReinitialise({'C', 'S', 'R', '5', '_'}, nullptr, nullptr, nullptr), 0);
    // The driver sees the setting without its prefix, just as it was passed in.
    EXPECT_EQ(Journal("full"), "init CSR5_;");
    const Bytes event{0x0E, 0x04, 0x01, 0x03, 0x0C, 0x00};
    EXPECT_TRUE(Deliver("full", 0, event));
    EXPECT_THAT(StackRecorder::Get().Events(), ElementsAre(event));
    // Channel 2 is the SCO callback. The fake answers true only if it holds a callback and that
    // callback accepts the packet.
    EXPECT_TRUE(Deliver("full", 2, {0x01, 0x00, 0x01, 0xAA}));
}

TEST_F(BridgeCallbacksTest, ShowMoreDialogTakesOnlyANewWellFormedSetting) {
    struct Row {
        const char* answer;
        int result;
        const char* current;
    };
    // An empty answer, an unchanged one and a malformed one all give 0 and leave the current
    // setting alone. The accepted answer has to be the last row, because it replaces the setting
    // that the other rows expect to find.
    const Row rows[] = {{"", 0, "VROUSB_CSR0_"},
                        {"VROUSB_CSR0_", 0, "VROUSB_CSR0_"},
                        {"VROUSB_%s%n_", 0, "VROUSB_CSR0_"},
                        {"VROUSB_BTWUSB-2_", 1, "VROUSB_BTWUSB-2_"}};
    Start();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.answer);
        // The third argument is what the fake's More dialog will return.
        Script("full", {0}, row.answer);
        EXPECT_EQ(bridge::BTTL_ZtTransportShowMoreDialog(), row.result);
        EXPECT_EQ(bridge::test::CurrentSetting(), row.current);
    }
}

TEST_F(BridgeCallbacksTest, SetCallbacksNeedsADriverAndANonNegativeAnswer) {
    EXPECT_FALSE(bridge::BTTL_ZtTransportSetCallbacks());
    // The refusal is also shown to the user, as exactly one message box.
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].text, "BTTL_ZtTransportSetCallbacks() called with no active transport");
    EXPECT_EQ(Boxes()[0].caption, "Transport error");

    Start("full", "VROUSB_CSR1_");
    struct Row {
        int answer;
        bool result;
    };
    // Any negative answer is a failure, not just -1. The value 0x0104 succeeds, and its low byte 4
    // would show up as the instance if this call replaced the one from the start.
    for (Row row : {Row{-2, false}, Row{-1, false}, Row{0x0104, true}}) {
        SCOPED_TRACE(row.answer);
        Script("full", {row.answer});
        EXPECT_EQ(bridge::BTTL_ZtTransportSetCallbacksEntry(), row.result);
        // Each pass scripts the fake anew, which empties the journal, so one entry means one
        // initialisation per call. It uses the active setting, less its prefix.
        EXPECT_EQ(Journal("full"), "init CSR1_;");
        // The instance is the start's.
        EXPECT_EQ(bridge::BTTL_ZtTransportGetInstance(), 3);
    }
}

TEST_F(BridgeCallbacksTest, SnifferUnloadReachesTheDriverWhenBound) {
    bridge::BTTL_ZtTransportUnloadSnifferApi();  // nothing bound: nothing happens
    Start();
    bridge::BTTL_ZtTransportUnloadSnifferApi();
    // Both functions lead to the same driver call, but only this one reports a result, so the
    // journal holds two equal entries.
    EXPECT_EQ(bridge::BTTL_ZtUnloadSnifferApi(), 1);
    EXPECT_EQ(Journal("full"), "unload sniffer;unload sniffer;");
}

TEST_F(BridgeCallbacksTest, ExitWithNothingBoundLoadsTheUsbDriverByName) {
    EXPECT_EQ(bridge::BTTL_ZtExit(), -1);  // the load fails
    EXPECT_THAT(requested_, ElementsAre("zt_usb3.dll"));
    // A failed load is not remembered: once the file name resolves, the next exit loads the
    // driver, calls it and leaves it bound.
    UseDriver("zt_usb3.dll", "full");
    Script("full", {0});
    EXPECT_EQ(bridge::BTTL_ZtExit(), 1);
    EXPECT_EQ(Journal("full"), "exit;");
    EXPECT_EQ(bridge::test::BoundDriverFile(), "zt_usb3.dll");
}

TEST_F(BridgeCallbacksTest, CopySettingPrefixFitsOrGivesAnEmptyText) {
    Start("full", "CSRUSB_CSR0_");
    struct Row {
        uint16_t size;
        const char* expected;
    };
    // The size counts the terminator: "CSRUSB" has 6 characters and needs 7 bytes. At size 6 the
    // result is an empty text, not "CSRUS", so the stack never works with a cut prefix.
    for (Row row : {Row{32, "CSRUSB"}, Row{7, "CSRUSB"}, Row{6, ""}, Row{1, ""}}) {
        SCOPED_TRACE(row.size);
        char buffer[40];
        // The filler makes a stray write visible, and also a missing terminator.
        std::memset(buffer, 'x', sizeof buffer);
        bridge::BTTL_ZtTransportCopySettingPrefix(buffer, row.size);
        EXPECT_STREQ(buffer, row.expected);
        // Nothing written past the size given.
        for (size_t i = row.size; i < sizeof buffer; ++i) EXPECT_EQ(buffer[i], 'x');
    }
    char untouched[4] = {'x', 'x', 'x', 'x'};
    // With size 0 there is no room even for a terminator, so the buffer must stay as it was.
    bridge::BTTL_ZtTransportCopySettingPrefix(untouched, 0);
    EXPECT_EQ(untouched[0], 'x');
    // A null buffer has no result to compare; the test passes if the call returns.
    bridge::BTTL_ZtTransportCopySettingPrefix(nullptr, 10);
}

TEST_F(BridgeCallbacksTest, SettingCopiesAreFreshAndAFailedLookUpIsCaught) {
    TransportSetting::GetInstance("copy-ets")->SetTransportSetting("LM_A", "VROUSB_BTWUSB-3_");
    char* text = nullptr;
    // The bridge allocates the copy with new[] and the caller owns it, hence the delete[] after
    // each successful call.
    bridge::BTTL_ZtTransportGetSetting("copy-ets", "LM_A", "TS", &text);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "VROUSB_BTWUSB-3_");
    delete[] text;

    // An unknown kind throws in the store; the stack gets an empty text.
    text = nullptr;
    // The kind "ts" differs from the "TS" above only in case. The pointer was reset to null, so a
    // non-null value proves that a failed look-up also allocates a text the caller must free.
    bridge::BTTL_ZtTransportGetSetting("copy-ets", "NEW_NAME", "ts", &text);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "");
    delete[] text;
    bool logged = false;
    for (const auto& line : common::test::LogLines()) {
        // rfind with position 0 tests for a prefix, so the reason that follows in the log line is
        // free to vary.
        logged = logged || (line.category == 34 && line.level == 4 &&
                            line.text.rfind("BTTL_ZtTransportGetSetting() failed", 0) == 0);
    }
    EXPECT_TRUE(logged);
    // A null result pointer must be tolerated, as there is nowhere to put the copy.
    bridge::BTTL_ZtTransportGetSetting("copy-ets", "LM_A", "TS", nullptr);

    Start("full", "VROUSB_CSR2_");
    bridge::BTTL_ZtTransportGetActiveSetting(&text);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "VROUSB_CSR2_");
    delete[] text;
}

TEST_F(BridgeCallbacksTest, UpcallsBeforeTheStackRegisteredDeliverNothing) {
    const uint8_t event[6] = {0x0E, 0x04, 0x01, 0x03, 0x0C, 0x00};
    EXPECT_FALSE(bridge::BTTL_ZtTransportEventReceived(event, 6));
    EXPECT_FALSE(bridge::BTTL_ZtTransportDataReceived(event, 6));
    // SCO packets are accepted even with no stack registered, unlike events and data.
    EXPECT_TRUE(bridge::BTTL_ZtTransportScoReceived(event, 6));
    // A size upcall that refuses: asked again at the next packet.
    StackRecorder::Get().Reset(-1, -1);
    RegisterStack();
    EXPECT_FALSE(bridge::BTTL_ZtTransportEventReceived(event, 6));
    EXPECT_FALSE(bridge::BTTL_ZtTransportEventReceived(event, 6));
    // Two events cause two queries because a negative size is not kept. A usable size is asked for
    // once, as EventReachesTheStackAsAZeroPaddedCopy shows.
    EXPECT_EQ(StackRecorder::Get().SizeQueries(), 2);
    EXPECT_TRUE(StackRecorder::Get().Events().empty());
}

TEST_F(BridgeCallbacksTest, UpcallsTakenBackAreNotCalledAgain) {
    RegisterStack();
    const uint8_t event[6] = {0x0E, 0x04, 0x01, 0x03, 0x0C, 0x00};
    ASSERT_TRUE(bridge::BTTL_ZtTransportEventReceived(event, 6));
    // Registering nulls overwrites the earlier upcalls. The event count of 1 at the end is the
    // delivery made before this line.
    bridge::BTTL_ZtTransportRegisterStackCallbacks(nullptr, nullptr, nullptr, nullptr);
    EXPECT_FALSE(bridge::BTTL_ZtTransportEventReceived(event, 6));
    EXPECT_FALSE(bridge::BTTL_ZtTransportDataReceived(event, 6));
    EXPECT_EQ(StackRecorder::Get().Events().size(), 1u);
}

TEST_F(BridgeCallbacksTest, EventReachesTheStackAsAZeroPaddedCopy) {
    StackRecorder::Get().Reset(16, 16);
    RegisterStack();
    const uint8_t event[6] = {0x0E, 0x04, 0x01, 0x03, 0x0C, 0x00};
    const uint8_t longer[9] = {0xFF, 0x07, 1, 2, 3, 4, 5, 6, 7};
    // The longer event goes first to leave 5, 6 and 7 in bytes 6 to 8 of a reused buffer. The
    // 6-byte event after it must show zeros there, so the padding has to be written for every
    // packet.
    ASSERT_TRUE(bridge::BTTL_ZtTransportEventReceived(longer, 9));
    ASSERT_TRUE(bridge::BTTL_ZtTransportEventReceived(event, 6));
    // The stack must get the bridge's copy and not the caller's own buffer.
    EXPECT_NE(StackRecorder::Get().LastEventAddress(), event);
    Bytes whole(event, event + 6);
    whole.resize(16, 0);
    EXPECT_EQ(StackRecorder::Get().LastEventBuffer(), whole);
    EXPECT_EQ(StackRecorder::Get().SizeQueries(), 1);  // asked once
}

TEST_F(BridgeCallbacksTest, EmptyAndOversizedPacketsAreRefused) {
    // The stack's limits are 8 bytes for an event and 12 for data, and the rows sit on both sides
    // of each.
    StackRecorder::Get().Reset(8, 12);
    RegisterStack();
    // 13 bytes cover the longest length in the rows, so no row claims more than the buffer holds.
    Bytes packet(13, 0x55);
    struct Row {
        int length;
        bool event;
        bool delivered;
    };
    // A length equal to the limit is delivered and one byte more is refused whole, not cut. The
    // same 9 bytes that are too long for an event would fit as data.
    const Row rows[] = {{0, true, false},   {-1, true, false},  {9, true, false}, {8, true, true},
                        {0, false, false},  {13, false, false}, {12, false, true}};
    for (Row row : rows) {
        SCOPED_TRACE(std::to_string(row.length) + (row.event ? " event" : " data"));
        bool result = row.event ? bridge::BTTL_ZtTransportEventReceived(packet.data(), row.length)
                                : bridge::BTTL_ZtTransportDataReceived(packet.data(), row.length);
        EXPECT_EQ(result, row.delivered);
    }
    EXPECT_FALSE(bridge::BTTL_ZtTransportEventReceived(nullptr, 4));
    // Only the 8-byte event and the 12-byte data packet got through.
    EXPECT_EQ(StackRecorder::Get().Events().size(), 1u);
    EXPECT_EQ(StackRecorder::Get().Acl().size(), 1u);
}

TEST_F(BridgeCallbacksTest, OnlyTheExactTwelveByteAclPatternIsDropped) {
    RegisterStack();
    // Bytes 0, 6 to 8 and 11 may hold anything, as the second row shows. A change in byte 1, 3, 5,
    // 9 or 10 lets the packet through.
    const Bytes pattern{0x41, 0x20, 0x08, 0x00, 0x04, 0x00, 0x99, 0x98, 0x97, 0xEF, 0x01, 0x96};
    struct Row {
        const char* name;
        Bytes packet;
        bool dropped;
    };
    auto changed = [&](size_t index, uint8_t value) {
        Bytes copy = pattern;
        copy[index] = value;
        return copy;
    };
    // The first 12 bytes match here, so only the length check keeps this packet from being
    // dropped.
    Bytes longer = pattern;
    longer.push_back(0x00);
    const Row rows[] = {
        {"pattern", pattern, true},
        {"free bytes differ", {0x00, 0x20, 0x08, 0x00, 0x04, 0x00, 0, 0, 0, 0xEF, 0x01, 0}, true},
        {"13 bytes", longer, false},
        {"byte 9", changed(9, 0xEE), false},
        {"byte 10", changed(10, 0x02), false},
        {"byte 1", changed(1, 0x21), false},
        {"byte 5", changed(5, 0x01), false},
        {"byte 3", changed(3, 0x01), false},
    };
    size_t passed = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A dropped packet still gives true: to the driver it counts as handled, and only the
        // recorder's count shows the difference.
        EXPECT_TRUE(bridge::BTTL_ZtTransportDataReceived(row.packet.data(), static_cast<int>(row.packet.size())));
        if (!row.dropped) ++passed;
        // This has to stop the test on a mismatch, because back() below needs at least one
        // recorded packet.
        ASSERT_EQ(StackRecorder::Get().Acl().size(), passed);
        if (!row.dropped) {
            EXPECT_EQ(StackRecorder::Get().Acl().back(), row.packet);
        }
    }
}

TEST_F(BridgeCallbacksTest, StackModuleReceivesTheKeyAndTheTableInOrder) {
    // The fake stack lies beside the fake driver, so the path is the driver's up to and including
    // its last slash, plus the new name.
    os::Module stack = os::LoadLibrary(FakeDriverPath("full").substr(0, FakeDriverPath("full").rfind('/') + 1) +
                                       "bridge_fake_stack.so");
    ASSERT_NE(stack, nullptr) << os::LastLoadError();
    const std::string key = "stack-key";
    // A null module must be passed over without a call.
    bridge::HandCallbacksToStack(nullptr, &key);
    bridge::HandCallbacksToStack(stack, &key);
    // The slots start as null, so one the bridge leaves unfilled cannot equal a function's
    // address.
    void* received[24] = {};
    const std::string* keyReceived = nullptr;
    auto read = os::GetProc<int (*)(void**, const std::string**)>(stack, "fake_stack_received");
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read(received, &keyReceived), 1);
    // Compares addresses, not text: the stack is handed the caller's own string object, which must
    // therefore stay alive while the stack uses it.
    EXPECT_EQ(keyReceived, &key);
    // The functions have different types, so each is turned into a plain address before it can be
    // compared.
    auto address = [](auto fn) { return reinterpret_cast<void*>(fn); };
    // The stack tells the functions apart by position alone, so moving or inserting one changes
    // what it calls. Slot 3 holds the Entry form of the set-callbacks function.
    const void* expected[24] = {address(bridge::BTTL_ZtTransportRegisterStackCallbacks),
                                address(bridge::BTTL_ZtTransportStartTransport),
                                address(bridge::BTTL_ZtTransportSetCallbacksEntry),
                                address(bridge::BTTL_ZtTransportCopySettingPrefix),
                                address(bridge::BTTL_ZtTransportGetSetting),
                                address(bridge::BTTL_ZtTransportGetActiveSetting),
                                address(bridge::BTTL_ZtTransportSendData),
                                address(bridge::BTTL_ZtTransportSendSco),
                                address(bridge::BTTL_ZtTransportSendCommand),
                                address(bridge::BTTL_ZtTransportHasMoreButton),
                                address(bridge::BTTL_ZtTransportSetScoBandwidth),
                                address(bridge::BTTL_ZtStartTestCase),
                                address(bridge::BTTL_ZtEndTestCase),
                                address(bridge::BTTL_ZtLogVerdictDescription),
                                address(bridge::BTTL_ZtLock),
                                address(bridge::BTTL_ZtTransportReinitialise),
                                address(bridge::BTTL_ZtTransportShowMoreDialog),
                                address(bridge::BTTL_ZtExit),
                                address(bridge::BTTL_ZtUnloadSnifferApi),
                                address(bridge::BTTL_ZtTransportGetInstance),
                                address(bridge::BTTL_ZtTransportGetPvStatus),
                                address(bridge::BTTL_ZtTransportHandleEvent),
                                address(bridge::BTTL_ZtTransportHandleData),
                                address(bridge::BTTL_ZtTransportHandleSco)};
    for (int i = 0; i < 24; ++i) {
        SCOPED_TRACE(i + 1);
        EXPECT_EQ(received[i], expected[i]);
    }
    os::FreeLibrary(stack);
}

}  // namespace
}  // namespace transport::bridge_test
