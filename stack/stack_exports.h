// The one list of every export of the protocol stack: name, result type,
// result when the stack or the export is missing, and the argument types after
// the instance key. Every export takes a pointer to the ETS instance key
// (const std::string*) first. The list generates CStackInterface's wrappers
// and the simulated stack's exports, so the two cannot drift.
//
//   KV_STACK_EXPORTS(X) expands X(kind, name, result, fallback, arguments...)
//   for each export, kind being
//     BIND    a plain CStackInterface wrapper (bound by name at every call)
//     INIT    a CStackInterface member written by hand (RVK_InitStack)
//     BRIDGE  bound by the transport bridge, no wrapper (SetZtTransportCallbacks)
//   fallback is KV_NOTHING for exports without a result.
//
// Argument widths: 8-bit uint8_t, 16-bit uint16_t, 32-bit uint32_t (int32_t
// where the value is an int), pointer-carrying values are pointer types.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/os/handle.h"
#include "stack/stack_defs.h"
#include "stack/stack_transport_callbacks.h"

// Declared here only so that the list can name StackEvent** and StackEvent* const* without pulling
// in the class definition. It sits at global scope because the list spells StackEvent without a
// qualifier: expanded inside stack or stack::fn, lookup has to walk outwards and find this
// declaration. Code that looks into an event needs the full class from elsewhere.
class StackEvent;

namespace stack {
// The fallback of an export without a result.
struct Nothing {};
}  // namespace stack
// Fills the fallback position of void exports, so that an entry has the same first four fields
// whatever its result type. It is an ordinary value of type stack::Nothing, and a void function
// cannot return it, so a generator that uses the fallback has to treat void results separately.
// The leading :: lets it be written from any namespace, and without a comma in it the preprocessor
// takes it as one argument.
#define KV_NOTHING ::stack::Nothing{}

