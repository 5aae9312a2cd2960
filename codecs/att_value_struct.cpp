/*
 * Tracks through a mark in the header whether a value owns its heap-held Device Name text, and
 * frees that text only when UUID and mark agree.
 */
#include "codecs/att_value_struct.h"

namespace {
constexpr ATT_Uuid16Bit kDeviceNameUuid = 0x2A00;
}

void ReleaseAttValueStruct(AttValueStruct* value) {
    if (value == nullptr || value->format != kUuidFormat16 || value->gatt_uuid16.uuid16 != kDeviceNameUuid) return;
    if (value->textOwnership != kAttValueOwnsText) return;
    delete[] value->value.deviceName.name;
    // With the mark cleared too, a second release does nothing.
    value->value.deviceName.name = nullptr;
    value->textOwnership = 0;
}

bool AttValueOwnsText(const AttValueStruct* value) {
    return value != nullptr && value->textOwnership == kAttValueOwnsText;
}

void SetAttValueOwnsText(AttValueStruct* value, bool owns) {
    if (value != nullptr) value->textOwnership = owns ? kAttValueOwnsText : 0;
}
