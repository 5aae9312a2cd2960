// Stack event records: builders and accessors at the records' offsets, the
// error form, refused accesses, and release exactly once.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "stack/stack_defs.h"
#include "stack/stack_records.h"

namespace {

// Selects the pair of setter and getter that the round-trip test uses for a row.
enum class Field { kU8, kU16, kU32, kBytes, kBlock };

// One row is one field to write and read back. The U8, U16 and U32 rows use fixed test values, so
// their count does not affect what is written.
struct FieldCase {
    uint8_t module;
    uint8_t opCode;
    Field field;
    std::size_t offset;
    std::size_t count;  // kBytes: octets; kBlock: block size
};

// Every field offset the dispatchers, handlers and the trace read.
const FieldCase kFields[] = {
    // HCI
    {kModuleHci, 0x03, Field::kU8, 4, 1},      {kModuleHci, 0x61, Field::kBytes, 5, 8},
    {kModuleHci, 0x64, Field::kU16, 6, 2},     {kModuleHci, 0x64, Field::kU8, 8, 1},
    {kModuleHci, 0x65, Field::kU16, 6, 2},     {kModuleHci, 0x65, Field::kU8, 8, 1},
    {kModuleHci, 0x65, Field::kU16, 10, 2},    {kModuleHci, 0x65, Field::kU16, 12, 2},
    {kModuleHci, 0x67, Field::kBytes, 5, 6},   {kModuleHci, 0x06, Field::kU16, 6, 2},
    {kModuleHci, 0x20, Field::kU8, 10, 1},     {kModuleHci, 0x50, Field::kU8, 9, 1},
    {kModuleHci, 0x50, Field::kBytes, 10, 6},  {kModuleHci, 0x51, Field::kU8, 4, 1},
    {kModuleHci, 0x51, Field::kBytes, 5, 41},  {kModuleHci, 0x51, Field::kBytes, 46, 41},
    {kModuleHci, 0x51, Field::kU8, 45, 1},     {kModuleHci, 0x54, Field::kU16, 4, 2},
    {kModuleHci, 0x54, Field::kBytes, 6, 8},   {kModuleHci, 0x54, Field::kU16, 14, 2},
    {kModuleHci, 0x76, Field::kU16, 6, 2},     {kModuleHci, 0x77, Field::kU8, 5, 1},
    {kModuleHci, 0x77, Field::kU16, 6, 2},     {kModuleHci, 0x77, Field::kU8, 8, 1},
    {kModuleHci, 0x77, Field::kU16, 10, 2},    {kModuleHci, 0x77, Field::kU16, 12, 2},
    {kModuleHci, 0x05, Field::kU8, 8, 1},      {kModuleHci, 0x78, Field::kBytes, 5, 8},
    {kModuleHci, 0x56, Field::kBytes, 5, 16},  {kModuleHci, 0x92, Field::kBytes, 5, 64},
    {kModuleHci, 0xA1, Field::kBlock, 4, 7},
    // ATT
    {kModuleAtt, 0x01, Field::kBytes, 4, 6},   {kModuleAtt, 0x03, Field::kU16, 4, 2},
    {kModuleAtt, 0x07, Field::kU16, 4, 2},     {kModuleAtt, 0x07, Field::kBlock, 8, 9},
    {kModuleAtt, 0x08, Field::kU16, 6, 2},     {kModuleAtt, 0x08, Field::kU16, 8, 2},
    {kModuleAtt, 0x08, Field::kU16, 10, 2},    {kModuleAtt, 0x08, Field::kU16, 12, 2},
    {kModuleAtt, 0x08, Field::kBlock, 16, 3},  {kModuleAtt, 0x09, Field::kU16, 6, 2},
    {kModuleAtt, 0x09, Field::kU16, 8, 2},     {kModuleAtt, 0x0A, Field::kBlock, 8, 2},
    {kModuleAtt, 0x0A, Field::kU8, 12, 1},     {kModuleAtt, 0x0A, Field::kBlock, 16, 10},
    {kModuleAtt, 0x0B, Field::kBlock, 12, 16}, {kModuleAtt, 0x0B, Field::kU8, 16, 1},
    {kModuleAtt, 0x0C, Field::kBlock, 8, 4},   {kModuleAtt, 0x0C, Field::kU16, 14, 2},
    {kModuleAtt, 0x0C, Field::kU16, 16, 2},    {kModuleAtt, 0x0E, Field::kBlock, 8, 6},
    {kModuleAtt, 0x10, Field::kU16, 6, 2},     {kModuleAtt, 0x11, Field::kU16, 6, 2},
    {kModuleAtt, 0x11, Field::kBlock, 8, 5},   {kModuleAtt, 0x11, Field::kU16, 12, 2},
    {kModuleAtt, 0x11, Field::kU16, 14, 2},    {kModuleAtt, 0x12, Field::kBlock, 12, 2},
    {kModuleAtt, 0x12, Field::kU8, 16, 1},     {kModuleAtt, 0x13, Field::kBlock, 16, 8},
    {kModuleAtt, 0x14, Field::kBlock, 8, 1},   {kModuleAtt, 0x15, Field::kU16, 8, 2},
    {kModuleAtt, 0x15, Field::kBlock, 12, 20}, {kModuleAtt, 0x16, Field::kU16, 6, 2},
    {kModuleAtt, 0x17, Field::kU16, 8, 2},     {kModuleAtt, 0x18, Field::kBlock, 8, 22},
    {kModuleAtt, 0x19, Field::kU16, 6, 2},     {kModuleAtt, 0x19, Field::kBlock, 8, 6},
    {kModuleAtt, 0x1A, Field::kBlock, 8, 4},   {kModuleAtt, 0x1B, Field::kU16, 10, 2},
    {kModuleAtt, 0x1B, Field::kBlock, 12, 3},  {kModuleAtt, 0x1C, Field::kU16, 10, 2},
    {kModuleAtt, 0x1C, Field::kBlock, 12, 3},  {kModuleAtt, 0x1C, Field::kU16, 16, 2},
    {kModuleAtt, 0x1D, Field::kU8, 6, 1},      {kModuleAtt, 0x1E, Field::kU16, 6, 2},
    {kModuleAtt, 0x1F, Field::kU16, 8, 2},     {kModuleAtt, 0x1F, Field::kBlock, 12, 4},
    {kModuleAtt, 0x21, Field::kBlock, 12, 4},  {kModuleAtt, 0x22, Field::kBlock, 12, 1},
    {kModuleAtt, 0x3B, Field::kBytes, 4, 6},   {kModuleAtt, 0x3C, Field::kU16, 12, 2},
    {kModuleAtt, 0x3E, Field::kBlock, 12, 2},  {kModuleAtt, 0x3E, Field::kU16, 16, 2},
    // SEC_LE and SEC
    {kModuleSecLe, 0x01, Field::kBytes, 4, 6}, {kModuleSecLe, 0x01, Field::kU8, 10, 1},
    {kModuleSecLe, 0x01, Field::kU8, 18, 1},   {kModuleSecLe, 0x02, Field::kU8, 22, 1},
    {kModuleSecLe, 0x02, Field::kU32, 24, 4},  {kModuleSecLe, 0x03, Field::kU8, 12, 1},
    {kModuleSecLe, 0x08, Field::kU16, 18, 2},  {kModuleSecLe, 0x08, Field::kBytes, 20, 8},
    {kModuleSecLe, 0x09, Field::kU8, 11, 1},   {kModuleSecLe, 0x16, Field::kU8, 20, 1},
    {kModuleSec, 0x12, Field::kBytes, 10, 16}, {kModuleSec, 0x13, Field::kU32, 28, 4},
    {kModuleSec, 0x13, Field::kU8, 32, 1},     {kModuleSec, 0x17, Field::kU8, 16, 1},
    {kModuleSec, 0x18, Field::kBytes, 4, 6},
    // SDAP and L2CAP
    {kModuleSdap, 0x01, Field::kBlock, 20, 4}, {kModuleSdap, 0x03, Field::kU16, 16, 2},
    {kModuleSdap, 0x03, Field::kBlock, 20, 30}, {kModuleSdap, 0x04, Field::kBytes, 4, 6},
    {kModuleSdap, 0x04, Field::kBytes, 10, 3}, {kModuleSdap, 0x04, Field::kU8, 13, 1},
    {kModuleSdap, 0x04, Field::kBlock, 16, 240}, {kModuleSdap, 0x05, Field::kU8, 4, 1},
    {kModuleSdap, 0x05, Field::kU16, 6, 2},    {kModuleSdap, 0x05, Field::kBytes, 8, 4},
    {kModuleL2cap, 0x1C, Field::kU16, 4, 2},   {kModuleL2cap, 0x1D, Field::kU16, 6, 2},
    {kModuleL2cap, 0x1F, Field::kBytes, 4, 6}, {kModuleL2cap, 0x1F, Field::kU16, 10, 2},
    {kModuleL2cap, 0x1F, Field::kBlock, 12, 9}, {kModuleL2cap, 0x17, Field::kBlock, 12, 6},
};

// Makes each test prove that it released what it made: the live count must end where it started.
// Locals of the test body are destroyed before TearDown runs, so records held in a StackEventPtr
// are already gone by then.
class StackRecordsTest : public ::testing::Test {
protected:
    // The starting count is remembered rather than assumed to be zero, so a test does not depend
    // on what ran before it in the process.
    void SetUp() override { live_ = LiveStackEvents(); }
    // A higher count means a record was left over; a lower one means more releases were counted
    // than allocations.
    void TearDown() override { EXPECT_EQ(LiveStackEvents(), live_); }
    long live_ = 0;
};

// Gives octets that depend on their position: seed 4 yields 4, 11, 18 and so on, modulo 256.
// Because 7 and 256 share no factor, no value repeats within 256 octets, so a shifted or swapped
// copy is noticed even in the 240-octet block.
std::vector<uint8_t> Pattern(std::size_t count, uint8_t seed) {
    std::vector<uint8_t> octets(count);
    for (std::size_t i = 0; i < count; ++i) octets[i] = static_cast<uint8_t>(seed + 7 * i);
    return octets;
}

TEST_F(StackRecordsTest, EveryFieldRoundTripsAtItsOffset) {
    for (const FieldCase& c : kFields) {
        // The casts to int are needed because a uint8_t would be printed as a character.
        SCOPED_TRACE(testing::Message() << "module " << int(c.module) << " op 0x" << std::hex << int(c.opCode)
                                        << " offset " << std::dec << c.offset);
        // A fresh record for each row keeps fields and error text of one row from hiding a fault
        // in the next.
        StackEventPtr event(AllocateStackEvent(c.module, c.opCode));
        ASSERT_NE(event, nullptr);
        EXPECT_EQ(event->module(), c.module);
        EXPECT_EQ(event->opCode(), c.opCode);
        // The op code plays no part in the size, so the expected value is looked up by module
        // alone.
        EXPECT_EQ(event->size(), stack::RecordSize(c.module));
        // Seeding with the offset gives fields at different offsets different contents.
        const std::vector<uint8_t> data = Pattern(c.count, static_cast<uint8_t>(c.offset));
        switch (c.field) {
            // If the table wrongly listed a pointer field here, the write would be refused and the
            // read would give 0 instead of 0xA5. The other scalar cases rely on the same effect.
            case Field::kU8:
                event->SetU8(c.offset, 0xA5);
                EXPECT_EQ(event->U8(c.offset), 0xA5);
                break;
            case Field::kU16:
                event->SetU16(c.offset, 0xBEEF);
                EXPECT_EQ(event->U16(c.offset), 0xBEEF);
                // The low octet lies at the lower offset: 0xBEEF is stored as EF, then BE.
                EXPECT_EQ(event->U8(c.offset), 0xEF);  // little-endian
                break;
            case Field::kU32:
                event->SetU32(c.offset, 0x01020304);
                EXPECT_EQ(event->U32(c.offset), 0x01020304u);
                // The same rule for four octets: 0x01020304 is stored as 04 03 02 01.
                EXPECT_EQ(event->U8(c.offset), 0x04);
                break;
            case Field::kBytes: {
                event->SetBytes(c.offset, data.data(), data.size());
                // Starts filled with zeros, so a read that copied nothing would differ from the
                // pattern.
                std::vector<uint8_t> back(c.count);
                EXPECT_TRUE(event->Bytes(c.offset, back.data(), back.size()));
                EXPECT_EQ(back, data);
                break;
            }
            case Field::kBlock:
                EXPECT_TRUE(event->IsPointerField(c.offset));
                // An unset block gives null without an error, since the offset itself is a proper
                // pointer field.
                EXPECT_EQ(event->Block(c.offset), nullptr);  // a null pointer until set
                event->SetBlock(c.offset, data.data(), data.size());
                ASSERT_NE(event->Block(c.offset), nullptr);
                // Compares the whole vector, so both length and contents must match.
                EXPECT_EQ(*event->Block(c.offset), data);
                EXPECT_EQ(event->BlockSize(c.offset), c.count);
                // A deliberate misuse. Even at offset 16 of a 20-octet record the four octets fit,
                // so the refusal comes from the pointer-field rule and not from the range check.
                EXPECT_EQ(event->U32(c.offset), 0u) << "the pointer field is not a scalar";
                EXPECT_FALSE(event->lastError().empty());
                // The expected error must be cleared, or the check after the switch would report
                // it as a failure of this row.
                event->ClearError();
                break;
        }
        // Errors stay until they are cleared, so this one check covers every access made for the
        // row.
        EXPECT_TRUE(event->lastError().empty()) << event->lastError();
    }
}

TEST_F(StackRecordsTest, ErrorFormCarriesAnOwnedTextAtFour) {
    struct Case {
        uint8_t module;
        uint8_t opCode;
    };
    // SEC_LE is the one module in this list whose error op code is 0xFE; a builder that used 0xFF
    // for all modules would fail on that row.
    const Case cases[] = {{kModuleHci, 0xFF}, {kModuleAtt, 0xFF}, {kModuleSecLe, 0xFE}, {kModuleSec, 0xFF},
                          {kModuleSdap, 0xFF}, {kModuleL2cap, 0xFF}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.module));
        // An array rather than a pointer to a literal, so that the text can be changed after the
        // record has been made.
        char text[] = "Could not write to the database.";
        StackEventPtr event(MakeStackErrorEvent(c.module, text));
        ASSERT_NE(event, nullptr);
        EXPECT_EQ(event->opCode(), c.opCode);
        text[0] = 'X';  // the record keeps its own copy
        EXPECT_STREQ(event->Text(), "Could not write to the database.");
        EXPECT_TRUE(event->IsPointerField(4));
        // Offset 4 counts as a pointer field, yet it has no block: the text is reachable only
        // through Text(), and the message has to say so.
        EXPECT_EQ(event->Block(4), nullptr);
        EXPECT_NE(event->lastError().find("error text"), std::string::npos);
    }
    // Op 0x16 is not the error form of ATT, so the text must be refused and the record must stay
    // without one.
    StackEventPtr ordinary(AllocateStackEvent(kModuleAtt, 0x16));
    ordinary->SetText("no");
    EXPECT_EQ(ordinary->Text(), nullptr);
    EXPECT_FALSE(ordinary->lastError().empty());
}