#define KV_STACK_EXPORTS(X) \
    /* stack core and security registration */ \
    X(INIT, RVK_InitStack, uint8_t, 0) \
    X(BIND, RVK_ExitStack, uint8_t, 0) \
    X(BIND, RVK_CleanAll, void, KV_NOTHING) \
    X(BIND, RVK_StartLogging, uint8_t, 0, uint32_t) \
    X(BIND, RVK_Sniff_StartTestCase, void, KV_NOTHING, const char*, const char*) \
    X(BIND, RVK_Sniff_EndTestCase, void, KV_NOTHING, const char*, int32_t) \
    X(BIND, RVK_Sniff_LogVerdictDescription, void, KV_NOTHING, const char*, uint32_t) \
    X(BIND, RVK_SECRegisterSecurity, uint8_t, 0, uint8_t, uint32_t) \
    X(BIND, RVK_SECToggleSecurity, uint8_t, 0, uint8_t) \
    X(BIND, RVK_SEC_LE_Unregister_All_LE_Security, uint8_t, 0) \
    X(BIND, RVK_SEC_LE_Register_Incoming_LE_Security, uint8_t, 0, uint16_t, uint16_t) \
    X(BIND, RVK_SEC_LE_Register_Outgoing_LE_Security, uint8_t, 0, uint16_t, uint16_t) \
    X(BIND, RVK_SEC_LE_Change_Incoming_LE_Security, uint8_t, 0, uint16_t, uint16_t) \
    X(BIND, RVK_SEC_LE_Change_Outgoing_LE_Security, uint8_t, 0, uint16_t, uint16_t) \
    X(BIND, RVK_SEC_LE_Set_Bondable_Mode, uint8_t, 0, uint8_t) \
    X(BIND, RVK_SEC_LE_Ignore_remote_security_request, uint8_t, 0, uint8_t) \
    X(BIND, RVK_SEC_LE_SetRandomAddress, void, KV_NOTHING, const uint8_t*) \
    X(BIND, RVK_SEC_LE_ClearCurrentRandomAddress, void, KV_NOTHING) \
    X(BIND, RVK_SEC_LE_Get_Current_Security_Information, uint16_t, 0xFFFF, const uint8_t*) \
    X(BIND, RVK_SEC_Is_Iut_Encrypted, uint8_t, 0, const uint8_t*) \
    X(BIND, RVK_register_L2CAP_LE, uint8_t, 0) \
    X(BIND, RVK_L2CAP_register, uint8_t, 0, uint16_t) \
    X(BIND, RVK_L2CAP_unregister_all, uint8_t, 0) \
    /* SDP records and service discovery */ \
    X(BIND, AddSDPRecord, uint8_t, 0, uint32_t) \
    X(BIND, RemoveAllSDPRecords, uint8_t, 0) \
    X(BIND, RegisterServiceRecord, uint8_t, 0, uint8_t, uint32_t, uint8_t, const uint8_t*, uint32_t*) \
    X(BIND, GetAttributeValue, uint8_t, 0, uint16_t, const uint8_t*, uint16_t, const uint8_t**) \
    X(BIND, RVK_SDP_AddAttrId, void, KV_NOTHING, uint16_t, uint8_t**) \
    X(BIND, RVK_SDP_OpenDataSequence, void, KV_NOTHING, uint8_t**) \
    X(BIND, RVK_SDP_CloseDataSequence, void, KV_NOTHING, uint8_t*, uint8_t**) \
    X(BIND, RVK_SDP_ConvAndAddDataElement, uint8_t, 255, uint8_t, uint32_t, const uint8_t*, uint8_t**) \
    X(BIND, SDAP_registerSDPRecodsSecurity, uint8_t, 0, uint8_t) \
    X(BIND, SDAP_unregisterSDPRecordsSecurity, uint8_t, 0) \
    X(BIND, SDAP_AddServiceIdAttribute, uint8_t, 0, uint8_t**, const uint8_t*, uint16_t) \
    X(BIND, SDAP_addServiceClassIdListAttribute, uint8_t, 0, uint8_t**, const uint8_t*, uint8_t, const uint16_t*) \
    X(BIND, SDAP_addBrowseGroupListAttribute, uint8_t, 0, uint8_t**, const uint8_t*, uint8_t, const uint16_t*) \
    X(BIND, SDAP_serviceSearchReq, uint8_t, 255, uint16_t, const uint8_t*, uint8_t, uint8_t, uint32_t, \
      const uint8_t*, uint16_t, uint32_t) \
    X(BIND, SDAP_serviceAttributeReq, uint8_t, 255, uint8_t, const uint8_t*, uint8_t, uint8_t, uint32_t, uint32_t, \
      const uint8_t*, uint16_t, uint32_t) \
    X(BIND, SDAP_EnumerateRemDevReq, uint8_t, 255, uint8_t, uint8_t, const uint8_t*, uint8_t) \
    /* ATT client requests and connection */ \
    X(BIND, ATT_ConnectReq, uint8_t, 255, const uint8_t*, uint8_t, uint8_t, uint16_t, uint16_t, uint16_t) \
    X(BIND, ATT_ConnectBrEdrReq, uint8_t, 255, const uint8_t*) \
    X(BIND, ATT_disconnectReq, uint8_t, 255) \
    X(BIND, ATT_cltExchangeMtuReq, uint8_t, 255, uint16_t) \
    X(BIND, ATT_cltfindByTypeValueReq, uint8_t, 255, uint16_t, uint16_t, uint16_t, uint16_t, const uint8_t*, \
      const char*) \
    X(BIND, ATT_cltFindInfoReq, uint8_t, 255, uint16_t, uint16_t) \
    X(BIND, ATT_cltReadByTypeReq, uint8_t, 255, uint16_t, uint16_t, const uint8_t*, uint8_t) \
    X(BIND, ATT_cltReadByGroupTypeReq, uint8_t, 255, uint16_t, uint16_t, const uint8_t*, uint8_t) \
    X(BIND, ATT_ReadReq, uint8_t, 255, uint16_t) \
    X(BIND, ATT_cltReadBlobReq, uint8_t, 255, uint16_t, uint16_t) \
    X(BIND, ATT_cltReadMultipleReq, uint8_t, 255, uint16_t, const uint16_t*, const char*) \
    X(BIND, ATT_cltWriteReq, uint8_t, 255, uint16_t, uint16_t, const uint8_t*, const char*) \
    X(BIND, ATT_cltWriteCommandReq, uint8_t, 255, uint16_t, uint16_t, const uint8_t*, const char*) \
    X(BIND, ATT_cltSignedWriteCommandReq, uint8_t, 255, uint16_t, uint16_t, const uint8_t*, const void*, const char*) \
    X(BIND, ATT_cltPrepareWriteReq, uint8_t, 255, uint16_t, uint16_t, uint16_t, const uint8_t*, const char*) \
    X(BIND, ATT_cltExecuteWriteReq, uint8_t, 255, uint8_t) \
    X(BIND, ATT_cltHandleValueRsp, uint8_t, 255, uint16_t) \
    /* ATT server responses, indications and notifications */ \
    X(BIND, ATT_srvExchangeMtuRsp, uint8_t, 255, uint16_t) \
    X(BIND, ATT_srvErrorRsp, uint8_t, 255, uint16_t, uint16_t) \
    X(BIND, ATT_srvFindInfoRsp, uint8_t, 255, uint8_t, uint8_t, const ::stack::AttFindInfoEntry*, const char*) \
    X(BIND, ATT_srvFindByTypeValueRsp, uint8_t, 255, uint8_t, const ::stack::AttHandleRangeEntry*, const char*) \
    X(BIND, ATT_srvReadByTypeRsp, uint8_t, 255, uint8_t, uint8_t, const ::stack::AttHandleValueEntry*, const char*) \
    X(BIND, ATT_srvReadByGroupTypeRsp, uint8_t, 255, uint8_t, uint8_t, const ::stack::AttGroupValueEntry*, \
      const char*) \
    X(BIND, ATT_srvReadRsp, uint8_t, 255, uint16_t, const uint8_t*, const char*) \
    X(BIND, ATT_srvReadBlobRsp, uint8_t, 255, uint16_t, const uint8_t*) \
    X(BIND, ATT_srvReadMultipleRsp, uint8_t, 255, uint16_t, const uint8_t*, const char*) \
    X(BIND, ATT_srvWriteRsp, uint8_t, 255, const char*) \
    X(BIND, ATT_srvPrepareWriteRsp, uint8_t, 255, uint16_t, uint16_t, uint16_t, const uint8_t*, const char*) \
    X(BIND, ATT_srvExecuteWriteRsp, uint8_t, 255) \
    X(BIND, ATT_srvHandleValueReq, uint8_t, 255, uint16_t, uint16_t, const uint8_t*) \
    X(BIND, ATT_srvHandleValueNotificationReq, uint8_t, 255, uint16_t, uint16_t, const uint8_t*) \
    /* ATT layer settings and queries */ \
    X(BIND, ATT_SetMTU_SIZE, void, KV_NOTHING, int32_t) \
    X(BIND, ATT_GetMTU_SIZE, int32_t, 0) \
    X(BIND, ATT_SetAtt_lcid, void, KV_NOTHING, uint16_t) \
    X(BIND, ATT_GetAtt_lcid, uint16_t, 0) \
    X(BIND, ATT_SetDisableErrorChecking, void, KV_NOTHING, uint8_t) \
    X(BIND, ATT_GetDisableErrorChecking, uint8_t, 0) \
    X(BIND, ATT_SetDisableAttributeNotFound, void, KV_NOTHING, uint8_t) \
    X(BIND, ATT_GetDisableAttributeNotFound, uint8_t, 0) \
    X(BIND, ATT_SetRetrieveDataAndResult, void, KV_NOTHING, uint8_t) \
    X(BIND, ATT_GetRetrieveDataAndResult, uint8_t, 0) \
    X(BIND, ATT_SetDisconnectExpected, void, KV_NOTHING, uint8_t) \
    X(BIND, ATT_GetIndicationCounter, uint32_t, 0) \
    X(BIND, ATT_RegisterIndicationCallback, uint8_t, 0, ::stack::StackCallbackFn) \
    X(BIND, ATT_RegisterNotificationCallback, uint8_t, 0, ::stack::StackCallbackFn) \
    /* HCI commands */ \
    X(BIND, HCI_Reset, uint8_t, 255) \
    X(BIND, HCI_setEventMask, uint8_t, 255, const uint8_t*) \
    X(BIND, HCI_leSetEventMask, uint8_t, 255, const uint8_t*) \
    X(BIND, HCI_readLocalVersionInformation, uint8_t, 255) \
    X(BIND, HCI_readLocalSupportedCommands, uint8_t, 255) \
    X(BIND, HCI_readBdAddr, uint8_t, 255) \
    X(BIND, HCI_writeLeHostSupported, uint8_t, 255, uint8_t, uint8_t) \
    X(BIND, HCI_writeSimplePairingMode, uint8_t, 255, uint8_t) \
    X(BIND, HCI_writeScanEnable, uint8_t, 255, uint8_t) \
    X(BIND, HCI_writeLocalName, uint8_t, 255, const char*) \
    X(BIND, HCI_writeClassOfDevice, uint8_t, 255, const uint8_t*) \
    X(BIND, HCI_writeInquiryMode, uint8_t, 255, uint8_t) \
    X(BIND, HCI_writeExtendedInquiryRespnse, uint8_t, 255, const uint8_t*) \
    X(BIND, HCI_deleteStoredLinkKey, uint8_t, 255, const uint8_t*, uint8_t) \
    X(BIND, HCI_setConnectionEncryption, uint8_t, 255, uint8_t) \
    X(BIND, HCI_disconnect, uint8_t, 255, uint8_t) \
    X(BIND, HCI_rawCmdReq, uint8_t, 255, uintptr_t, uintptr_t) \
    X(BIND, HCI_leRandom, uint8_t, 255) \
    X(BIND, HCI_leEncrypt, uint8_t, 255, const uint8_t*, const uint8_t*) \
    X(BIND, HCI_leSetRandomAddress, uint8_t, 255, const uint8_t*) \
    X(BIND, HCI_leClearWhiteList, uint8_t, 255) \
    X(BIND, HCI_leAddDeviceToWhiteList, uint8_t, 255, uint8_t, const uint8_t*) \
    X(BIND, HCI_leSetScanParameters, uint8_t, 255, uint8_t, uint16_t, uint16_t, uint8_t, uint8_t) \
    X(BIND, HCI_leSetScanEnable, uint8_t, 255, uint8_t, uint8_t) \
    X(BIND, HCI_leSetAdvertisingParameters, uint8_t, 255, uint16_t, uint16_t, uint8_t, uint8_t, uint8_t, \
      const uint8_t*, uint8_t, uint8_t) \
    X(BIND, HCI_leSetAdvertisingData, uint8_t, 255, uint8_t, const uint8_t*) \
    X(BIND, HCI_leSetScanResponseData, uint8_t, 255, uint8_t, const uint8_t*) \
    X(BIND, HCI_leSetAdvertiseEnable, uint8_t, 255, uint8_t) \
    X(BIND, HCI_leConnectionUpdate, uint8_t, 255, uint16_t, uint16_t, uint16_t, uint16_t, uint16_t, uint16_t) \
    X(BIND, HCI_leLongTermKeyRequestedNegativeReply, uint8_t, 255, uint16_t) \
    X(BIND, HCI_setReservedLT_ADDR, uint8_t, 255, uint8_t) \
    X(BIND, HCI_deleteReservedLT_ADDR, uint8_t, 255, uint8_t) \
    X(BIND, HCI_setCSBdata, uint8_t, 255, uint8_t, uint8_t, const uint8_t*) \
    X(BIND, HCI_setCSBdataEx, uint8_t, 255, uint8_t, uint8_t, uint16_t, uint16_t, uint16_t, uint16_t) \
    /* HCI settings, queries and texts */ \
    X(BIND, HCI_SetDisconnectExpected, void, KV_NOTHING, uint8_t) \
    X(BIND, HCI_HCIAllowRoleSwitch, void, KV_NOTHING, bool) \
    X(BIND, HCI_SetIsEncrypted, void, KV_NOTHING, uint8_t) \
    X(BIND, HCI_GetIsEncrypted, uint8_t, 0) \
    X(BIND, HCI_deleteHostLinkKey, uint8_t, 0, const char*) \
    X(BIND, HCI_RegisterDisconnectionCompleteCallback, uint8_t, 0, ::stack::StackCallbackFn) \
    X(BIND, HCI_StrLeEventType, const ::stack::TextTable*, nullptr) \
    X(BIND, HCI_StrLeAddressType, const ::stack::TextTable*, nullptr) \
    X(BIND, HCI_StrVersion, const ::stack::TextTable*, nullptr) \
    X(BIND, HCI_StrError, const ::stack::TextTable*, nullptr) \
    X(BIND, HCI_StrPage_scan_repetition_mode, const ::stack::TextTable*, nullptr) \
    /* security manager */ \
    X(BIND, SEC_leAccessReq, uint8_t, 255, const uint8_t*, uint8_t, uint8_t, uint8_t, uint16_t, const char*) \
    X(BIND, SEC_accessReq, uint8_t, 255, uint8_t, uint32_t, const uint8_t*, uint8_t, uint8_t) \
    X(BIND, SEC_pairRequestRsp, uint8_t, 255, uint8_t, uint32_t) \
    X(BIND, SEC_encryptionKeyRequestRsp, uint8_t, 255, const uint8_t*, uint8_t, uint8_t, const uint8_t*, uint16_t, \
      const uint8_t*) \
    X(BIND, SEC_keyDistributionRsp, uint8_t, 255, const uint8_t*, uint8_t, const uint8_t*, uint16_t, const uint8_t*, \
      const uint8_t*, const uint8_t*, uint8_t, const uint8_t*, uint32_t) \
    X(BIND, SEC_longTermKeyRequestRsp, uint8_t, 255, const uint8_t*, uint8_t, uint8_t, const uint8_t*, uint8_t) \
    X(BIND, SEC_localCsrkRequestRsp, uint8_t, 255, const uint8_t*, uint8_t, uint8_t, uint8_t, const uint8_t*, \
      uint32_t) \
    X(BIND, SEC_remoteCsrkRequestRsp, uint8_t, 255, const uint8_t*, uint8_t, uint8_t, uint8_t, const uint8_t*, \
      uint32_t) \
    X(BIND, SEC_linkKeyRequestRsp, uint8_t, 255, const uint8_t*, uint8_t, const uint8_t*, uint8_t, uint8_t) \
    X(BIND, SEC_confirmationRequestRsp, uint8_t, 255, const uint8_t*, uint8_t) \
    X(BIND, SEC_authorizationRequestRsp, uint8_t, 255, uint8_t, uint8_t) \
    X(BIND, SEC_pinRequestRsp, uint8_t, 255, const uint8_t*, uint8_t, uint8_t, const uint8_t*) \
    X(BIND, SEC_GetEncryptionKeySize, uint8_t, 255) \
    X(BIND, SEC_LE_IsAuthenticated, uint8_t, 0, uint16_t) \
    X(BIND, SEC_GetIsAuthorized, uint8_t, 0) \
    X(BIND, SEC_SetIsAuthorized, void, KV_NOTHING, uint8_t) \
    X(BIND, SEC_GetSecurityOngoingSecurity, uint8_t, 0) \
    X(BIND, SEC_SetSecurityOngoingSecurity, void, KV_NOTHING, uint8_t) \
    X(BIND, SEC_GetAutoStartSecurity, uint8_t, 0) \
    X(BIND, SEC_SetAutoStartSecurity, void, KV_NOTHING, uint8_t) \
    X(BIND, SEC_GetSecurityStatusForLTK, uint8_t, 0) \
    X(BIND, SEC_SetSecurityStatusForLTK, void, KV_NOTHING, uint8_t) \
    X(BIND, SEC_GetSecSignCounter, uint32_t, 0) \
    X(BIND, SEC_deleteHostLtk, void, KV_NOTHING, const uint8_t*) \
    X(BIND, SEC_LE_SecurityInformationList, ::stack::LeSecurityList*, nullptr) \
    /* L2CAP */ \
    X(BIND, L2CA_l2capLeConnectionUpdateReq, uint8_t, 255, const uint8_t*, uint8_t, uint16_t, uint16_t, uint16_t, \
      uint16_t) \
    X(BIND, L2CA_l2capLeConnectionUpdateRsp, uint8_t, 255, const uint8_t*, uint8_t, uint8_t) \
    X(BIND, L2CA_DataReq, uint8_t, 255, uint16_t, const uint8_t*) \
    X(BIND, L2CA_createGframe, uint8_t, 0, uint16_t, uint8_t, uint16_t*) \
    X(BIND, L2CA_setupGFrameACLconnection, uint8_t, 255, uint16_t, const uint8_t*) \
    X(BIND, L2CA_allowGframe, uint8_t, 0, uint16_t, uint8_t) \
    X(BIND, L2CA_closeGFrameACLconnection, uint8_t, 255) \
    X(BIND, L2CA_SetLCID, void, KV_NOTHING, uint16_t) \
    X(BIND, L2CAP_SetDisableErrorCheck, void, KV_NOTHING, uint8_t) \
    /* event queues and their wait handles */ \
    X(BIND, HCI_ReadBuffer, uint8_t, 0, StackEvent**) \
    X(BIND, ATT_ReadBuffer, uint8_t, 0, StackEvent**) \
    X(BIND, SEC_ReadBuffer, uint8_t, 0, StackEvent**) \
    X(BIND, SDAP_ReadBuffer, uint8_t, 0, StackEvent**) \
    X(BIND, L2CAP_ReadBuffer, uint8_t, 0, StackEvent**) \
    X(BIND, HCI_WriteBuffer, uint8_t, 0, StackEvent* const*) \
    X(BIND, ATT_WriteBuffer, uint8_t, 0, StackEvent* const*) \
    X(BIND, SEC_WriteBuffer, uint8_t, 0, StackEvent* const*) \
    X(BIND, SDAP_WriteBuffer, uint8_t, 0, StackEvent* const*) \
    X(BIND, L2CAP_WriteBuffer, uint8_t, 0, StackEvent* const*) \
    X(BIND, HCI_HandleArray, const ::os::Handle*, nullptr) \
    X(BIND, ATT_HandleArray, const ::os::Handle*, nullptr) \
    X(BIND, SEC_HandleArray, const ::os::Handle*, nullptr) \
    X(BIND, SDAP_HandleArray, const ::os::Handle*, nullptr) \
    X(BIND, L2CAP_HandleArray, const ::os::Handle*, nullptr) \
    /* device search */ \
    X(BIND, DSR_StartDeviceSearch, uint8_t, 0, std::string, std::string) \
    X(BIND, DSR_StartDeviceSearchEx, uint8_t, 0, std::string, std::string, uint32_t) \
    X(BIND, DSR_GetDeviceSearchCache, uint8_t, 0, std::string, std::string) \
    X(BIND, DSR_StopDeviceSearch, uint8_t, 0) \
    /* bound by the transport bridge */ \
    X(BRIDGE, SetZtTransportCallbacks, void, KV_NOTHING, ::zt::RegisterStackCallbacksFn, ::zt::StartTransportFn, \
      ::zt::SetCallbacksEntryFn, ::zt::CopySettingPrefixFn, ::zt::GetSettingFn, ::zt::GetActiveSettingFn, \
      ::zt::SendPacketFn, ::zt::SendPacketFn, ::zt::SendPacketFn, ::zt::HasMoreButtonFn, ::zt::SetScoBandwidthFn, \
      ::zt::StartTestCaseFn, ::zt::EndTestCaseFn, ::zt::LogVerdictDescriptionFn, ::zt::LockFn, ::zt::ReinitialiseFn, \
      ::zt::IntQueryFn, ::zt::IntQueryFn, ::zt::IntQueryFn, ::zt::IntQueryFn, ::zt::IntQueryFn, \
      ::zt::HandlePacketFn, ::zt::HandlePacketFn, ::zt::HandlePacketFn)

