// Which pointed-to octets the simulated stack's call journal keeps: one row
// per pointer argument whose size the export fixes, either as a number of
// octets or as the value of another argument (a length or a count) times a
// unit. The journal copies those octets at the call (SimArg::octets), so a
// test asserts what was sent; a null pointer keeps nothing.
//
// Keys are copied too (LTK, IRK, CSRK, link keys, the LE Encrypt key): the
// journal is in-memory test data of the simulated stack only, never logged
// or written anywhere, and the security tests check the key octets sent.
//
// Header-only, so the tests check the table itself; the rows are checked
// against the export list at compile time (index in range, a pointer
// argument, an integer length argument).
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "stack/stack_exports.h"

namespace sim {

// Argument counts and pointer/integer masks of every export, from the one
// export list (bit i: argument i after the key).
struct ExportShape {
    uint8_t count;
    uint32_t pointers;
    uint32_t integers;
};

template <typename... T>
constexpr ExportShape ShapeOf() {
    ExportShape shape{static_cast<uint8_t>(sizeof...(T)), 0, 0};
    uint32_t bit = 1;
    ((shape.pointers |= std::is_pointer_v<T> ? bit : 0, shape.integers |= std::is_integral_v<T> ? bit : 0, bit <<= 1),
     ...);
    return shape;
}

inline constexpr ExportShape kExportShapes[::stack::kExportCount] = {
#define KV_SIM_SHAPE(kind, name, result, fallback, ...) ShapeOf<__VA_ARGS__>(),
    KV_STACK_EXPORTS(KV_SIM_SHAPE)
#undef KV_SIM_SHAPE
};

inline constexpr int8_t kFixedSize = -1;

struct ArgOctetsRow {
    ::stack::ExportId exportId;
    uint8_t arg;              // the pointer argument (0 = the first after the key)
    uint16_t octets;          // fixed size, or the unit when lengthArg is set
    int8_t lengthArg = kFixedSize;  // the argument holding the count, or kFixedSize
};

// A copy never exceeds this many octets, whatever a length argument says.
inline constexpr std::size_t kMaxArgOctets = 4096;

inline constexpr uint16_t kAddress = 6;
inline constexpr uint16_t kKey = 16;
inline constexpr uint16_t kRand = 8;

inline constexpr ArgOctetsRow kArgOctets[] = {
    // ---- addresses ----
    {::stack::ExportId::RVK_SEC_LE_SetRandomAddress, 0, kAddress},
    {::stack::ExportId::RVK_SEC_LE_Get_Current_Security_Information, 0, kAddress},
    {::stack::ExportId::RVK_SEC_Is_Iut_Encrypted, 0, kAddress},
    {::stack::ExportId::SDAP_serviceSearchReq, 1, kAddress},
    {::stack::ExportId::SDAP_serviceAttributeReq, 1, kAddress},
    {::stack::ExportId::ATT_ConnectReq, 0, kAddress},
    {::stack::ExportId::ATT_ConnectBrEdrReq, 0, kAddress},
    {::stack::ExportId::HCI_deleteStoredLinkKey, 0, kAddress},
    {::stack::ExportId::HCI_leSetRandomAddress, 0, kAddress},
    {::stack::ExportId::HCI_leAddDeviceToWhiteList, 1, kAddress},
    {::stack::ExportId::HCI_leSetAdvertisingParameters, 5, kAddress},
    {::stack::ExportId::SEC_leAccessReq, 0, kAddress},
    {::stack::ExportId::SEC_accessReq, 2, kAddress},
    {::stack::ExportId::SEC_confirmationRequestRsp, 0, kAddress},
    {::stack::ExportId::SEC_deleteHostLtk, 0, kAddress},
    {::stack::ExportId::L2CA_l2capLeConnectionUpdateReq, 0, kAddress},
    {::stack::ExportId::L2CA_l2capLeConnectionUpdateRsp, 0, kAddress},
    {::stack::ExportId::L2CA_setupGFrameACLconnection, 1, kAddress},
    // ---- security answers: address, keys, Rand, PIN ----
    {::stack::ExportId::SEC_encryptionKeyRequestRsp, 0, kAddress},
    {::stack::ExportId::SEC_encryptionKeyRequestRsp, 3, kKey},
    {::stack::ExportId::SEC_encryptionKeyRequestRsp, 5, kRand},
    {::stack::ExportId::SEC_keyDistributionRsp, 0, kAddress},
    {::stack::ExportId::SEC_keyDistributionRsp, 2, kKey},   // LTK
    {::stack::ExportId::SEC_keyDistributionRsp, 4, kRand},
    {::stack::ExportId::SEC_keyDistributionRsp, 5, kKey},   // IRK
    {::stack::ExportId::SEC_keyDistributionRsp, 6, kAddress},  // identity address
    {::stack::ExportId::SEC_keyDistributionRsp, 8, kKey},   // CSRK
    {::stack::ExportId::SEC_longTermKeyRequestRsp, 0, kAddress},
    {::stack::ExportId::SEC_longTermKeyRequestRsp, 3, kKey},
    {::stack::ExportId::SEC_localCsrkRequestRsp, 0, kAddress},
    {::stack::ExportId::SEC_localCsrkRequestRsp, 4, kKey},
    {::stack::ExportId::SEC_remoteCsrkRequestRsp, 0, kAddress},
    {::stack::ExportId::SEC_remoteCsrkRequestRsp, 4, kKey},
    {::stack::ExportId::SEC_linkKeyRequestRsp, 0, kAddress},
    {::stack::ExportId::SEC_linkKeyRequestRsp, 2, kKey},
    {::stack::ExportId::SEC_pinRequestRsp, 0, kAddress},
    {::stack::ExportId::SEC_pinRequestRsp, 3, 1, 2},
    // ---- controller: masks, class of device, LE Encrypt ----
    {::stack::ExportId::HCI_setEventMask, 0, 8},
    {::stack::ExportId::HCI_leSetEventMask, 0, 8},
    {::stack::ExportId::HCI_writeClassOfDevice, 0, 3},
    {::stack::ExportId::HCI_leEncrypt, 0, kKey},
    {::stack::ExportId::HCI_leEncrypt, 1, kKey},  // plaintext
    // ---- types, values and data by their length argument ----
    {::stack::ExportId::HCI_leSetAdvertisingData, 1, 1, 0},
    {::stack::ExportId::HCI_leSetScanResponseData, 1, 1, 0},
    {::stack::ExportId::HCI_setCSBdata, 2, 1, 1},
    {::stack::ExportId::SDAP_serviceSearchReq, 5, 1, 7},     // search pattern
    {::stack::ExportId::SDAP_serviceAttributeReq, 6, 1, 8},  // attribute ID list
    {::stack::ExportId::RVK_SDP_ConvAndAddDataElement, 2, 1, 1},
    {::stack::ExportId::ATT_cltfindByTypeValueReq, 4, 1, 3},
    {::stack::ExportId::ATT_cltReadByTypeReq, 2, 1, 3},
    {::stack::ExportId::ATT_cltReadByGroupTypeReq, 2, 1, 3},
    {::stack::ExportId::ATT_cltReadMultipleReq, 1, 2, 0},    // u16 handles
    {::stack::ExportId::ATT_cltWriteReq, 2, 1, 1},
    {::stack::ExportId::ATT_cltWriteCommandReq, 2, 1, 1},
    {::stack::ExportId::ATT_cltSignedWriteCommandReq, 2, 1, 1},
    {::stack::ExportId::ATT_cltPrepareWriteReq, 3, 1, 2},
    {::stack::ExportId::ATT_srvReadRsp, 1, 1, 0},
    {::stack::ExportId::ATT_srvReadBlobRsp, 1, 1, 0},
    {::stack::ExportId::ATT_srvReadMultipleRsp, 1, 1, 0},
    {::stack::ExportId::ATT_srvPrepareWriteRsp, 3, 1, 2},
    {::stack::ExportId::ATT_srvHandleValueReq, 2, 1, 1},
    {::stack::ExportId::ATT_srvHandleValueNotificationReq, 2, 1, 1},
};

constexpr bool ArgOctetsRowValid(const ArgOctetsRow& row) {
    const ExportShape& shape = kExportShapes[static_cast<int>(row.exportId)];
    if (row.arg >= shape.count || (shape.pointers & (1u << row.arg)) == 0 || row.octets == 0) return false;
    if (row.lengthArg == kFixedSize) return true;
    return row.lengthArg >= 0 && row.lengthArg < shape.count && (shape.integers & (1u << row.lengthArg)) != 0;
}

constexpr bool ArgOctetsTableValid() {
    for (const ArgOctetsRow& row : kArgOctets)
        if (!ArgOctetsRowValid(row)) return false;
    return true;
}
static_assert(ArgOctetsTableValid(), "every row names a pointer argument and an integer length argument");

}  // namespace sim