TEST_F(StackRecordsTest, MisuseIsRefusedWithAClearError) {
    // The layout behind the numbers below: 20 octets in all, with one pointer field covering
    // octets 12 to 15.
    StackEventPtr event(AllocateStackEvent(kModuleAtt, 0x15));  // block at 12
    // A known value that is checked again at the end, to show that none of the refused calls
    // disturbed it.
    event->SetU16(6, 0x0102);

    // Offset 6 plus four octets fits the record, so the reason given must be the kind of field and
    // not the range.
    EXPECT_EQ(event->Block(6), nullptr);
    EXPECT_NE(event->lastError().find("offset 6 is a scalar field"), std::string::npos) << event->lastError();

    event->ClearError();
    // The access begins exactly on the pointer field, and the message names the field's own
    // offset.
    EXPECT_EQ(event->U16(12), 0);
    EXPECT_NE(event->lastError().find("pointer field at 12"), std::string::npos) << event->lastError();

    event->ClearError();
    event->SetU16(10, 0xFFFF);  // octets 10-11 touch nothing, 11-12 would
    EXPECT_TRUE(event->lastError().empty());
    // One octet further on, the second octet falls on 12, and this partial overlap is enough for a
    // refusal.
    EXPECT_EQ(event->U16(11), 0);
    EXPECT_FALSE(event->lastError().empty());

    event->ClearError();
    // Octets 18 to 21 would be needed, but the last one is 19.
    EXPECT_EQ(event->U32(18), 0u);  // beyond the 20-octet record
    EXPECT_NE(event->lastError().find("beyond"), std::string::npos);
    uint8_t out[4] = {9, 9, 9, 9};
    // Octet 20 is one too many. The check runs before the copy, so not even the three octets that
    // do exist reach the output.
    EXPECT_FALSE(event->Bytes(17, out, 4));
    EXPECT_EQ(out[0], 9);

    event->ClearError();
    // The four octets from 16 to 19 just fit the record, so the refusal rests on the table, which
    // has no pointer field at 16 for this op code.
    event->SetBlock(16, "x", 1);  // no pointer field at 16 for 0x15
    EXPECT_FALSE(event->lastError().empty());
    // The refused block must not be kept under its offset, where it would travel with the record
    // and its clones.
    EXPECT_EQ(event->BlockCount(), 0u);
    EXPECT_EQ(event->U16(6), 0x0102) << "a refused write leaves the record as it was";
}