// ---- argument helpers for the generators ------------------------------------------
#define KV_PP_NARGS(...) KV_PP_NARGS_(__VA_OPT__(__VA_ARGS__, ) 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0)
// Returns whatever lands in the 25th position. KV_PP_NARGS puts the real arguments before the
// countdown 24 to 0, so each argument pushes the countdown one place to the right. With no
// arguments the 25th item is 0; with three, the first three places are taken, 24 to 4 fill the
// other 21, and N is 3. Past 24 arguments N would be one of the arguments instead of a count, so a
// longer signature needs a larger countdown and more placeholders here, plus new KV_PARAMS_ and
// KV_ARGS_ variants.
#define KV_PP_NARGS_(_1, _2, _3, _4, _5, _6, _7, _8, _9, _10, _11, _12, _13, _14, _15, _16, _17, _18, _19, _20, _21, _22, _23, _24, N, ...) N
// The extra step makes the count expand before it is pasted. Operands of ## are not
// macro-expanded, so pasting directly in KV_PARAMS would produce the token KV_PARAMS_KV_PP_NARGS.
// Here a and b are plain arguments, which the preprocessor expands first, so KV_PP_CAT_ receives
// KV_PARAMS_ and, say, 3.
#define KV_PP_CAT(a, b) KV_PP_CAT_(a, b)
// Does the actual pasting, on operands exactly as they arrive. KV_PARAMS_ and 3 become
// KV_PARAMS_3, which is then expanded with the argument list that follows the paste. Call it
// through KV_PP_CAT whenever an operand is itself a macro.
#define KV_PP_CAT_(a, b) a##b
// T1 a1, T2 a2, ...
#define KV_PARAMS(...) KV_PP_CAT(KV_PARAMS_, KV_PP_NARGS(__VA_ARGS__))(__VA_ARGS__)
// a1, a2, ...
#define KV_ARGS(...) KV_PP_CAT(KV_ARGS_, KV_PP_NARGS(__VA_ARGS__))(__VA_ARGS__)
// Chosen for exports that take only the key. It expands to nothing, not even a comma, so a
// generator that writes the key parameter first must add the separating comma only when there are
// arguments, as KV_STACK_EXPORT_FN does with __VA_OPT__.
#define KV_PARAMS_0() 
// Places the parameter name straight after the type, so each type in the list must be one that a
// name can follow. A raw function pointer type would need its name in the middle, which is why
// callbacks appear under alias names such as ::stack::StackCallbackFn. A type with a comma outside
// parentheses, such as a template with two arguments, would be split and counted as two types.
#define KV_PARAMS_1(t1) t1 a1
// Numbering starts at a1 for the first type after the key; the key itself is not part of the list
// and has to be declared by the generator. For RVK_SECRegisterSecurity this gives uint8_t a1,
// uint32_t a2.
#define KV_PARAMS_2(t1, t2) t1 a1, t2 a2
#define KV_PARAMS_3(t1, t2, t3) t1 a1, t2 a2, t3 a3
#define KV_PARAMS_4(t1, t2, t3, t4) t1 a1, t2 a2, t3 a3, t4 a4
#define KV_PARAMS_5(t1, t2, t3, t4, t5) t1 a1, t2 a2, t3 a3, t4 a4, t5 a5
// ATT_ConnectReq, for example, has six types after its fallback, so the count is 6 and this
// variant yields const uint8_t* a1, uint8_t a2, uint8_t a3, uint16_t a4, uint16_t a5, uint16_t a6.
// Qualifiers and stars stay with their type, because only commas separate macro arguments.
#define KV_PARAMS_6(t1, t2, t3, t4, t5, t6) t1 a1, t2 a2, t3 a3, t4 a4, t5 a5, t6 a6
#define KV_PARAMS_7(t1, t2, t3, t4, t5, t6, t7) t1 a1, t2 a2, t3 a3, t4 a4, t5 a5, t6 a6, t7 a7
#define KV_PARAMS_8(t1, t2, t3, t4, t5, t6, t7, t8) t1 a1, t2 a2, t3 a3, t4 a4, t5 a5, t6 a6, t7 a7, t8 a8
#define KV_PARAMS_9(t1, t2, t3, t4, t5, t6, t7, t8, t9) t1 a1, t2 a2, t3 a3, t4 a4, t5 a5, t6 a6, t7 a7, t8 a8, t9 a9
// The longest BIND signature in the list, SEC_keyDistributionRsp, lands here with ten types.
// Several neighbouring parameters share the type const uint8_t*, so the compiler cannot notice two
// of them being swapped; the position in the list is all that tells a5, a6 and a7 apart.
#define KV_PARAMS_10(t1, t2, t3, t4, t5, t6, t7, t8, t9, t10) t1 a1, t2 a2, t3 a3, t4 a4, t5 a5, t6 a6, t7 a7, t8 a8, t9 a9, t10 a10
#define KV_PARAMS_11(t1, t2, t3, t4, t5, t6, t7, t8, t9, t10, t11) t1 a1, t2 a2, t3 a3, t4 a4, t5 a5, t6 a6, t7 a7, t8 a8, t9 a9, t10 a10, t11 a11
#define KV_PARAMS_12(t1, t2, t3, t4, t5, t6, t7, t8, t9, t10, t11, t12) t1 a1, t2 a2, t3 a3, t4 a4, t5 a5, t6 a6, t7 a7, t8 a8, t9 a9, t10 a10, t11 a11, t12 a12
#define KV_PARAMS_13(t1, t2, t3, t4, t5, t6, t7, t8, t9, t10, t11, t12, t13) t1 a1, t2 a2, t3 a3, t4 a4, t5 a5, t6 a6, t7 a7, t8 a8, t9 a9, t10 a10, t11 a11, t12 a12, t13 a13
#define KV_PARAMS_14(t1, t2, t3, t4, t5, t6, t7, t8, t9, t10, t11, t12, t13, t14) t1 a1, t2 a2, t3 a3, t4 a4, t5 a5, t6 a6, t7 a7, t8 a8, t9 a9, t10 a10, t11 a11, t12 a12, t13 a13, t14 a14
#define KV_PARAMS_15(t1, t2, t3, t4, t5, t6, t7, t8, t9, t10, t11, t12, t13, t14, t15) t1 a1, t2 a2, t3 a3, t4 a4, t5 a5, t6 a6, t7 a7, t8 a8, t9 a9, t10 a10, t11 a11, t12 a12, t13 a13, t14 a14, t15 a15
#define KV_PARAMS_16(t1, t2, t3, t4, t5, t6, t7, t8, t9, t10, t11, t12, t13, t14, t15, t16) t1 a1, t2 a2, t3 a3, t4 a4, t5 a5, t6 a6, t7 a7, t8 a8, t9 a9, t10 a10, t11 a11, t12 a12, t13 a13, t14 a14, t15 a15, t16 a16
#define KV_PARAMS_17(t1, t2, t3, t4, t5, t6, t7, t8, t9, t10, t11, t12, t13, t14, t15, t16, t17) t1 a1, t2 a2, t3 a3, t4 a4, t5 a5, t6 a6, t7 a7, t8 a8, t9 a9, t10 a10, t11 a11, t12 a12, t13 a13, t14 a14, t15 a15, t16 a16, t17 a17
#define KV_PARAMS_18(t1, t2, t3, t4, t5, t6, t7, t8, t9, t10, t11, t12, t13, t14, t15, t16, t17, t18) t1 a1, t2 a2, t3 a3, t4 a4, t5 a5, t6 a6, t7 a7, t8 a8, t9 a9, t10 a10, t11 a11, t12 a12, t13 a13, t14 a14, t15 a15, t16 a16, t17 a17, t18 a18
#define KV_PARAMS_19(t1, t2, t3, t4, t5, t6, t7, t8, t9, t10, t11, t12, t13, t14, t15, t16, t17, t18, t19) t1 a1, t2 a2, t3 a3, t4 a4, t5 a5, t6 a6, t7 a7, t8 a8, t9 a9, t10 a10, t11 a11, t12 a12, t13 a13, t14 a14, t15 a15, t16 a16, t17 a17, t18 a18, t19 a19
#define KV_PARAMS_20(t1, t2, t3, t4, t5, t6, t7, t8, t9, t10, t11, t12, t13, t14, t15, t16, t17, t18, t19, t20) t1 a1, t2 a2, t3 a3, t4 a4, t5 a5, t6 a6, t7 a7, t8 a8, t9 a9, t10 a10, t11 a11, t12 a12, t13 a13, t14 a14, t15 a15, t16 a16, t17 a17, t18 a18, t19 a19, t20 a20
#define KV_PARAMS_21(t1, t2, t3, t4, t5, t6, t7, t8, t9, t10, t11, t12, t13, t14, t15, t16, t17, t18, t19, t20, t21) t1 a1, t2 a2, t3 a3, t4 a4, t5 a5, t6 a6, t7 a7, t8 a8, t9 a9, t10 a10, t11 a11, t12 a12, t13 a13, t14 a14, t15 a15, t16 a16, t17 a17, t18 a18, t19 a19, t20 a20, t21 a21
#define KV_PARAMS_22(t1, t2, t3, t4, t5, t6, t7, t8, t9, t10, t11, t12, t13, t14, t15, t16, t17, t18, t19, t20, t21, t22) t1 a1, t2 a2, t3 a3, t4 a4, t5 a5, t6 a6, t7 a7, t8 a8, t9 a9, t10 a10, t11 a11, t12 a12, t13 a13, t14 a14, t15 a15, t16 a16, t17 a17, t18 a18, t19 a19, t20 a20, t21 a21, t22 a22
#define KV_PARAMS_23(t1, t2, t3, t4, t5, t6, t7, t8, t9, t10, t11, t12, t13, t14, t15, t16, t17, t18, t19, t20, t21, t22, t23) t1 a1, t2 a2, t3 a3, t4 a4, t5 a5, t6 a6, t7 a7, t8 a8, t9 a9, t10 a10, t11 a11, t12 a12, t13 a13, t14 a14, t15 a15, t16 a16, t17 a17, t18 a18, t19 a19, t20 a20, t21 a21, t22 a22, t23 a23
// The upper limit of the argument helpers, reached by SetZtTransportCallbacks with its 24 callback
// types. One more callback there means extending the countdown in KV_PP_NARGS, the placeholders in
// KV_PP_NARGS_ and both variant families together.
#define KV_PARAMS_24(t1, t2, t3, t4, t5, t6, t7, t8, t9, t10, t11, t12, t13, t14, t15, t16, t17, t18, t19, t20, t21, t22, t23, t24) t1 a1, t2 a2, t3 a3, t4 a4, t5 a5, t6 a6, t7 a7, t8 a8, t9 a9, t10 a10, t11 a11, t12 a12, t13 a13, t14 a14, t15 a15, t16 a16, t17 a17, t18 a18, t19 a19, t20 a20, t21 a21, t22 a22, t23 a23, t24 a24
// The empty call list that matches KV_PARAMS_0. A forwarding call that passes the key first needs
// the same conditional comma as the parameter list, or it would end in a stray comma.
#define KV_ARGS_0() 
// Takes the types only so that it can be called with the same argument list as KV_PARAMS, then
// drops them and writes the names. The names must stay the same as those KV_PARAMS_ declares,
// because a generated function body uses them to refer to its own parameters.
#define KV_ARGS_1(t1) a1
// The names are passed on as plain lvalues, without std::move. For DSR_StartDeviceSearch, whose
// two arguments are std::string by value, forwarding a1 and a2 therefore copies both strings once
// more.
#define KV_ARGS_2(t1, t2) a1, a2
// Used together with KV_PARAMS_3. For L2CA_createGframe the declaration side gives uint16_t a1,
// uint8_t a2, uint16_t* a3 and this side gives a1, a2, a3, so the arguments reach the entry point
// in the order of the list.
#define KV_ARGS_3(t1, t2, t3) a1, a2, a3
#define KV_ARGS_4(t1, t2, t3, t4) a1, a2, a3, a4
#define KV_ARGS_5(t1, t2, t3, t4, t5) a1, a2, a3, a4, a5
#define KV_ARGS_6(t1, t2, t3, t4, t5, t6) a1, a2, a3, a4, a5, a6
#define KV_ARGS_7(t1, t2, t3, t4, t5, t6, t7) a1, a2, a3, a4, a5, a6, a7
#define KV_ARGS_8(t1, t2, t3, t4, t5, t6, t7, t8) a1, a2, a3, a4, a5, a6, a7, a8
#define KV_ARGS_9(t1, t2, t3, t4, t5, t6, t7, t8, t9) a1, a2, a3, a4, a5, a6, a7, a8, a9
#define KV_ARGS_10(t1, t2, t3, t4, t5, t6, t7, t8, t9, t10) a1, a2, a3, a4, a5, a6, a7, a8, a9, a10
#define KV_ARGS_11(t1, t2, t3, t4, t5, t6, t7, t8, t9, t10, t11) a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11
#define KV_ARGS_12(t1, t2, t3, t4, t5, t6, t7, t8, t9, t10, t11, t12) a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12
#define KV_ARGS_13(t1, t2, t3, t4, t5, t6, t7, t8, t9, t10, t11, t12, t13) a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13
#define KV_ARGS_14(t1, t2, t3, t4, t5, t6, t7, t8, t9, t10, t11, t12, t13, t14) a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14
#define KV_ARGS_15(t1, t2, t3, t4, t5, t6, t7, t8, t9, t10, t11, t12, t13, t14, t15) a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14, a15
#define KV_ARGS_16(t1, t2, t3, t4, t5, t6, t7, t8, t9, t10, t11, t12, t13, t14, t15, t16) a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14, a15, a16
#define KV_ARGS_17(t1, t2, t3, t4, t5, t6, t7, t8, t9, t10, t11, t12, t13, t14, t15, t16, t17) a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14, a15, a16, a17
#define KV_ARGS_18(t1, t2, t3, t4, t5, t6, t7, t8, t9, t10, t11, t12, t13, t14, t15, t16, t17, t18) a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14, a15, a16, a17, a18
#define KV_ARGS_19(t1, t2, t3, t4, t5, t6, t7, t8, t9, t10, t11, t12, t13, t14, t15, t16, t17, t18, t19) a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14, a15, a16, a17, a18, a19
#define KV_ARGS_20(t1, t2, t3, t4, t5, t6, t7, t8, t9, t10, t11, t12, t13, t14, t15, t16, t17, t18, t19, t20) a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14, a15, a16, a17, a18, a19, a20
#define KV_ARGS_21(t1, t2, t3, t4, t5, t6, t7, t8, t9, t10, t11, t12, t13, t14, t15, t16, t17, t18, t19, t20, t21) a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14, a15, a16, a17, a18, a19, a20, a21
#define KV_ARGS_22(t1, t2, t3, t4, t5, t6, t7, t8, t9, t10, t11, t12, t13, t14, t15, t16, t17, t18, t19, t20, t21, t22) a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14, a15, a16, a17, a18, a19, a20, a21, a22
#define KV_ARGS_23(t1, t2, t3, t4, t5, t6, t7, t8, t9, t10, t11, t12, t13, t14, t15, t16, t17, t18, t19, t20, t21, t22, t23) a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14, a15, a16, a17, a18, a19, a20, a21, a22, a23
// Counterpart of KV_PARAMS_24 and bound by the same limit. Both families have a variant for each
// count from 0 to 24, so any count that KV_PP_NARGS can produce finds a macro in either one.
#define KV_ARGS_24(t1, t2, t3, t4, t5, t6, t7, t8, t9, t10, t11, t12, t13, t14, t15, t16, t17, t18, t19, t20, t21, t22, t23, t24) a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14, a15, a16, a17, a18, a19, a20, a21, a22, a23, a24

