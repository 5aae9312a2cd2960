/*
 * Checks how a setting store fills itself with defaults, keeps what it holds, refuses malformed
 * texts and behaves under several threads. Stores are shared by the whole process and outlive a
 * test, so the fixture obtains a fresh one under a generated instance name. What a later read
 * returns shows whether an earlier call stored anything: a name already held ignores the kind
 * asked for, while an unknown name takes the default of its kind.
 */
#include "transport/transport_setting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/common/common_exceptions.h"
#include "platform/common/common_test.h"
#include "platform/common/log_handler.h"
#include "transport/setting_kinds.h"

namespace {

// Stores live for the process: every test takes names of its own.
std::string UniqueName(const std::string& stem) {
    // Atomic because the concurrency test calls this from two threads at once. The test info
    // pointer is null when no test is running, so call this only from within a test.
    static std::atomic<int> counter{0};
    return stem + "#" + std::to_string(counter++) + "#" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
}

class TransportSettingTest : public ::testing::Test {
protected:
    void SetUp() override { common::test::Reset(); }
    // Each call makes another store, so a test must keep the pointer to see its own writes.
    TransportSetting* Store() { return TransportSetting::GetInstance(UniqueName("ets")); }
};

TEST_F(TransportSettingTest, NewStoreAnswersLmaWithTheTsDefaultAndKeepsIt) {
    TransportSetting* store = Store();
    EXPECT_EQ(store->GetTransportSetting("LM_A", "TS"), "VROUSB_CSR0_");
    // Held from now on: another kind gives the same text.
    EXPECT_EQ(store->GetTransportSetting("LM_A", "MODEM"), "VROUSB_CSR0_");
}

TEST_F(TransportSettingTest, EveryKindGivesItsDefaultToANewName) {
    TransportSetting* store = Store();
    for (const transport::SettingKindRow& row : transport::kSettingKinds) {
        SCOPED_TRACE(row.name);
        // The kind is part of the name, so every row starts from a name the store does not hold
        // yet.
        std::string name = std::string("name-") + row.name;
        EXPECT_EQ(store->GetTransportSetting(name, row.name), row.defaultSetting);
        EXPECT_EQ(store->GetTransportSetting(name, "MHW"), row.defaultSetting);
    }
}

TEST_F(TransportSettingTest, AStoredNameAnswersAnyKind) {
    TransportSetting* store = Store();
    EXPECT_TRUE(store->SetTransportSetting("LM_A", "VROUSB_BTWUSB-2_"));
    EXPECT_EQ(store->GetTransportSetting("LM_A", "MODEM"), "VROUSB_BTWUSB-2_");
    EXPECT_EQ(store->GetTransportSetting("LM_A", "no such kind"), "VROUSB_BTWUSB-2_");
    EXPECT_TRUE(store->SetTransportSetting("LM_A", "VROUSB_CSR3_"));
    EXPECT_EQ(store->GetTransportSetting("LM_A", "TS"), "VROUSB_CSR3_");
}

TEST_F(TransportSettingTest, UnknownKindForANewNameThrowsAndStoresNothing) {
    TransportSetting* store = Store();
    for (const char* kind : {"ts", "", "Bluetooth", "TS "}) {
        SCOPED_TRACE(kind);
        try {
            // All four rounds ask for the same name: had a refused kind stored a default, the next
            // round would get that text back and reach ADD_FAILURE.
            store->GetTransportSetting("NEW", kind);
            ADD_FAILURE() << "no exception";
        } catch (const CBadArgumentException& e) {
            EXPECT_EQ(e.File(), "TransportSetting");
            EXPECT_EQ(e.Line(), 71);
        }
    }
    // Nothing was stored: the name still takes the default of a valid kind.
    EXPECT_EQ(store->GetTransportSetting("NEW", "MHW"), "VROUSB_CSR1_");
}

TEST_F(TransportSettingTest, InstanceNamesHaveSeparateStores) {
    std::string first = UniqueName("a"), second = UniqueName("b");
    TransportSetting* a = TransportSetting::GetInstance(first);
    TransportSetting* b = TransportSetting::GetInstance(second);
    EXPECT_NE(a, b);
    EXPECT_EQ(TransportSetting::GetInstance(first), a);
    EXPECT_EQ(a->etsName(), first);
    a->SetTransportSetting("LM_A", "VROUSB_BTWUSB-1_");
    EXPECT_EQ(b->GetTransportSetting("LM_A", "TS"), "VROUSB_CSR0_");
    EXPECT_EQ(a->GetTransportSetting("LM_A", "TS"), "VROUSB_BTWUSB-1_");
}

TEST_F(TransportSettingTest, MalformedSettingIsRefusedWithALogLineAndNothingStored) {
    TransportSetting* store = Store();
    EXPECT_TRUE(store->SetTransportSetting("LM_A", "VROUSB_CSR2_"));
    EXPECT_FALSE(store->SetTransportSetting("LM_A", "VROUSB_PhysicalDrive0_"));
    EXPECT_EQ(store->GetTransportSetting("LM_A", "TS"), "VROUSB_CSR2_");
    EXPECT_TRUE(common::test::HasLogLine(
        kvlog::kTransport, kvlog::kError,
        "TransportSetting: setting \"VROUSB_PhysicalDrive0_\" for \"LM_A\" refused: \"PhysicalDrive0\" is not a USB "
        "device name"));
    // Outside text reaches the log only as escaped data.
    EXPECT_FALSE(store->SetTransportSetting("X%s", "VROUSB_%n\x01_"));
    // The refused setting holds one real control character, since the hex escape ends at the
    // underscore; the log line must show the four characters backslash, x, 0 and 1 in its place.
    // The %n and %s must come out unchanged.
    EXPECT_TRUE(common::test::HasLogLine(
        kvlog::kTransport, kvlog::kError,
        "TransportSetting: setting \"VROUSB_%n\\x01_\" for \"X%s\" refused: the setting holds a character that is "
        "not printable"));
    EXPECT_EQ(store->GetTransportSetting("X%s", "TCI"), "UART_COM1_57600_8_1_NONE_HARDWARE_");
}

TEST_F(TransportSettingTest, ConcurrentReadersAndWritersSeeWholeTexts) {
    TransportSetting* store = Store();
    const std::vector<std::string> texts = {"VROUSB_CSR0_", "VROUSB_BTWUSB-10_", "CSRUSB_CSR123_"};
    std::atomic<bool> torn{false};
    std::vector<std::thread> threads;
    // Threads 0 and 2 write, 1 and 3 read. A reader that comes before the first write gets the TS
    // default, VROUSB_CSR0_, so that text must stay in the list.
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i) {
                if (t % 2 == 0) {
                    store->SetTransportSetting("LM_A", texts[(i + t) % texts.size()]);
                } else {
                    std::string seen = store->GetTransportSetting("LM_A", "TS");
                    if (std::find(texts.begin(), texts.end(), seen) == texts.end()) torn = true;
                    // The two readers add 4000 stores between them, so the registry grows while
                    // the shared store is in use.
                    TransportSetting::GetInstance(UniqueName("many"));
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_FALSE(torn);
}

}  // namespace