// Uses raw pointers instead of StackEventPtr so that the count can be followed step by step.
TEST_F(StackRecordsTest, RecordsAndBlocksAreReleasedExactlyOnce) {
    const long before = LiveStackEvents();
    StackEvent* event = AllocateStackEvent(kModuleSdap, 0x04);
    // Uses the overload that takes a vector by value, so the temporary is moved into the record
    // instead of being copied.
    event->SetBlock(16, std::vector<uint8_t>(240, 0x11));
    EXPECT_EQ(LiveStackEvents(), before + 1);

    // A clone is a record in its own right: it raises the count and needs its own release.
    StackEvent* copy = CloneStackEvent(*event);
    EXPECT_EQ(LiveStackEvents(), before + 2);
    EXPECT_EQ(copy->BlockSize(16), 240u);
    // Taking moves the block out of the clone, so the vector stays valid after the clone is
    // released.
    std::vector<uint8_t> taken = copy->TakeBlock(16);
    EXPECT_EQ(taken.size(), 240u);
    // The field reads as a null pointer after the take, not as an empty block.
    EXPECT_EQ(copy->Block(16), nullptr);
    // Had the two records shared the block, taking it from the clone would have emptied the
    // original as well.
    EXPECT_EQ(event->BlockSize(16), 240u) << "the clone's blocks are its own";

    ReleaseStackEvent(copy);
    ReleaseStackEvent(event);
    // Releasing null must leave the count alone; lowering it here would make the final comparison
    // fail by one.
    ReleaseStackEvent(nullptr);
    EXPECT_EQ(LiveStackEvents(), before);
}

