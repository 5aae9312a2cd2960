// Result records: copies own their Device Name texts; the confirmation
// buffer types.
#include <gtest/gtest.h>

#include <cstring>
#include <type_traits>
#include <vector>

#include "valuetext/att_results.h"

namespace {

// Each assertion ties an operation code to its buffer type at compile time, so a changed mapping
// stops the build. For example, 0x0F needs a vector of handle and UUID pairs, while 0x16 needs a
// bare uint16_t.
static_assert(std::is_same_v<AttCfmBuffer<0x09>, std::vector<GATT_HandleRange>>);
static_assert(std::is_same_v<AttCfmBuffer<0x0C>, ReadByTypeCfmBuffer>);
static_assert(std::is_same_v<AttCfmBuffer<0x0F>, std::vector<GATT_HandleUuid>>);
static_assert(std::is_same_v<AttCfmBuffer<0x14>, std::vector<GATT_GroupHandleValue>>);
static_assert(std::is_same_v<AttCfmBuffer<0x11>, GATT_OctValue>);
static_assert(std::is_same_v<AttCfmBuffer<0x18>, GATT_OctValue>);
static_assert(std::is_same_v<AttCfmBuffer<0x1A>, GATT_OctValue>);
static_assert(std::is_same_v<AttCfmBuffer<0x16>, uint16_t>);
static_assert(std::is_same_v<AttCfmBuffer<0x1C>, uint16_t>);
static_assert(std::is_same_v<AttCfmBuffer<0x1E>, uint16_t>);
static_assert(std::is_same_v<HandleValueRecord, GATT_HandleValue>);
// std::vector moves elements on reallocation only when the move cannot throw. For a copyable type
// it would otherwise copy, here duplicating a text per record.
static_assert(std::is_nothrow_move_constructible_v<GATT_HandleValue>);

// Returns a new[] array that the caller must hand on or delete[]. The extra char holds the
// terminator, so "Kolvane" takes 8.
char* NewText(const char* text) {
    char* copy = new char[std::strlen(text) + 1];
    std::strcpy(copy, text);
    return copy;
}

GATT_HandleValue DeviceNameRecord(uint16_t handle, const char* name) {
    GATT_HandleValue record;
    record.attributeHandle = handle;
    record.value.format = kUuidFormat16;
    record.value.gatt_uuid16.uuid16 = 0x2A00;
    record.value.value.deviceName.name = NewText(name);
    // The mark makes the record responsible for its text. Without it the destructor would leave
    // the array alone and it would leak.
    SetAttValueOwnsText(&record.value, true);
    return record;
}

TEST(AttResults, RecordsStartValueInitialised) {
    const GATT_HandleValue value;
    EXPECT_EQ(value.attributeHandle, 0);
    EXPECT_EQ(value.value.format, 0u);
    const GATT_OctValue octets;
    EXPECT_EQ(octets.length, 0);
    EXPECT_EQ(octets.result, 0);
    // Reads far into the array, so zeroing only its start would not pass.
    EXPECT_EQ(octets.value[511], 0);
}

TEST(AttResults, CopiesOwnTheirDeviceNames) {
    GATT_HandleValue original = DeviceNameRecord(3, "Kolvane");
    GATT_HandleValue copy = original;
    ASSERT_NE(copy.value.value.deviceName.name, nullptr);
    // Equal pointers would mean two records releasing one array, so the address is compared as
    // well as the characters.
    EXPECT_NE(copy.value.value.deviceName.name, original.value.value.deviceName.name);
    EXPECT_STREQ(copy.value.value.deviceName.name, "Kolvane");
    EXPECT_EQ(copy.attributeHandle, 3);

    GATT_HandleValue assigned = DeviceNameRecord(4, "other");
    assigned = original;  // the old text is given back, the new one copied
    EXPECT_STREQ(assigned.value.value.deviceName.name, "Kolvane");
    EXPECT_NE(assigned.value.value.deviceName.name, original.value.value.deviceName.name);
    // An assignment that released the old text before copying would read freed memory here.
    assigned = assigned;  // self-assignment keeps the text
    EXPECT_STREQ(assigned.value.value.deviceName.name, "Kolvane");

    GATT_HandleValue moved = std::move(copy);
    EXPECT_STREQ(moved.value.value.deviceName.name, "Kolvane");
    EXPECT_TRUE(AttValueOwnsText(&moved.value));
    // The source must lose its mark, or both destructors would release the same array. Reading it
    // after the move relies on this type's own move rules.
    EXPECT_FALSE(AttValueOwnsText(&copy.value));

    std::vector<GATT_HandleValue> handedOut;
    // Nothing is reserved, so the vector grows several times and earlier records change place
    // while original stays intact.
    for (int i = 0; i < 20; ++i) handedOut.push_back(original);  // reallocations move and copy
    for (const auto& record : handedOut) EXPECT_STREQ(record.value.value.deviceName.name, "Kolvane");
    // Leaks or double releases show under the sanitizers.
}

// A borrowed text (not marked as the record's) is copied as well, so the
// copy outlives the text's owner.
TEST(AttResults, CopyOfABorrowedNameOwnsItsOwnText) {
    char borrowed[] = "borrowed";
    GATT_HandleValue record;
    record.value.format = kUuidFormat16;
    record.value.gatt_uuid16.uuid16 = 0x2A00;
    record.value.value.deviceName.name = borrowed;
    GATT_HandleValue copy = record;
    // Changes the source after the copy. A shared pointer would now read "Xorrowed".
    borrowed[0] = 'X';
    EXPECT_STREQ(copy.value.value.deviceName.name, "borrowed");
    EXPECT_TRUE(AttValueOwnsText(&copy.value));
    // record's destructor leaves the borrowed text alone.
}

TEST(AttResults, GroupRecordsCopyTooAndOtherTypesStayPlain) {
    GATT_GroupHandleValue group;
    group.startingHandle = 1;
    group.endingGroupHandle = 5;
    group.value.format = kUuidFormat16;
    group.value.gatt_uuid16.uuid16 = 0x2A00;
    group.value.value.deviceName.name = NewText("group");
    SetAttValueOwnsText(&group.value, true);
    const GATT_GroupHandleValue copy = group;
    EXPECT_STREQ(copy.value.value.deviceName.name, "group");
    EXPECT_NE(copy.value.value.deviceName.name, group.value.value.deviceName.name);
    EXPECT_EQ(copy.endingGroupHandle, 5);

    // A service value is copied as it is: nothing in it is owned.
    GATT_GroupHandleValue service;
    // The type 0x2800 selects a service value, so copying must not treat its octets as a text
    // pointer.
    service.value.format = kUuidFormat16;
    service.value.gatt_uuid16.uuid16 = 0x2800;
    service.value.value.service.uuid.format = kUuidFormat16;
    service.value.value.service.uuid.gatt_uuid16.uuid16 = 0x180F;
    const GATT_GroupHandleValue serviceCopy = service;
    EXPECT_EQ(serviceCopy.value.value.service.uuid.gatt_uuid16.uuid16, 0x180F);
}

}  // namespace
