// The test-case handler's database members: LoadDatabase and FreeDatabase,
// UnloadDatabaseFile, the forwarders with and without the objects, and the
// server-database hook of the ATT handlers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gattdb/tests/db_test_support.h"
#include "runtime/test_case_handler.h"
#include "runtime/text_utils.h"
#include "runtime/ts_parameter_handler.h"

namespace {

using dbtest::Attr;

// Each test takes handlers of keys of its own (handlers live for the process).
std::string Key(const char* test) { return std::string("dbhandler-") + test; }

class HandlerDatabase : public dbtest::RequestEnvironment {
protected:
    // Tests must get their handlers here, not from GetInstance directly: only recorded keys have
    // their database freed in TearDown.
    TestCaseHandler* Handler(const std::string& key) {
        keys_.push_back(key);
        return TestCaseHandler::GetInstance(key);
    }
    // Call this before LoadDatabase. The stored name is relative and so depends on the fixture's
    // current directory. A second call with the same key overwrites the file, and the next load
    // reads the new text.
    void SetDatabaseFile(const std::string& key, const std::string& text) {
        dbtest::WriteFile(Cwd() / (key + ".qel"), text);
        CTSParameterHandler::StoreParameter(key, "TSPX_tester_database_file", "IA5String", key + ".qel");
    }
    // Handlers outlive the fixture, so their databases are freed while the stack module and
    // folders still exist, and only then does the base take those down. The base empties just the
    // kSuite and "GATT" queues, so each key's own queue is emptied here.
    void TearDown() override {
        for (const std::string& key : keys_) {
            TestCaseHandler::GetInstance(key)->FreeDatabase();
            dbtest::TakePosts(key);
        }
        RequestEnvironment::TearDown();
    }
    std::vector<std::string> keys_;
};

// The include at 0x0041 names service 0x180F only by UUID; its range, 0x0050 to 0x0051, has to be
// found from the later rows. A 0x2A19 value sits between Service Changed (0x0042) and its
// descriptor (0x0044), so taking simply the next handle would give the wrong one.
std::string Profile() {
    return dbtest::Qel({Attr("0040", "2800", "{0x1810}"), Attr("0041", "2802", "{UUID=0x180F}"),
                        Attr("0042", "2A05", "0"), Attr("0043", "2A19", "0x01"), Attr("0044", "2902", "0x0000", "R", "R"),
                        Attr("0050", "2800", "{0x180F}"), Attr("0051", "2A19", "0x64")});
}

// Every forwarder's answer without the object it forwards to.
void ExpectForwardersWithoutObjects(TestCaseHandler* handler) {
    uint16_t start = 1, length = 0, total = 0, inError = 0;
    uint8_t format = 0, buffer[46] = {};
    // The UUID 0x2800 with its low octet first, as ATT sends it.
    const uint8_t type[] = {0x00, 0x28};
    std::vector<FindInfoEntry> info;
    std::vector<TypeValueEntry> values;
    std::vector<HandleValueEntry> pairs;
    std::vector<GroupValueEntry> groups;
    // 0x0A is the ATT error Attribute Not Found and 0x0E is Unlikely Error. Find Information is
    // the only one here to answer with the former. The same answers must hold with neither object
    // and with a request side that has lost its database.
    EXPECT_EQ(handler->FindInformation(&start, 0xFFFF, &format, &info), 0x0A);
    EXPECT_EQ(handler->FindByTypeValue(&start, 0xFFFF, 0x2800, type, 2, &values), 0x0E);
    EXPECT_EQ(handler->ReadByType(&start, 0xFFFF, &length, type, 2, &pairs), 0x0E);
    EXPECT_EQ(handler->ReadBlob(1, 0, &length, buffer, sizeof buffer), 0x0E);
    EXPECT_EQ(handler->ReadMultiple(&start, 1, &total, buffer, sizeof buffer, &inError), 0x0E);
    EXPECT_EQ(handler->ReadByGroupType(&start, 0xFFFF, &length, type, 2, &groups), 0x0E);
    EXPECT_EQ(handler->ReadAttributeValue(1, &length, buffer, sizeof buffer), 0x0E);
}

TEST_F(HandlerDatabase, ForwardersBeforeALoad) {
    TestCaseHandler* handler = Handler(Key("before"));
    ExpectForwardersWithoutObjects(handler);
    uint16_t length = 0;
    uint8_t buffer[23];
    // Read is kept out of the shared helper because its answer depends on which object is missing:
    // 0x01 (Invalid Handle) here, but 0x0E after UnloadDatabaseFile.
    EXPECT_EQ(handler->Read(1, &length, buffer, sizeof buffer), 0x01);
    EXPECT_FALSE(handler->UpdateAttributeValueOctets(1, 1, buffer));
    EXPECT_FALSE(handler->UpdateFixedLengthAttributeValue(1, 1, buffer, 0));
    EXPECT_EQ(handler->GetCharacteristicHandles(), nullptr);
    // These two return nothing, so the check is only that they can be called with no request side.
    handler->PutGattIncludeHanldes();
    handler->SetCheckSumFlag(1);
    int size = 0;
    uint8_t uuid[16];
    EXPECT_FALSE(handler->GetUUIDByHandle(1, &size, uuid));
    EXPECT_EQ(handler->GetHandleByUuid16(1, 0xFFFF, 0x2800), 0);
    uint16_t start = 0, end = 0;
    EXPECT_FALSE(handler->GetGroupHandlesByServiceUuid(&start, &end, 0x180F));
    EXPECT_EQ(handler->GetAttributeByHandle(1), nullptr);
    EXPECT_EQ(handler->GetAttServerDatabase(), nullptr);
    EXPECT_EQ(handler->GetCdbHelper(), nullptr);
    // Freeing with nothing loaded still succeeds, which TearDown needs for handlers that never
    // loaded a file.
    EXPECT_TRUE(handler->FreeDatabase());
}

TEST_F(HandlerDatabase, LoadWithoutThePixitFails) {
    // The key has no stored file parameter, so the load stops before it creates a request side.
    TestCaseHandler* handler = Handler(Key("nopixit"));
    EXPECT_FALSE(handler->LoadDatabase(0));
    EXPECT_TRUE(common::test::HasLogLine(kvlog::kEngine, kvlog::kError, "GetPixitIA5String failed."));
    EXPECT_EQ(handler->GetDatabaseHelper(), nullptr);
}

TEST_F(HandlerDatabase, LoadFindsTheServiceChangedCccdAndFillsIncludes) {
    const std::string key = Key("load");
    TestCaseHandler* handler = Handler(key);
    SetDatabaseFile(key, Profile());
    ASSERT_TRUE(handler->LoadDatabase(0));
    // The search goes from 0x2A05 at 0x0042 to the next 0x2902, at 0x0044.
    EXPECT_EQ(handler->GetServiceChangedCccdHandle(), 0x0044);
    EXPECT_TRUE(common::test::HasLogLine(kvlog::kEngine, kvlog::kExit,
                                         "LoadDatabase() - m_handleServiceChangedCCCD = 0x0044"));
    const DbLine* include = handler->GetAttributeByHandle(0x0041);
    ASSERT_NE(include, nullptr);
    // Start 0x0050 and end 0x0051 of the included service, each low octet first. The test never
    // calls PutGattIncludeHanldes, so LoadDatabase must have filled them in.
    EXPECT_EQ(std::vector<uint8_t>(include->p_value, include->p_value + 4), (std::vector<uint8_t>{0x50, 0, 0x51, 0}));
    // With no test database set, the ATT handlers are given the request side itself.
    EXPECT_EQ(handler->GetAttServerDatabase(), handler->GetDatabaseHelper());
    uint8_t buffer[23];
    uint16_t length = 0;
    // A successful read returns 0x0100, not zero, which keeps it apart from the one-octet ATT
    // error codes.
    EXPECT_EQ(handler->Read(0x0051, &length, buffer, sizeof buffer), 0x0100);
    EXPECT_EQ(length, 1);
    EXPECT_EQ(buffer[0], 0x64);
}

TEST_F(HandlerDatabase, SecondLoadReplacesBothObjects) {
    const std::string key = Key("twice");
    TestCaseHandler* handler = Handler(key);
    SetDatabaseFile(key, Profile());
    ASSERT_TRUE(handler->LoadDatabase(0));
    const CdbHelper* firstFiles = handler->GetCdbHelper();
    SetDatabaseFile(key, dbtest::Qel({Attr("0040", "2800", "{0x1810}"), Attr("0041", "2A19", "0x07")}));
    ASSERT_TRUE(handler->LoadDatabase(0));
    // The new pointer is not compared with the old one, since the allocator may hand out the same
    // address again.
    EXPECT_NE(handler->GetCdbHelper(), nullptr);
    // The request side must refer to the new file side; a pointer kept from the first load would
    // dangle.
    EXPECT_EQ(handler->GetDatabaseHelper()->Database(), handler->GetCdbHelper());
    // No Service Changed in the second file: the handle is kept.
    EXPECT_EQ(handler->GetServiceChangedCccdHandle(), 0x0044);
    // 0x0051 was only in the first file, so null shows that the records were replaced and not
    // merged.
    EXPECT_EQ(handler->GetAttributeByHandle(0x0051), nullptr);
    (void)firstFiles;  // freed: the sanitizer build reports a leak or a late use
    EXPECT_TRUE(handler->FreeDatabase());
    EXPECT_EQ(handler->GetCdbHelper(), nullptr);
    EXPECT_EQ(handler->GetDatabaseHelper(), nullptr);
}

TEST_F(HandlerDatabase, UnloadKeepsTheRequestSideWithoutADatabase) {
    const std::string key = Key("unload");
    TestCaseHandler* handler = Handler(key);
    SetDatabaseFile(key, Profile());
    ASSERT_TRUE(handler->LoadDatabase(0));
    handler->UnloadDatabaseFile();
    EXPECT_EQ(handler->GetCdbHelper(), nullptr);
    ASSERT_NE(handler->GetDatabaseHelper(), nullptr);
    // The request side survives the unload, but its database pointer must be cleared along with
    // the file side.
    EXPECT_EQ(handler->GetDatabaseHelper()->Database(), nullptr);
    ExpectForwardersWithoutObjects(handler);
    uint16_t length = 0;
    uint8_t buffer[23];
    EXPECT_EQ(handler->Read(0x0051, &length, buffer, sizeof buffer), 0x0E);  // the request side answers
    // This list belongs to the request side, so it is still available here, whereas before any
    // load the same call gives null.
    EXPECT_NE(handler->GetCharacteristicHandles(), nullptr);
    EXPECT_EQ(handler->GetHandleByUuid16(1, 0xFFFF, 0x2800), 0);
}

TEST_F(HandlerDatabase, ScriptedServerDatabaseForTheHandlers) {
    // Each ATT request returns its own number, 1 to 11, so a result tells which method was
    // reached. The arguments are ignored, which lets the call below pass null pointers.
    class Scripted : public AttServerDatabase {
    public:
        AttResultCode FindInformation(uint16_t*, uint16_t, uint8_t*, std::vector<FindInfoEntry>*) override { return 1; }
        AttResultCode FindByTypeValue(uint16_t*, uint16_t, uint16_t, const uint8_t*, uint16_t,
                                      std::vector<TypeValueEntry>*) override { return 2; }
        AttResultCode ReadByType(uint16_t*, uint16_t, uint16_t*, const uint8_t*, uint8_t,
                                 std::vector<HandleValueEntry>*) override { return 3; }
        AttResultCode ReadByGroupType(uint16_t*, uint16_t, uint16_t*, const uint8_t*, uint8_t,
                                      std::vector<GroupValueEntry>*) override { return 4; }
        AttResultCode Read(uint16_t, uint16_t*, uint8_t*, std::size_t) override { return 5; }
        AttResultCode ReadBlob(uint16_t, uint16_t, uint16_t*, uint8_t*, std::size_t) override { return 6; }
        AttResultCode ReadMultiple(const uint16_t*, uint16_t, uint16_t*, uint8_t*, std::size_t, uint16_t*) override {
            return 7;
        }
        AttResultCode Write(uint16_t, const uint8_t*, uint16_t, uint16_t, uint8_t) override { return 8; }
        AttResultCode SignedWriteCommand(uint16_t, const uint8_t*, uint16_t, uint16_t) override { return 9; }
        AttResultCode PrepareWrite(uint16_t, uint16_t, uint16_t, const uint8_t*) override { return 10; }
        AttResultCode ExecuteWrite(uint8_t, uint16_t*) override { return 11; }
        bool GetUUIDByHandle(uint16_t, int*, uint8_t*) override { return true; }
    } scripted;
    TestCaseHandler* handler = Handler(Key("scripted"));
    handler->SetAttServerDatabaseForTest(&scripted);
    EXPECT_EQ(handler->GetAttServerDatabase(), &scripted);
    EXPECT_EQ(handler->GetAttServerDatabase()->Read(1, nullptr, nullptr, 0), 5);
    // The handler lives on after this test while the scripted object is a local, so the pointer
    // must be taken back before the object goes. With nothing loaded to fall back on, the getter
    // then returns null.
    handler->SetAttServerDatabaseForTest(nullptr);
    EXPECT_EQ(handler->GetAttServerDatabase(), nullptr);
}

}  // namespace