// Making a record does not check the module id, so a test can feed an unknown one to code that has
// to reject it. Whether an id is valid, and which queue it belongs to, are separate questions
// answered by the stack definitions.
TEST_F(StackRecordsTest, RecordsOfAnyModuleIdCanBeMadeForBadInputTests) {
    StackEventPtr foreign(AllocateStackEvent(12, 0x01));
    ASSERT_NE(foreign, nullptr);
    EXPECT_EQ(foreign->module(), 12);
    EXPECT_FALSE(stack::IsValidModuleId(foreign->module()));
    // A result of -1 means no queue, so it must be tested before it is used as an index.
    EXPECT_EQ(stack::QueueOfModule(foreign->module()), -1);
}

// Needs no fixture because it creates no records. The sizes checked here are the ones that the
// offset arithmetic in the tests above depends on.
TEST(StackDefsTest, QueuesAndSizesPerModule) {
    EXPECT_EQ(stack::RecordSize(kModuleAtt), 20u);
    EXPECT_EQ(stack::RecordSize(kModuleSec), 80u);
    EXPECT_EQ(stack::RecordSize(kModuleSecLe), 80u);
    // SEC_LE and SEC share one queue, so the queue alone does not tell a reader which of the two
    // modules sent a record; the module byte does.
    EXPECT_EQ(stack::QueueOfModule(kModuleSecLe), stack::QueueOfModule(kModuleSec));
    // MMI is a known module id, yet it has no stack queue and gives -1 just as an unknown id does.
    EXPECT_EQ(stack::QueueOfModule(kModuleMmi), -1);
    EXPECT_EQ(stack::ErrorOpCode(kModuleSecLe), 0xFE);
    EXPECT_EQ(stack::ErrorOpCode(kModuleSdap), 0xFF);
}

}  // namespace
