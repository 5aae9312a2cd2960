// The forwarders of the test helper that add something to the call they
// forward: the IUT address of the test context in the prompt lookups and in
// the LE peripheral set-up, the include handles refreshed after every
// insertion into the local database, and the fixed-length update's arguments
// handed on by meaning.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "gattdb/db_format.h"
#include "gattdb/db_records.h"
#include "gattproc/procedure_records.h"
#include "gattproc/tests/support/peer_database_file.h"
#include "platform/os/message_box.h"
#include "platform/os/prompt_window.h"
#include "runtime/implicit_send_api.h"
#include "runtime/text_utils.h"

namespace gptest {
namespace {

const uint8_t kIut[6] = {0x66, 0x55, 0x44, 0x33, 0x22, 0x11};
const uint8_t kOther[6] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06};

constexpr uint16_t kIncludeHandle = 0x0002;
constexpr uint16_t kBatteryService = 0x180F;
constexpr uint16_t kValueHandle = 0x0004;

class FacadeTest : public LocalDatabaseFixture {
protected:
    void SetUp() override {
        LocalDatabaseFixture::SetUp();
        if (HasFatalFailure()) return;
        context_->SetBdAddrIut(kIut);
    }
    // A local database whose include names a service it does not hold yet.
    void LoadDatabaseWithOpenInclude() {
        sim::PeerBuilder local;
        local.Service(sim::Uuid16(0x1800))
            .IncludedService(0x0000, 0x0000, sim::Uuid16(kBatteryService))
            .Characteristic(sim::Uuid16(0xFFF1), sim::gatt::kRead | sim::gatt::kWrite, {0x10, 0x11, 0x12, 0x13},
                            sim::SimAccess::kOpen, sim::SimAccess::kOpen);
        SetLocalDatabase(local);
    }
    // The database folder of the loaded database (where inserted files are looked for).
    std::filesystem::path DatabaseFolder() const {
        return scratch_ / formatStdString("load-%d", loads_) / "install" / std::string(gattdb::kDatabaseFolder);
    }
    std::vector<uint8_t> IncludeValue() const {
        const DbLine* line = handler_->GetAttributeByHandle(kIncludeHandle);
        if (line == nullptr || line->p_value == nullptr) return {};
        return std::vector<uint8_t>(line->p_value, line->p_value + line->i_size);
    }
    static std::vector<std::string> DatabaseEntries() {
        std::vector<std::string> entries;
        for (const common::test::LogLine& line : common::test::LogLines())
            if (line.category == kvlog::kDatabase && line.level == kvlog::kEntry) entries.push_back(line.text);
        return entries;
    }
    // The insert's entry line is followed by the include refresh.
    static bool RefreshFollows(const std::string& insertEntry) {
        const std::vector<std::string> entries = DatabaseEntries();
        const auto insert = std::find(entries.begin(), entries.end(), insertEntry);
        return insert != entries.end() &&
               std::find(insert, entries.end(), "PutGattIncludeHanldes()") != entries.end();
    }
    std::string IutCaption(const uint8_t* address) const {
        return implicit_send::kCaptionPrefix + BdAddrToText(address);
    }
};

TEST_F(FacadeTest, PromptLookupsNameTheIutOfTheContext) {
    const os::Window window =
        os::OpenPromptWindow(IutCaption(kIut), {{os::kPromptTextItem, "Disconnect the IUT"}}, {os::kIdOk});
    EXPECT_TRUE(helper_->find_iut_mmi("Disconnect the IUT"));
    // Another IUT in the context: its window is not there.
    context_->SetBdAddrIut(kOther);
    EXPECT_FALSE(helper_->find_iut_mmi("Disconnect the IUT"));
    EXPECT_TRUE(helper_->close_iut_mmi_msg_box("Disconnect the IUT"));
    EXPECT_EQ(os::WaitPromptPressed(window, 0), 0) << "the other IUT's window was pressed";
    context_->SetBdAddrIut(kIut);
    EXPECT_TRUE(helper_->close_iut_mmi_msg_box("Disconnect the IUT"));
    EXPECT_EQ(os::WaitPromptPressed(window, 0), os::kIdOk);
    os::ClosePromptWindow(window);
}

TEST_F(FacadeTest, PeripheralSetUpTakesTheIutAsPeer) {
    AdvertisingParameters parameters{};
    parameters.transport = 1;
    parameters.AdvDataFlags = 6;
    helper_->lePeripheralConfig(&parameters);
    const std::vector<uint8_t> iut(kIut, kIut + 6);
    EXPECT_EQ(ArgOctets("HCI_leAddDeviceToWhiteList", 1), iut);
    EXPECT_EQ(ArgOctets("HCI_leSetAdvertisingParameters", 5), iut);
}

TEST_F(FacadeTest, AnInsertedServiceGivesTheIncludeItsHandles) {
    LoadDatabaseWithOpenInclude();
    ASSERT_EQ(IncludeValue(), (std::vector<uint8_t>{0x00, 0x00, 0x00, 0x00, 0x0F, 0x18}));
    sim::PeerBuilder extra;
    extra.At(0x0010).Service(sim::Uuid16(kBatteryService)).Characteristic(sim::Uuid16(0x2A19), sim::gatt::kRead, {0x64});
    std::string problem;
    ASSERT_TRUE(WriteDatabaseFile(DatabaseFolder() / "extra.qel", extra.Build(), &problem)) << problem;
    common::test::ClearCaptured();

    EXPECT_TRUE(helper_->InsertDatabaseFile("extra.qel"));
    // The inserted service, 0x0010 to 0x0012, is what the include names now.
    EXPECT_EQ(IncludeValue(), (std::vector<uint8_t>{0x10, 0x00, 0x12, 0x00, 0x0F, 0x18}));
    EXPECT_TRUE(RefreshFollows("InsertDatabaseFile()"));
}

TEST_F(FacadeTest, EveryInsertRefreshesTheIncludesWhateverItGave) {
    LoadDatabaseWithOpenInclude();
    struct Row {
        const char* name;
        bool (*insert)(GattTestHelper*);
        const char* entry;
    };
    const Row rows[] = {
        {"MissingFile", [](GattTestHelper* h) { return h->InsertDatabaseFile("missing.qel"); }, "InsertDatabaseFile()"},
        {"AllLeFilesOfAnEmptyFolder", [](GattTestHelper* h) { return h->InsertAllLeDatabaseFiles(); },
         "InsertAllLeDatabaseFiles()"},
        {"NoFiles", [](GattTestHelper* h) { return h->InsertNumberOfFiles(0); }, "InsertNumberOfFiles()"},
        {"SomeFilesOfAnEmptyFolder", [](GattTestHelper* h) { return h->InsertNumberOfFiles(2); },
         "InsertNumberOfFiles()"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        common::test::ClearCaptured();
        EXPECT_FALSE(row.insert(helper_));
        EXPECT_TRUE(RefreshFollows(row.entry));
    }
}

TEST_F(FacadeTest, FixedLengthUpdateWritesLengthOctetsAtTheOffset) {
    LoadDatabaseWithOpenInclude();
    const uint8_t octets[2] = {0xAA, 0xBB};
    EXPECT_TRUE(helper_->UpdateFixedLengthAttributeValue(kValueHandle, 1, octets, 2));
    const DbLine* line = handler_->GetAttributeByHandle(kValueHandle);
    ASSERT_NE(line, nullptr);
    ASSERT_EQ(line->i_size, 4);
    EXPECT_EQ(std::vector<uint8_t>(line->p_value, line->p_value + 4), (std::vector<uint8_t>{0x10, 0xAA, 0xBB, 0x13}));
    // Past the end of the value: refused, nothing changed.
    EXPECT_FALSE(helper_->UpdateFixedLengthAttributeValue(kValueHandle, 3, octets, 2));
    EXPECT_EQ(line->p_value[3], 0x13);
}

}  // namespace
}  // namespace gptest
