// The behaviour of the simulated stack behind its exports, by export:
//   Compute(tag, result, arguments...)  the result of exports whose result
//       comes from the model (queues, handle pairs, text tables, the LE key
//       list, SDP encoding); runs unless a test fixed the export's result;
//   Answer(tag, arguments...)           the events an accepted request
//       queues by default (a controller and a peer, not a procedure).
// Exports without an overload here keep the generic result and queue nothing.
// The HCI commands whose answer is a plain command-complete event with
// status 0 are answered from one table (AnswerHciStatusCommand).
//
// THREAD-SAFETY: as SimStack; called on the thread of the export call.
#pragma once

#include <cstdint>
#include <string>

#include "platform/os/handle.h"
#include "stack/stack_exports.h"
#include "stack/stack_records.h"

namespace sim {

using E = ::stack::ExportId;
template <E I>
struct Tag {};

template <E I, typename R, typename... A>
void Compute(Tag<I>, R&, A...) {}
template <E I, typename... A>
void Answer(Tag<I>, A...) {}

// The peer's models around SimStack::Reset: StopPeerModels first (no thread
// queues records any more), ResetPeerModels after the stack's own reset
// (database, SDP, advertisers back to their start state).
void StopPeerModels();
void ResetPeerModels();

// The controller's AES-128 (LE Encrypt): key, plaintext and out 16 octets,
// lowest octet first; false when the cipher fails.
bool ControllerEncrypt(const uint8_t* key, const uint8_t* plaintext, uint8_t* out);

// Plain command-complete answers; false for a name not in the table.
bool AnswerHciStatusCommand(const std::string& name);

// ---- queues and handle pairs ----
void Compute(Tag<E::HCI_ReadBuffer>, uint8_t& result, StackEvent** out);
void Compute(Tag<E::ATT_ReadBuffer>, uint8_t& result, StackEvent** out);
void Compute(Tag<E::SEC_ReadBuffer>, uint8_t& result, StackEvent** out);
void Compute(Tag<E::SDAP_ReadBuffer>, uint8_t& result, StackEvent** out);
void Compute(Tag<E::L2CAP_ReadBuffer>, uint8_t& result, StackEvent** out);
void Compute(Tag<E::HCI_WriteBuffer>, uint8_t& result, StackEvent* const* in);
void Compute(Tag<E::ATT_WriteBuffer>, uint8_t& result, StackEvent* const* in);
void Compute(Tag<E::SEC_WriteBuffer>, uint8_t& result, StackEvent* const* in);
void Compute(Tag<E::SDAP_WriteBuffer>, uint8_t& result, StackEvent* const* in);
void Compute(Tag<E::L2CAP_WriteBuffer>, uint8_t& result, StackEvent* const* in);
void Compute(Tag<E::HCI_HandleArray>, const os::Handle*& result);
void Compute(Tag<E::ATT_HandleArray>, const os::Handle*& result);
void Compute(Tag<E::SEC_HandleArray>, const os::Handle*& result);
void Compute(Tag<E::SDAP_HandleArray>, const os::Handle*& result);
void Compute(Tag<E::L2CAP_HandleArray>, const os::Handle*& result);

// ---- controller ----
void Compute(Tag<E::HCI_StrLeEventType>, const ::stack::TextTable*& result);
void Compute(Tag<E::HCI_StrLeAddressType>, const ::stack::TextTable*& result);
void Compute(Tag<E::HCI_StrVersion>, const ::stack::TextTable*& result);
void Compute(Tag<E::HCI_StrError>, const ::stack::TextTable*& result);
void Compute(Tag<E::HCI_StrPage_scan_repetition_mode>, const ::stack::TextTable*& result);
void Compute(Tag<E::HCI_leEncrypt>, uint8_t& result, const uint8_t* key, const uint8_t* plaintext);
void Answer(Tag<E::HCI_readLocalVersionInformation>);
void Answer(Tag<E::HCI_readLocalSupportedCommands>);
void Answer(Tag<E::HCI_readBdAddr>);
void Answer(Tag<E::HCI_deleteStoredLinkKey>, const uint8_t* address, uint8_t deleteAll);
void Answer(Tag<E::HCI_setConnectionEncryption>, uint8_t enable);
void Answer(Tag<E::HCI_disconnect>, uint8_t reason);
void Answer(Tag<E::HCI_leRandom>);
void Answer(Tag<E::HCI_leEncrypt>, const uint8_t* key, const uint8_t* plaintext);

// ---- peer: ATT link, security access, L2CAP ----
void Answer(Tag<E::ATT_ConnectReq>, const uint8_t* address, uint8_t peerType, uint8_t ownType, uint16_t a,
            uint16_t b, uint16_t c);
void Answer(Tag<E::ATT_ConnectBrEdrReq>, const uint8_t* address);
void Answer(Tag<E::ATT_disconnectReq>);
void Answer(Tag<E::ATT_cltExchangeMtuReq>, uint16_t mtu);
void Answer(Tag<E::ATT_cltWriteReq>, uint16_t handle, uint16_t length, const uint8_t* value, const char* trace);
void Answer(Tag<E::ATT_cltPrepareWriteReq>, uint16_t handle, uint16_t offset, uint16_t length, const uint8_t* part,
            const char* trace);
void Answer(Tag<E::ATT_cltExecuteWriteReq>, uint8_t flags);
void Answer(Tag<E::ATT_srvHandleValueReq>, uint16_t handle, uint16_t length, const uint8_t* value);
void Answer(Tag<E::SEC_leAccessReq>, const uint8_t* address, uint8_t peerType, uint8_t ownType, uint8_t level,
            uint16_t flags, const char* text);
void Answer(Tag<E::SEC_accessReq>, uint8_t a, uint32_t b, const uint8_t* address, uint8_t c, uint8_t d);
void Answer(Tag<E::L2CA_l2capLeConnectionUpdateReq>, const uint8_t* address, uint8_t type, uint16_t a, uint16_t b,
            uint16_t c, uint16_t d);
// ---- security manager (sim_stack_security.cpp) ----
void Answer(Tag<E::SEC_encryptionKeyRequestRsp>, const uint8_t* address, uint8_t accept, uint8_t keyType,
            const uint8_t* ltk, uint16_t ediv, const uint8_t* rand);
void Answer(Tag<E::SEC_longTermKeyRequestRsp>, const uint8_t* address, uint8_t accept, uint8_t keyType,
            const uint8_t* ltk, uint8_t keySize);
void Answer(Tag<E::SEC_pinRequestRsp>, const uint8_t* address, uint8_t accept, uint8_t length, const uint8_t* pin);
void Answer(Tag<E::SEC_confirmationRequestRsp>, const uint8_t* address, uint8_t accept);
void Answer(Tag<E::SEC_pairRequestRsp>, uint8_t accept, uint32_t passkey);
void Answer(Tag<E::SEC_keyDistributionRsp>, const uint8_t* address, uint8_t keyDistribution, const uint8_t* ltk,
            uint16_t ediv, const uint8_t* rand, const uint8_t* irk, const uint8_t* identityAddress,
            uint8_t identityType, const uint8_t* csrk, uint32_t signCounter);
void Answer(Tag<E::SEC_deleteHostLtk>, const uint8_t* address);
// ---- peer: actions (sim_peer_actions.h) ----
void Answer(Tag<E::HCI_leSetAdvertiseEnable>, uint8_t enable);
// ---- peer: advertisers (sim_peer_advertising.h) ----
void Answer(Tag<E::HCI_leSetScanEnable>, uint8_t enable, uint8_t filterDuplicates);

// ---- peer: ATT client procedures over the peer's server (sim_peer_att.h) ----
void Answer(Tag<E::ATT_cltFindInfoReq>, uint16_t start, uint16_t end);
void Answer(Tag<E::ATT_cltfindByTypeValueReq>, uint16_t start, uint16_t end, uint16_t type, uint16_t length,
            const uint8_t* value, const char* trace);
void Answer(Tag<E::ATT_cltReadByTypeReq>, uint16_t start, uint16_t end, const uint8_t* type, uint8_t typeLength);
void Answer(Tag<E::ATT_cltReadByGroupTypeReq>, uint16_t start, uint16_t end, const uint8_t* type,
            uint8_t typeLength);
void Answer(Tag<E::ATT_ReadReq>, uint16_t handle);
void Answer(Tag<E::ATT_cltReadBlobReq>, uint16_t handle, uint16_t offset);
void Answer(Tag<E::ATT_cltReadMultipleReq>, uint16_t count, const uint16_t* handles, const char* trace);
void Answer(Tag<E::ATT_cltWriteCommandReq>, uint16_t handle, uint16_t length, const uint8_t* value,
            const char* trace);
void Compute(Tag<E::SEC_LE_SecurityInformationList>, ::stack::LeSecurityList*& result);
void Compute(Tag<E::L2CA_createGframe>, uint8_t& result, uint16_t psm, uint8_t broadcast, uint16_t* channel);

// ---- SDP records and service discovery (sim_peer_sdp.h) ----
void Compute(Tag<E::RegisterServiceRecord>, uint8_t& result, uint8_t a, uint32_t b, uint8_t c, const uint8_t* record,
             uint32_t* handle);
void Compute(Tag<E::AddSDPRecord>, uint8_t& result, uint32_t handle);
void Compute(Tag<E::RemoveAllSDPRecords>, uint8_t& result);
void Compute(Tag<E::GetAttributeValue>, uint8_t& result, uint16_t length, const uint8_t* list, uint16_t id,
             const uint8_t** value);
void Answer(Tag<E::SDAP_serviceSearchReq>, uint16_t a, const uint8_t* address, uint8_t b, uint8_t c, uint32_t d,
            const uint8_t* pattern, uint16_t e, uint32_t patternLength);
void Answer(Tag<E::SDAP_serviceAttributeReq>, uint8_t a, const uint8_t* address, uint8_t b, uint8_t c, uint32_t d,
            uint32_t handle, const uint8_t* ids, uint16_t e, uint32_t idsLength);

// ---- SDP data elements written at a cursor ----
void Compute(Tag<E::RVK_SDP_AddAttrId>, ::stack::Nothing&, uint16_t id, uint8_t** cursor);
void Compute(Tag<E::RVK_SDP_OpenDataSequence>, ::stack::Nothing&, uint8_t** cursor);
void Compute(Tag<E::RVK_SDP_CloseDataSequence>, ::stack::Nothing&, uint8_t* header, uint8_t** cursor);
void Compute(Tag<E::RVK_SDP_ConvAndAddDataElement>, uint8_t& result, uint8_t type, uint32_t size,
             const uint8_t* value, uint8_t** cursor);
void Compute(Tag<E::SDAP_AddServiceIdAttribute>, uint8_t& result, uint8_t** cursor, const uint8_t* limit,
             uint16_t uuid);
void Compute(Tag<E::SDAP_addServiceClassIdListAttribute>, uint8_t& result, uint8_t** cursor, const uint8_t* limit,
             uint8_t count, const uint16_t* uuids);
void Compute(Tag<E::SDAP_addBrowseGroupListAttribute>, uint8_t& result, uint8_t** cursor, const uint8_t* limit,
             uint8_t count, const uint16_t* uuids);

}  // namespace sim
