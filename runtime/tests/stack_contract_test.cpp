// The stack contract as a table of its own: every export's result width,
// fallback and argument widths, written out by hand, apart from the export
// list that generates the binding. The generated wrappers (and the entry
// point types they call through) are checked against it, so a wrong entry in
// the list fails here.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/common/common_test.h"
#include "runtime/stack_interface.h"
#include "stack/stack_exports.h"

namespace {

// Widths: "8", "16", "32" unsigned (a bool is 8), "i32" a signed int, "ptr"
// any pointer (texts, buffers, cursors, callbacks), "word" a pointer-sized
// integer, "text" a std::string by value, "none" no result. The key pointer
// that every export takes first is not listed.
struct ContractRow {
    // Must match the spelling in the export list exactly, because the tests use it as the key into
    // the generated map.
    const char* name;
    const char* result;
    // Compared after the wrapper's result is widened to 64 bits. An unsigned 8-bit 255 stays 255,
    // but a signed result of -1 would be sign-extended, so its row would need all 64 bits set.
    uint64_t fallback;  // the result when the stack or the export is missing (null for a pointer)
    // One width per argument with a single space between them and none at the ends. It is compared
    // as plain text, so an extra space counts as a difference.
    const char* arguments;
};

// To read a row: HCI_leSetScanEnable returns 8 unsigned bits, gives 255 when it cannot be called,
// and takes two 8-bit arguments after the key. Row order does not matter, since rows are looked up
// by name. Adding or removing an export means changing this table as well as the export list, and
// the two totals checked in the tests below.
const ContractRow kContract[] = {
    {"RVK_InitStack", "8", 0, ""},
    {"RVK_ExitStack", "8", 0, ""},
    {"RVK_CleanAll", "none", 0, ""},
    {"RVK_StartLogging", "8", 0, "32"},
    {"RVK_Sniff_StartTestCase", "none", 0, "ptr ptr"},
    {"RVK_Sniff_EndTestCase", "none", 0, "ptr i32"},
    {"RVK_Sniff_LogVerdictDescription", "none", 0, "ptr 32"},
    {"RVK_SECRegisterSecurity", "8", 0, "8 32"},
    {"RVK_SECToggleSecurity", "8", 0, "8"},
    {"RVK_SEC_LE_Unregister_All_LE_Security", "8", 0, ""},
    {"RVK_SEC_LE_Register_Incoming_LE_Security", "8", 0, "16 16"},
    {"RVK_SEC_LE_Register_Outgoing_LE_Security", "8", 0, "16 16"},
    {"RVK_SEC_LE_Change_Incoming_LE_Security", "8", 0, "16 16"},
    {"RVK_SEC_LE_Change_Outgoing_LE_Security", "8", 0, "16 16"},
    {"RVK_SEC_LE_Set_Bondable_Mode", "8", 0, "8"},
    {"RVK_SEC_LE_Ignore_remote_security_request", "8", 0, "8"},
    {"RVK_SEC_LE_SetRandomAddress", "none", 0, "ptr"},
    {"RVK_SEC_LE_ClearCurrentRandomAddress", "none", 0, ""},
    {"RVK_SEC_LE_Get_Current_Security_Information", "16", 0xFFFF, "ptr"},
    {"RVK_SEC_Is_Iut_Encrypted", "8", 0, "ptr"},
    {"RVK_register_L2CAP_LE", "8", 0, ""},
    {"RVK_L2CAP_register", "8", 0, "16"},
    {"RVK_L2CAP_unregister_all", "8", 0, ""},
    {"AddSDPRecord", "8", 0, "32"},
    {"RemoveAllSDPRecords", "8", 0, ""},
    {"RegisterServiceRecord", "8", 0, "8 32 8 ptr ptr"},
    {"GetAttributeValue", "8", 0, "16 ptr 16 ptr"},
    {"RVK_SDP_AddAttrId", "none", 0, "16 ptr"},
    {"RVK_SDP_OpenDataSequence", "none", 0, "ptr"},
    {"RVK_SDP_CloseDataSequence", "none", 0, "ptr ptr"},
    {"RVK_SDP_ConvAndAddDataElement", "8", 255, "8 32 ptr ptr"},
    {"SDAP_registerSDPRecodsSecurity", "8", 0, "8"},
    {"SDAP_unregisterSDPRecordsSecurity", "8", 0, ""},
    {"SDAP_AddServiceIdAttribute", "8", 0, "ptr ptr 16"},
    {"SDAP_addServiceClassIdListAttribute", "8", 0, "ptr ptr 8 ptr"},
    {"SDAP_addBrowseGroupListAttribute", "8", 0, "ptr ptr 8 ptr"},
    {"SDAP_serviceSearchReq", "8", 255, "16 ptr 8 8 32 ptr 16 32"},
    {"SDAP_serviceAttributeReq", "8", 255, "8 ptr 8 8 32 32 ptr 16 32"},
    {"SDAP_EnumerateRemDevReq", "8", 255, "8 8 ptr 8"},
    {"ATT_ConnectReq", "8", 255, "ptr 8 8 16 16 16"},
    {"ATT_ConnectBrEdrReq", "8", 255, "ptr"},
    {"ATT_disconnectReq", "8", 255, ""},
    {"ATT_cltExchangeMtuReq", "8", 255, "16"},
    {"ATT_cltfindByTypeValueReq", "8", 255, "16 16 16 16 ptr ptr"},
    {"ATT_cltFindInfoReq", "8", 255, "16 16"},
    {"ATT_cltReadByTypeReq", "8", 255, "16 16 ptr 8"},
    {"ATT_cltReadByGroupTypeReq", "8", 255, "16 16 ptr 8"},
    {"ATT_ReadReq", "8", 255, "16"},
    {"ATT_cltReadBlobReq", "8", 255, "16 16"},
    {"ATT_cltReadMultipleReq", "8", 255, "16 ptr ptr"},
    {"ATT_cltWriteReq", "8", 255, "16 16 ptr ptr"},
    {"ATT_cltWriteCommandReq", "8", 255, "16 16 ptr ptr"},
    {"ATT_cltSignedWriteCommandReq", "8", 255, "16 16 ptr ptr ptr"},
    {"ATT_cltPrepareWriteReq", "8", 255, "16 16 16 ptr ptr"},
    {"ATT_cltExecuteWriteReq", "8", 255, "8"},
    {"ATT_cltHandleValueRsp", "8", 255, "16"},
    {"ATT_srvExchangeMtuRsp", "8", 255, "16"},
    {"ATT_srvErrorRsp", "8", 255, "16 16"},
    {"ATT_srvFindInfoRsp", "8", 255, "8 8 ptr ptr"},
    {"ATT_srvFindByTypeValueRsp", "8", 255, "8 ptr ptr"},
    {"ATT_srvReadByTypeRsp", "8", 255, "8 8 ptr ptr"},
    {"ATT_srvReadByGroupTypeRsp", "8", 255, "8 8 ptr ptr"},
    {"ATT_srvReadRsp", "8", 255, "16 ptr ptr"},
    {"ATT_srvReadBlobRsp", "8", 255, "16 ptr"},
    {"ATT_srvReadMultipleRsp", "8", 255, "16 ptr ptr"},
    {"ATT_srvWriteRsp", "8", 255, "ptr"},
    {"ATT_srvPrepareWriteRsp", "8", 255, "16 16 16 ptr ptr"},
    {"ATT_srvExecuteWriteRsp", "8", 255, ""},
    {"ATT_srvHandleValueReq", "8", 255, "16 16 ptr"},
    {"ATT_srvHandleValueNotificationReq", "8", 255, "16 16 ptr"},
    {"ATT_SetMTU_SIZE", "none", 0, "i32"},
    {"ATT_GetMTU_SIZE", "i32", 0, ""},
    {"ATT_SetAtt_lcid", "none", 0, "16"},
    {"ATT_GetAtt_lcid", "16", 0, ""},
    {"ATT_SetDisableErrorChecking", "none", 0, "8"},
    {"ATT_GetDisableErrorChecking", "8", 0, ""},
    {"ATT_SetDisableAttributeNotFound", "none", 0, "8"},
    {"ATT_GetDisableAttributeNotFound", "8", 0, ""},
    {"ATT_SetRetrieveDataAndResult", "none", 0, "8"},
    {"ATT_GetRetrieveDataAndResult", "8", 0, ""},
    {"ATT_SetDisconnectExpected", "none", 0, "8"},
    {"ATT_GetIndicationCounter", "32", 0, ""},
    {"ATT_RegisterIndicationCallback", "8", 0, "ptr"},
    {"ATT_RegisterNotificationCallback", "8", 0, "ptr"},
    {"HCI_Reset", "8", 255, ""},
    {"HCI_setEventMask", "8", 255, "ptr"},
    {"HCI_leSetEventMask", "8", 255, "ptr"},
    {"HCI_readLocalVersionInformation", "8", 255, ""},
    {"HCI_readLocalSupportedCommands", "8", 255, ""},
    {"HCI_readBdAddr", "8", 255, ""},
    {"HCI_writeLeHostSupported", "8", 255, "8 8"},
    {"HCI_writeSimplePairingMode", "8", 255, "8"},
    {"HCI_writeScanEnable", "8", 255, "8"},
    {"HCI_writeLocalName", "8", 255, "ptr"},
    {"HCI_writeClassOfDevice", "8", 255, "ptr"},
    {"HCI_writeInquiryMode", "8", 255, "8"},
    {"HCI_writeExtendedInquiryRespnse", "8", 255, "ptr"},
    {"HCI_deleteStoredLinkKey", "8", 255, "ptr 8"},
    {"HCI_setConnectionEncryption", "8", 255, "8"},
    {"HCI_disconnect", "8", 255, "8"},
    {"HCI_rawCmdReq", "8", 255, "word word"},
    {"HCI_leRandom", "8", 255, ""},
    {"HCI_leEncrypt", "8", 255, "ptr ptr"},
    {"HCI_leSetRandomAddress", "8", 255, "ptr"},
    {"HCI_leClearWhiteList", "8", 255, ""},
    {"HCI_leAddDeviceToWhiteList", "8", 255, "8 ptr"},
    {"HCI_leSetScanParameters", "8", 255, "8 16 16 8 8"},
    {"HCI_leSetScanEnable", "8", 255, "8 8"},
    {"HCI_leSetAdvertisingParameters", "8", 255, "16 16 8 8 8 ptr 8 8"},
    {"HCI_leSetAdvertisingData", "8", 255, "8 ptr"},
    {"HCI_leSetScanResponseData", "8", 255, "8 ptr"},
    {"HCI_leSetAdvertiseEnable", "8", 255, "8"},
    {"HCI_leConnectionUpdate", "8", 255, "16 16 16 16 16 16"},
    {"HCI_leLongTermKeyRequestedNegativeReply", "8", 255, "16"},
    {"HCI_setReservedLT_ADDR", "8", 255, "8"},
    {"HCI_deleteReservedLT_ADDR", "8", 255, "8"},
    {"HCI_setCSBdata", "8", 255, "8 8 ptr"},
    {"HCI_setCSBdataEx", "8", 255, "8 8 16 16 16 16"},
    {"HCI_SetDisconnectExpected", "none", 0, "8"},
    {"HCI_HCIAllowRoleSwitch", "none", 0, "8"},
    {"HCI_SetIsEncrypted", "none", 0, "8"},
    {"HCI_GetIsEncrypted", "8", 0, ""},
    {"HCI_deleteHostLinkKey", "8", 0, "ptr"},
    {"HCI_RegisterDisconnectionCompleteCallback", "8", 0, "ptr"},
    {"HCI_StrLeEventType", "ptr", 0, ""},
    {"HCI_StrLeAddressType", "ptr", 0, ""},
    {"HCI_StrVersion", "ptr", 0, ""},
    {"HCI_StrError", "ptr", 0, ""},
    {"HCI_StrPage_scan_repetition_mode", "ptr", 0, ""},
    {"SEC_leAccessReq", "8", 255, "ptr 8 8 8 16 ptr"},
    {"SEC_accessReq", "8", 255, "8 32 ptr 8 8"},
    {"SEC_pairRequestRsp", "8", 255, "8 32"},
    {"SEC_encryptionKeyRequestRsp", "8", 255, "ptr 8 8 ptr 16 ptr"},
    {"SEC_keyDistributionRsp", "8", 255, "ptr 8 ptr 16 ptr ptr ptr 8 ptr 32"},
    {"SEC_longTermKeyRequestRsp", "8", 255, "ptr 8 8 ptr 8"},
    {"SEC_localCsrkRequestRsp", "8", 255, "ptr 8 8 8 ptr 32"},
    {"SEC_remoteCsrkRequestRsp", "8", 255, "ptr 8 8 8 ptr 32"},
    {"SEC_linkKeyRequestRsp", "8", 255, "ptr 8 ptr 8 8"},
    {"SEC_confirmationRequestRsp", "8", 255, "ptr 8"},
    {"SEC_authorizationRequestRsp", "8", 255, "8 8"},
    {"SEC_pinRequestRsp", "8", 255, "ptr 8 8 ptr"},
    {"SEC_GetEncryptionKeySize", "8", 255, ""},
    {"SEC_LE_IsAuthenticated", "8", 0, "16"},
    {"SEC_GetIsAuthorized", "8", 0, ""},
    {"SEC_SetIsAuthorized", "none", 0, "8"},
    {"SEC_GetSecurityOngoingSecurity", "8", 0, ""},
    {"SEC_SetSecurityOngoingSecurity", "none", 0, "8"},
    {"SEC_GetAutoStartSecurity", "8", 0, ""},
    {"SEC_SetAutoStartSecurity", "none", 0, "8"},
    {"SEC_GetSecurityStatusForLTK", "8", 0, ""},
    {"SEC_SetSecurityStatusForLTK", "none", 0, "8"},
    {"SEC_GetSecSignCounter", "32", 0, ""},
    {"SEC_deleteHostLtk", "none", 0, "ptr"},
    {"SEC_LE_SecurityInformationList", "ptr", 0, ""},
    {"L2CA_l2capLeConnectionUpdateReq", "8", 255, "ptr 8 16 16 16 16"},
    {"L2CA_l2capLeConnectionUpdateRsp", "8", 255, "ptr 8 8"},
    {"L2CA_DataReq", "8", 255, "16 ptr"},
    {"L2CA_createGframe", "8", 0, "16 8 ptr"},
    {"L2CA_setupGFrameACLconnection", "8", 255, "16 ptr"},
    {"L2CA_allowGframe", "8", 0, "16 8"},
    {"L2CA_closeGFrameACLconnection", "8", 255, ""},
    {"L2CA_SetLCID", "none", 0, "16"},
    {"L2CAP_SetDisableErrorCheck", "none", 0, "8"},
    {"HCI_ReadBuffer", "8", 0, "ptr"},
    {"ATT_ReadBuffer", "8", 0, "ptr"},
    {"SEC_ReadBuffer", "8", 0, "ptr"},
    {"SDAP_ReadBuffer", "8", 0, "ptr"},
    {"L2CAP_ReadBuffer", "8", 0, "ptr"},
    {"HCI_WriteBuffer", "8", 0, "ptr"},
    {"ATT_WriteBuffer", "8", 0, "ptr"},
    {"SEC_WriteBuffer", "8", 0, "ptr"},
    {"SDAP_WriteBuffer", "8", 0, "ptr"},
    {"L2CAP_WriteBuffer", "8", 0, "ptr"},
    {"HCI_HandleArray", "ptr", 0, ""},
    {"ATT_HandleArray", "ptr", 0, ""},
    {"SEC_HandleArray", "ptr", 0, ""},
    {"SDAP_HandleArray", "ptr", 0, ""},
    {"L2CAP_HandleArray", "ptr", 0, ""},
    {"DSR_StartDeviceSearch", "8", 0, "text text"},
    {"DSR_StartDeviceSearchEx", "8", 0, "text text 32"},
    {"DSR_GetDeviceSearchCache", "8", 0, "text text"},
    {"DSR_StopDeviceSearch", "8", 0, ""},
    {"SetZtTransportCallbacks", "none", 0, "ptr ptr ptr ptr ptr ptr ptr ptr ptr ptr ptr ptr ptr ptr ptr ptr ptr ptr ptr ptr ptr ptr ptr ptr"},
};

// Turns a type into the notation of the table. The branches are tried from top to bottom and the
// first match wins, so a special case has to stand above the general one that would also accept
// it.
template <typename T>
std::string WidthOf() {
    if constexpr (std::is_void_v<T>) {
        return "none";
    } else if constexpr (std::is_same_v<T, std::string>) {
        return "text";
    } else if constexpr (std::is_pointer_v<T>) {
        // Any pointer gives the same text, so a change from one pointer type to another is not
        // seen by this table; a change from a pointer to an integer is.
        return "ptr";
    } else if constexpr (std::is_same_v<T, uintptr_t>) {
        // Has to come before the integer branch, which would also accept uintptr_t and report its
        // size in bits. The size depends on the platform, while "word" stays the same.
        return "word";
    } else if constexpr (std::is_integral_v<T>) {
        // A bool is unsigned and one byte, which gives "8"; uint16_t gives "16"; int has four
        // bytes and a sign, which gives "i32".
        return std::string(std::is_signed_v<T> ? "i" : "") + std::to_string(sizeof(T) * 8);
    } else {
        // Enums, references, structs and floating-point types end here. No row contains "?", so
        // such a type in a signature fails the comparison with its row instead of stopping the
        // build.
        return "?";
    }
}

// A signature reduced to text, so that functions of quite different types can be compared with a
// table row by one operator. The comparison covers all three fields.
struct Shape {
    std::string result;
    std::string arguments;
    // False only from EntryShape, when the key pointer is not the first parameter. Wrappers take
    // no key and report true, so the same expected Shape serves for both.
    bool keyFirst = true;
    bool operator==(const Shape&) const = default;
};

// The fold runs from left to right and adds a space only when the text already has something in
// it. For uint16_t, a pointer and uint8_t the text grows from "16" to "16 ptr" to "16 ptr 8".
// Without arguments it stays empty, as in the table.
template <typename... A>
std::string WidthsOf() {
    std::string text;
    ((text += (text.empty() ? "" : " ") + WidthOf<A>()), ...);
    return text;
}

// The entry point a stack offers: the key pointer, then the arguments.
template <typename R, typename First, typename... A>
Shape EntryShape(R (*)(First, A...)) {
    // The first parameter is left out of the widths and must be exactly const std::string*. Any
    // other type there, even another pointer, makes keyFirst false.
    return {WidthOf<R>(), WidthsOf<A...>(), std::is_same_v<First, const std::string*>};
}
template <typename R>
Shape EntryShape(R (*)()) {
    // The overload above needs at least one parameter. An entry point without any, and so without
    // the key, comes here and gets keyFirst false, so it fails against its row instead of failing
    // to compile.
    return {WidthOf<R>(), "", false};
}

// A wrapper of CStackInterface: the arguments only.
template <typename R, typename... A>
Shape WrapperShape(R (CStackInterface::*)(A...)) {
    // The class is part of the deduced type, so only members of CStackInterface match. The widths
    // come from the wrapper's own signature, separately from those of the entry point, and each is
    // compared with the row.
    return {WidthOf<R>(), WidthsOf<A...>(), true};
}

// Calls a wrapper with value-initialised arguments and reports whether its
// result equals the fallback (a wrapper without a result: true).
template <typename R, typename... A>
bool GivesFallback(CStackInterface* binding, R (CStackInterface::*member)(A...), uint64_t fallback) {
    // There is no result to compare, but the call is still made, so a wrapper that crashed without
    // a stack would be noticed. A{} gives zero for numbers, null for pointers and an empty string
    // for texts.
    if constexpr (std::is_void_v<R>) {
        (binding->*member)(A{}...);
        return true;
    } else if constexpr (std::is_pointer_v<R>) {
        // Null is the only fallback a pointer can have. A row that gives a pointer result another
        // number fails here without the call being made.
        return fallback == 0 && (binding->*member)(A{}...) == nullptr;
    } else {
        // Both sides are 64-bit unsigned, so one comparison serves each integer width: a bool
        // false becomes 0 and a 16-bit 0xFFFF becomes 65535.
        return static_cast<uint64_t>((binding->*member)(A{}...)) == fallback;
    }
}

// What the export list yields for one name. The wrapper fields are filled only for kinds that have
// a wrapper; otherwise givesFallback stays empty, and calling it would throw. Check hasWrapper
// first.
struct Generated {
    Shape entry;
    bool hasWrapper = false;
    Shape wrapper;
    std::function<bool(CStackInterface*, uint64_t)> givesFallback;
};

// Builds the map by expanding the export list with KV_GEN for each entry, so an export added to
// the list shows up here without further work. The first use of exports[#name] creates the entry
// and the later lines fill it in.
std::map<std::string, Generated> GeneratedExports() {
    std::map<std::string, Generated> exports;
// The lambda captures nothing, because the macro writes the member's name into its body. This lets
// wrappers with different signatures share one std::function type in the map.
#define KV_GEN_WRAPPER(name)                                                                   \
    exports[#name].hasWrapper = true;                                                          \
    exports[#name].wrapper = WrapperShape(&CStackInterface::name);                             \
    exports[#name].givesFallback = [](CStackInterface* binding, uint64_t fallback) {           \
        return GivesFallback(binding, &CStackInterface::name, fallback);                       \
    };
// Entries of the kinds BIND and INIT both have a member in CStackInterface, so they are treated
// alike.
#define KV_GEN_BIND(name) KV_GEN_WRAPPER(name)
#define KV_GEN_INIT(name) KV_GEN_WRAPPER(name)
// Expands to nothing, so an entry of this kind keeps hasWrapper false and gets only its
// entry-point shape. Naming a member here would not compile if the class has none of that name.
#define KV_GEN_BRIDGE(name)
// The kind is pasted onto KV_GEN_ to choose one of the macros above, so a new kind in the list
// needs a macro of its own here. The result, fallback and argument columns are not used: the
// widths come from the declared types and the fallback from calling the wrapper. The typed null
// pointer only lets EntryShape deduce the signature and is never called.
#define KV_GEN(kind, name, result, fallback, ...)                              \
    exports[#name].entry = EntryShape(static_cast<::stack::fn::name>(nullptr)); \
    KV_GEN_##kind(name)
    // The helper macros must all be defined before this expansion, and they are removed after it
    // so that their names do not reach the rest of the file.
    KV_STACK_EXPORTS(KV_GEN)
#undef KV_GEN
#undef KV_GEN_BIND
#undef KV_GEN_INIT
#undef KV_GEN_BRIDGE
#undef KV_GEN_WRAPPER
    return exports;
}

TEST(StackContract, TheTableAndTheExportListNameTheSameExports) {
    std::set<std::string> tabled;
    // A set would silently swallow a repeated row, so the result of each insert is checked and the
    // doubled name is printed.
    for (const ContractRow& row : kContract) EXPECT_TRUE(tabled.insert(row.name).second) << "twice: " << row.name;
    std::set<std::string> listed;
    for (const auto& [name, generated] : GeneratedExports()) listed.insert(name);
    // Fails in both directions: for an export without a row and for a row without an export.
    EXPECT_EQ(tabled, listed);
    // Catches what the comparison cannot, such as an export removed from the list and the table
    // together.
    EXPECT_EQ(tabled.size(), 183u);
}

TEST(StackContract, EveryEntryPointHasTheTabledWidths) {
    const std::map<std::string, Generated> generated = GeneratedExports();
    for (const ContractRow& row : kContract) {
        SCOPED_TRACE(row.name);
        // A name that is not in the export list stops the test here with the row's name in the
        // trace, before the iterator is used.
        const auto it = generated.find(row.name);
        ASSERT_NE(it, generated.end());
        // The last value requires the key pointer as the first parameter, which the argument texts
        // do not mention.
        EXPECT_EQ(it->second.entry, (Shape{row.result, row.arguments, true}));
    }
}

TEST(StackContract, EveryWrapperHasTheTabledWidthsAndFallback) {
    // Must come before GetInstance, so that the binding examined below is not one that an earlier
    // test left with a stack attached.
    ASSERT_TRUE(CStackInterface::Release());
    CStackInterface* binding = CStackInterface::GetInstance("contract");
    // The fallbacks show only while no stack module is loaded. With one loaded, the calls below
    // would go to real exports with zero and null arguments, so the test stops here.
    ASSERT_EQ(binding->module(), nullptr);
    const std::map<std::string, Generated> generated = GeneratedExports();
    int wrappers = 0;
    for (const ContractRow& row : kContract) {
        SCOPED_TRACE(row.name);
        // at() throws for an unknown name, which ends the test as a failure instead of adding an
        // empty entry.
        const Generated& g = generated.at(row.name);
        // Only the transport bridge binds SetZtTransportCallbacks.
        if (std::string(row.name) == "SetZtTransportCallbacks") {
            // The entry has no givesFallback to call, so the loop moves on after this check and
            // does not count it.
            EXPECT_FALSE(g.hasWrapper);
            continue;
        }
        // Has to stop the test, not just report: without a wrapper, the givesFallback call below
        // would be made on an empty function.
        ASSERT_TRUE(g.hasWrapper);
        ++wrappers;
        EXPECT_EQ(g.wrapper, (Shape{row.result, row.arguments, true}));
        // Calls the wrapper for real. For RVK_SEC_LE_Get_Current_Security_Information the result
        // must be 0xFFFF, which is printed as 65535 if it fails.
        EXPECT_TRUE(g.givesFallback(binding, row.fallback)) << "fallback " << row.fallback;
    }
    // The 183 exports less the one that is skipped. The count shows that the loop really reached
    // the wrappers and did not pass over more of them.
    EXPECT_EQ(wrappers, 182);
}

}  // namespace
