#include "valuetext/att_results.h"

#include <cstring>

namespace valuetext {
namespace {

constexpr ATT_Uuid16Bit kDeviceNameUuid = 0x2A00;

bool HoldsDeviceName(const AttValueStruct& value) {
    return value.format == kUuidFormat16 && value.gatt_uuid16.uuid16 == kDeviceNameUuid &&
           value.value.deviceName.name != nullptr;
}

}  // namespace

// A Device Name text is copied whether or not from owns it, so the copy
// never points into another record.
void CopyOwnedValue(const AttValueStruct& from, AttValueStruct& to) {
    to = from;
    SetAttValueOwnsText(&to, false);
    if (!HoldsDeviceName(from)) return;
    const std::size_t length = strnlen(from.value.deviceName.name, kDeviceNameBound);
    char* copy = new char[length + 1];
    std::memcpy(copy, from.value.deviceName.name, length);
    copy[length] = '\0';
    to.value.deviceName.name = copy;
    SetAttValueOwnsText(&to, true);
}

void ForgetOwnedText(AttValueStruct& value) {
    if (HoldsDeviceName(value) && AttValueOwnsText(&value)) value.value.deviceName.name = nullptr;
    SetAttValueOwnsText(&value, false);
}

}  // namespace valuetext
