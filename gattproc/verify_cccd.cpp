// GattTestHelper: the Client Characteristic Configuration descriptor of a
// range of the IUT, checked or configured. Only the first CCCD of the range
// in handle order is used. Values are read into a zeroed record and judged
// on the octets received: fewer than two octets is no configuration value.
#include <memory>
#include <vector>

#include "gattproc/gatt_test_helper.h"
#include "gattproc/verify_lines.h"
#include "platform/common/format_std_string.h"
#include "valuetext/att_results.h"

namespace {

using gattproc::Log;
using gattproc::OutputLine;
using gattproc::logcat::kProcedures;
using gattproc::verify::Entry;
using gattproc::verify::Exit;
using gattproc::verify::Failure;

constexpr uint16_t kCccdType = 0x2902;
constexpr uint16_t kCccdOctets = 2;

// The first CCCD among the descriptors (a 16-bit 0x2902), or null.
const GATT_HandleUuid* FirstCccd(const std::vector<GATT_HandleUuid>& descriptors) {
    for (const GATT_HandleUuid& descriptor : descriptors)
        if (gattproc::verify::IsUuid16(descriptor.uuid, kCccdType)) return &descriptor;
    return nullptr;
}

// The configuration value read, when the record holds two octets.
bool ReadValue(const GATT_OctValue& record, uint16_t* value) {
    if (record.length < kCccdOctets) return false;
    *value = static_cast<uint16_t>(record.value[0] | (record.value[1] << 8));
    return true;
}

// What the record holds as a number for the log: the two octets, the one
// octet, or 0.
uint16_t ShownValue(const GATT_OctValue& record) {
    uint16_t value = 0;
    if (ReadValue(record, &value)) return value;
    return record.length == 1 ? record.value[0] : 0;
}

}  // namespace

int GattTestHelper::DiscoverAndVerifyCCCD(uint16_t startHandle, uint16_t endHandle, uint16_t allowedValue,
                                          uint16_t* cccdHandle) {
    Entry(formatStdString("DiscoverAndVerifyCCCD, startHandle = 0x%.4X, endHandle = 0x%.4X", startHandle, endHandle));
    std::vector<GATT_HandleUuid> descriptors;
    int verdict = GattDiscoverAllCharacteristicDescriptors(startHandle, endHandle, &descriptors);
    if (verdict == PASS) {
        const GATT_HandleUuid* cccd = FirstCccd(descriptors);
        if (cccd == nullptr) {
            const char* text = "Fail:  Characteristic does not contain Client Characteristic Configuration Descriptor.";
            verdict = Failure(text, text);
        } else {
            auto record = std::make_unique<GATT_OctValue>();
            verdict = GattRead(cccd->attributeHandle, record.get());
            uint16_t value = 0;
            if (verdict == PASS) {
                if (ReadValue(*record, &value) && (value == allowedValue || value == 0x0000)) {
                    if (cccdHandle != nullptr) *cccdHandle = cccd->attributeHandle;
                } else {
                    const std::string text = formatStdString(
                        "Fail: Client Characteristic Configuration can only be 0x0000 or 0x%.4X.", allowedValue);
                    verdict = Failure(text, text);
                }
            }
        }
    }
    Exit("DiscoverAndVerifyCCCD");
    return verdict;
}

int GattTestHelper::ConfigCCCD(uint16_t startHandle, uint16_t endHandle, uint16_t value, bool verify) {
    Entry("ConfigCCCD()");
    std::vector<GATT_HandleUuid> descriptors;
    int verdict = GattDiscoverAllCharacteristicDescriptors(startHandle, endHandle, &descriptors);
    if (verdict == PASS) {
        const GATT_HandleUuid* cccd = FirstCccd(descriptors);
        if (cccd == nullptr) {
            verdict = Failure("Characteristic does not contain Client Characteristic Configuration descriptor.",
                              "Fail: Characteristic does not contain Client Characteristic Configuration descriptor.");
        } else {
            const uint16_t handle = cccd->attributeHandle;
            const uint8_t off[kCccdOctets] = {0x00, 0x00};
            GattWriteRequest(handle, kCccdOctets, off, nullptr);  // its verdict is not kept
            const uint8_t octets[kCccdOctets] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
            verdict = GattWriteRequest(handle, kCccdOctets, octets, nullptr);
            // A write that was not confirmed is not turned into the read's verdict.
            if (value != 0 && verify && verdict == PASS) {
                auto record = std::make_unique<GATT_OctValue>();
                verdict = GattRead(handle, record.get());
                uint16_t read = 0;
                if (verdict == PASS && !(ReadValue(*record, &read) && read == value)) {
                    Log()->AppSetting_WriteVroLog(
                        kProcedures, kvlog::kError,
                        "Client characteristic Configuration value is not written successfully. Value = 0x%.4X, "
                        "ValueWrote = 0x%.4X",
                        ShownValue(*record), value);
                    OutputLine("Fail: Client characteristic Configuration value is not written successfully.");
                    verdict = FAIL;
                } else if (verdict == PASS) {
                    OutputLine("Client characteristic Configuration value is written successfully.");
                }
            }
        }
    }
    Exit("ConfigCCCD()");
    return verdict;
}
