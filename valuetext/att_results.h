// The result records of the GATT client procedures: the ATT trace fills them
// from the stack's confirmations, the test procedures read them.
//
// Records that hold a decoded value (GATT_HandleValue, GATT_GroupHandleValue)
// are value types: a copy gets its own copy of a Device Name text, and
// destruction gives the text back (ReleaseAttValueStruct), so copies handed
// to a procedure's vector neither dangle nor leak. Every record starts
// value-initialised.
//
// AttCfmBuffer<op> names the result buffer type a client confirmation of op
// code op fills; handlers cast a record's result pointer, and procedures
// create their buffers, by it.
//
// THREAD-SAFETY: plain values; one thread per record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "codecs/att_value_struct.h"
#include "stack/stack_defs.h"

namespace valuetext {

// A Device Name comes from one decoded value (a 16-bit length), so its text
// is never read past this many characters.
inline constexpr std::size_t kDeviceNameBound = 0xFFFF;

// Copies from into to (to must hold nothing owned); a Device Name text is
// copied into a text of to's own.
void CopyOwnedValue(const AttValueStruct& from, AttValueStruct& to);
// Drops value's pointer to an owned text without giving it back.
void ForgetOwnedText(AttValueStruct& value);

// The part shared by the two records that hold a decoded value.
class OwnedValue {
public:
    OwnedValue() = default;
    OwnedValue(const OwnedValue& other) { CopyOwnedValue(other.value, value); }
    OwnedValue(OwnedValue&& other) noexcept : value(other.value) { other.Forget(); }
    OwnedValue& operator=(const OwnedValue& other) {
        if (this != &other) {
            ReleaseAttValueStruct(&value);
            CopyOwnedValue(other.value, value);
        }
        return *this;
    }
    OwnedValue& operator=(OwnedValue&& other) noexcept {
        if (this != &other) {
            ReleaseAttValueStruct(&value);
            value = other.value;
            other.Forget();
        }
        return *this;
    }
    ~OwnedValue() { ReleaseAttValueStruct(&value); }

    AttValueStruct value{};

private:
    // After a move the text belongs to the new owner.
    void Forget() { ForgetOwnedText(value); }
};

}  // namespace valuetext

// A handle and the decoded value of the attribute there (Read By Type).
struct GATT_HandleValue : valuetext::OwnedValue {
    uint16_t attributeHandle = 0;
};
// The same, as the traced server and client value records are named.
using HandleValueRecord = GATT_HandleValue;

// A service group: its handle, its end group handle and the decoded group
// value (Read By Group Type).
struct GATT_GroupHandleValue : valuetext::OwnedValue {
    uint16_t startingHandle = 0;
    uint16_t endingGroupHandle = 0;
};

// A handle and the type UUID found there (Find Information): format 1 and the
// 16-bit UUID, or format 2 and the 16 octets, lowest first.
struct GATT_HandleUuid {
    uint16_t attributeHandle = 0;
    AttUuid uuid{};
};

// A found attribute handle and its group end handle (Find By Type Value).
struct GATT_HandleRange {
    uint16_t foundAttributeHandle = 0;
    uint16_t endFoundHandle = 0;
};

// A read value: a long read places each part at its offset.
struct GATT_OctValue {
    static constexpr std::size_t kOctets = 512;
    uint8_t value[kOctets] = {};
    uint16_t length = 0;  // octets in use
    uint16_t result = 0;  // the confirmation's result code as the stack gives it
    // Set when the confirmation carried more than kOctets octets: only the
    // first kOctets are here, and the value is not whole.
    bool cut = false;
};

// A handle and its value from the start (the IUT's writes).
struct GATT_HandleOctValue {
    static constexpr std::size_t kOctets = 512;
    uint16_t attributeHandle = 0;
    uint8_t value[kOctets] = {};
    uint16_t length = 0;
    uint16_t reserved = 0;
};

// The Read By Type confirmation's buffer: the records, and the result code
// where the stack mode hands back only that.
struct ReadByTypeCfmBuffer {
    std::vector<GATT_HandleValue>* records = nullptr;
    uint16_t result = 0;
};

namespace valuetext::detail {
template <uint8_t op>
struct CfmBuffer;  // no buffer for other op codes
template <>
struct CfmBuffer<stack::att_op::kCltFindByTypeValueCfm> {
    using type = std::vector<GATT_HandleRange>;
};
template <>
struct CfmBuffer<stack::att_op::kCltReadByTypeCfm> {
    using type = ReadByTypeCfmBuffer;
};
template <>
struct CfmBuffer<stack::att_op::kCltFindInfoCfm> {
    using type = std::vector<GATT_HandleUuid>;
};
template <>
struct CfmBuffer<stack::att_op::kCltReadByGroupTypeCfm> {
    using type = std::vector<GATT_GroupHandleValue>;
};
template <>
struct CfmBuffer<stack::att_op::kCltReadCfm> {
    using type = GATT_OctValue;
};
template <>
struct CfmBuffer<stack::att_op::kCltReadBlobCfm> {
    using type = GATT_OctValue;
};
template <>
struct CfmBuffer<stack::att_op::kCltReadMultipleCfm> {
    using type = GATT_OctValue;
};
template <>
struct CfmBuffer<stack::att_op::kCltWriteCfm> {
    using type = uint16_t;
};
template <>
struct CfmBuffer<stack::att_op::kCltPrepareWriteCfm> {
    using type = uint16_t;
};
template <>
struct CfmBuffer<stack::att_op::kCltExecuteWriteCfm> {
    using type = uint16_t;
};
}  // namespace valuetext::detail

template <uint8_t op>
using AttCfmBuffer = typename valuetext::detail::CfmBuffer<op>::type;