namespace stack {

// ExportId::<name>: the position of an export in the list.
enum class ExportId : int {
// Keeps only the name and lets the enum number the entries from 0. The kind is ignored, so INIT
// and BRIDGE exports get an id as well.
#define KV_STACK_EXPORT_ID(kind, name, result, fallback, ...) name,
    // RVK_InitStack becomes 0, RVK_ExitStack 1 and, as the last of 183 entries,
    // SetZtTransportCallbacks 182. kExportNames is built from the same list in the same order, so
    // an id cast to int is the index of its own name. Because the enum is scoped, these
    // enumerators do not clash with the aliases of the same names in fn.
    KV_STACK_EXPORTS(KV_STACK_EXPORT_ID)
#undef KV_STACK_EXPORT_ID
};

// Turns each entry into +1, whatever its kind, result or arguments, so the expansion below is a
// sum with one term for each export.
#define KV_STACK_EXPORT_ONE(kind, name, result, fallback, ...) +1
// Expands to 0 +1 +1 and so on, computed at compile time, so it can size kExportNames and be
// checked by the assertion below. The leading 0 keeps the initializer valid even for a list
// without entries. Valid ExportId values run from 0 to kExportCount - 1.
inline constexpr int kExportCount = 0 KV_STACK_EXPORTS(KV_STACK_EXPORT_ONE);
#undef KV_STACK_EXPORT_ONE
// Forces a deliberate edit here whenever an export is added or removed, and catches an entry that
// vanished by accident, for example behind a // comment that ends in a backslash. It checks the
// number only: a renamed export, a changed signature or a different order still passes.
static_assert(kExportCount == 183, "the stack offers 183 exports");

// The names of all exports, in list order.
inline constexpr const char* kExportNames[kExportCount] = {
#define KV_STACK_EXPORT_NAME(kind, name, result, fallback, ...) #name,
    KV_STACK_EXPORTS(KV_STACK_EXPORT_NAME)
#undef KV_STACK_EXPORT_NAME
};

// fn::<name>: the type of the export's entry point.
namespace fn {
// Builds a function pointer type from the result and the argument types, with the key pointer in
// front. __VA_OPT__ adds the comma only when arguments follow: RVK_StartLogging becomes uint8_t
// (*)(const std::string* key, uint32_t), while RVK_CleanAll becomes void (*)(const std::string*
// key). An address looked up by name carries no type, so the compiler cannot check it against this
// alias; a wrong width or order in the list would show only as undefined behaviour at the call.
// With std::string in the signatures, both sides must also agree on its layout.
#define KV_STACK_EXPORT_FN(kind, name, result, fallback, ...) \
    using name = result (*)(const std::string* key __VA_OPT__(, ) __VA_ARGS__);
// Needs no semicolon, since each alias brings its own. The separate namespace lets an alias carry
// the exact export name, so fn::HCI_Reset and ExportId::HCI_Reset describe the same entry, and a
// generator can reach both from the one name it is given. The kind is ignored here too, so the
// hand-written RVK_InitStack and the bridge's SetZtTransportCallbacks take their types from the
// list as well.
KV_STACK_EXPORTS(KV_STACK_EXPORT_FN)
#undef KV_STACK_EXPORT_FN
}  // namespace fn

}  // namespace stack
