// Module event records: make, header layout and release.
#include "stack/event_records.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "stack/buffer_template.h"

namespace {

// The numeric values are pinned because the id is stored as a raw byte in each record's header.
TEST(EventRecordsTest, ModuleIdsAndNames) {
    const struct {
        ModuleId id;
        int value;
        const char* name;
    } cases[] = {
        {kModuleHci, 0, "HCI"}, {kModuleAtt, 1, "ATT"}, {kModuleMmi, 2, "MMI"},   {kModuleSecLe, 3, "SEC_LE"},
        {kModuleSec, 4, "SEC"}, {kModuleDb, 5, "DB"},   {kModuleEh, 6, "EH"},     {kModuleSdap, 7, "SDAP"},
        {kModuleL2cap, 8, "L2CAP"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(static_cast<int>(c.id), c.value);
        EXPECT_STREQ(ModuleIdName(c.id), c.name);
    }
    // Ids outside the range give an empty string and not null, so a caller can read the first
    // character of the name without a null check.
    EXPECT_STREQ(ModuleIdName(9), "");
    EXPECT_STREQ(ModuleIdName(-1), "");
}

TEST(EventRecordsTest, HeaderIsTheFirstTwoBytes) {
    mmi_event* event = MakeMmiAnswerEvent("1234", 1, 3);
    ASSERT_NE(event, nullptr);
    // Reads the raw octets rather than the named members, so a change in the struct's layout fails
    // here even when the member names still work.
    const auto* bytes = reinterpret_cast<const uint8_t*>(event);
    EXPECT_EQ(bytes[0], kModuleMmi);
    EXPECT_EQ(bytes[1], kMmiOpAnswer);
    ReleaseMmiEvent(event);
}

TEST(EventRecordsTest, ClosedPromptCarriesTheConstantText) {
    for (const char* status : {kMmiStatusOk, kMmiStatusCancel}) {
        SCOPED_TRACE(status);
        MmiEventPtr event(MakeMmiClosedEvent(status));
        ASSERT_NE(event, nullptr);
        EXPECT_EQ(event->header.module, kModuleMmi);
        EXPECT_EQ(event->header.opCode, kMmiOpPromptClosed);
        // This compares addresses, not characters: the closed-prompt record refers to the caller's
        // status constant and makes no copy.
        EXPECT_EQ(event->closed.text, status);
    }
}

TEST(EventRecordsTest, AnswerOwnsACopyOfTheTypedText) {
    // An empty answer and a missing answer are different cases: the first must give a non-null
    // empty text, the second a null one. The flag is stored as passed, even when it is 1 and there
    // is no text.
    const struct {
        const char* answer;
        uint8_t flag;
        uint32_t tag;
    } cases[] = {{"123456", 1, 4}, {"", 1, 0}, {nullptr, 0, 0}, {nullptr, 1, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer ? c.answer : "(none)");
        // A local buffer that can be changed later, so that a record which merely kept the pointer
        // would be caught.
        std::string source = c.answer ? c.answer : "";
        MmiEventPtr event(MakeMmiAnswerEvent(c.answer ? source.c_str() : nullptr, c.flag, c.tag));
        ASSERT_NE(event, nullptr);
        EXPECT_EQ(event->answer.module, kModuleMmi);
        EXPECT_EQ(event->answer.opCode, kMmiOpAnswer);
        EXPECT_EQ(event->answer.answerFlag, c.flag);
        EXPECT_EQ(event->answer.requestTag, c.tag);
        if (c.answer == nullptr) {
            EXPECT_EQ(event->answer.text, nullptr);
        } else {
            ASSERT_NE(event->answer.text, nullptr);
            // Different addresses show that a copy was made; the overwrite that follows shows that
            // the copy does not depend on the source.
            EXPECT_NE(event->answer.text, source.c_str());
            source.assign("overwritten");  // the record keeps its own copy
            EXPECT_STREQ(event->answer.text, c.answer);
        }
    }
}

TEST(EventRecordsTest, ErrorRecords) {
    // Static storage outlives the records below, which matters because the error record keeps this
    // pointer itself, as the last check shows.
    static const char kText[] = "User Stopped Test Case.";
    DbEventPtr db(MakeDbErrorEvent("AttValueStructToOctet. Struct value pointer or octet pointer is NULL."));
    EhEventPtr eh(MakeEhErrorEvent(kText));
    ASSERT_NE(db, nullptr);
    ASSERT_NE(eh, nullptr);
    EXPECT_EQ(db->header.module, kModuleDb);
    EXPECT_EQ(db->header.opCode, kOpError);
    // Only the characters are compared here, so this line does not settle whether the text was
    // copied.
    EXPECT_STREQ(db->error.text, "AttValueStructToOctet. Struct value pointer or octet pointer is NULL.");
    EXPECT_EQ(eh->header.module, kModuleEh);
    EXPECT_EQ(eh->header.opCode, 0xFF);
    EXPECT_EQ(eh->error.text, kText);
}

// Each release function must treat null as nothing to do, so owners need no check of their own.
TEST(EventRecordsTest, ReleaseAcceptsNull) {
    ReleaseMmiEvent(nullptr);
    ReleaseDbEvent(nullptr);
    ReleaseEhEvent(nullptr);
}

// A record travels writer -> queue -> reader and is released there once
// (the sanitizer build checks there is no leak or double release).
TEST(EventRecordsTest, RecordPassesThroughAQueueAndIsReleasedOnce) {
    CBufferTemplate<mmi_event*> queue;
    mmi_event* written = MakeMmiAnswerEvent("0000", 1, 1);
    // After a successful write the record belongs to the queue, so the writer's pointer must not
    // be released.
    ASSERT_TRUE(queue.Write(&written));
    mmi_event* read = nullptr;
    ASSERT_TRUE(queue.Read(&read));
    // The reader takes over ownership: this smart pointer makes the single release when the test
    // ends. Releasing the written pointer as well would free the same record twice.
    MmiEventPtr owned(read);
    EXPECT_STREQ(owned->answer.text, "0000");
}

}  // namespace
