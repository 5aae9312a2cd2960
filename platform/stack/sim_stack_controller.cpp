// The simulated controller: HCI commands answered with their completion
// events, the text tables, and LE Encrypt with real AES-128.
#include <openssl/evp.h>

#include <algorithm>
#include <cstring>

#include "platform/stack/sim_stack_core.h"
#include "platform/stack/sim_stack_models.h"

namespace sim {

namespace {

namespace op = ::stack::hci_op;

// Both status values go into byte 4 of a completion event.
constexpr uint8_t kStatusSuccess = 0x00;
// Equals the position of "Invalid HCI Command Parameters" in kErrors, counted from zero (18).
constexpr uint8_t kStatusInvalidParameters = 0x12;
// Local version fields besides the HCI version (a state).
constexpr uint16_t kHciRevision = 0x0001;
constexpr uint8_t kLmpVersion = 6;
constexpr uint16_t kManufacturer = 0xFFFF;
constexpr uint16_t kLmpSubversion = 0x0001;
constexpr std::size_t kSupportedCommandsOctets = 64;

// Pairs a command name with the opcode of its completion event. AnswerHciStatusCommand searches
// the rows, so a command without return parameters gets its answer from a row here and needs no
// Answer overload.
struct StatusCommand {
    const char* name;
    uint8_t opCode;
};

// Commands whose answer is a plain completion event with status 0 at byte 4.
const StatusCommand kStatusCommands[] = {
    {"HCI_Reset", op::kResetComplete},
    {"HCI_setEventMask", op::kSetEventMaskComplete},
    {"HCI_leSetEventMask", op::kLeSetEventMaskComplete},
    {"HCI_writeLeHostSupported", op::kWriteLeHostSupportedComplete},
    {"HCI_writeSimplePairingMode", op::kWriteSimplePairingModeComplete},
    {"HCI_writeScanEnable", op::kWriteScanEnableComplete},
    {"HCI_writeLocalName", op::kWriteLocalNameComplete},
    {"HCI_writeClassOfDevice", op::kWriteClassOfDeviceComplete},
    {"HCI_writeInquiryMode", op::kWriteInquiryModeComplete},
    {"HCI_writeExtendedInquiryRespnse", op::kWriteExtendedInquiryResponseComplete},
    {"HCI_leSetRandomAddress", op::kLeSetRandomAddressComplete},
    {"HCI_leClearWhiteList", op::kLeClearWhiteListComplete},
    {"HCI_leAddDeviceToWhiteList", op::kLeAddDeviceToWhiteListComplete},
    {"HCI_leSetScanParameters", op::kLeSetScanParametersComplete},
    {"HCI_leSetScanEnable", op::kLeSetScanEnableComplete},
    {"HCI_leSetAdvertisingParameters", op::kLeSetAdvertisingParametersComplete},
    {"HCI_leSetAdvertisingData", op::kLeSetAdvertisingDataComplete},
    {"HCI_leSetScanResponseData", op::kLeSetScanResponseDataComplete},
    {"HCI_leSetAdvertiseEnable", op::kLeSetAdvertiseEnableComplete},
    {"HCI_leConnectionUpdate", op::kLeConnectionUpdateComplete},
    {"HCI_leLongTermKeyRequestedNegativeReply", op::kLeLongTermKeyNegativeReplyComplete},
    {"HCI_setReservedLT_ADDR", op::kSetReservedLtAddrComplete},
    {"HCI_deleteReservedLT_ADDR", op::kDeleteReservedLtAddrComplete},
    {"HCI_setCSBdata", op::kSetConnectionlessSlaveBroadcastDataComplete},
    {"HCI_setCSBdataEx", op::kSetConnectionlessSlaveBroadcastComplete},
};

// The record from MakeHciStatusEvent goes on unchecked: Push refuses a null one and records the
// error.
void PushStatus(uint8_t opCode, uint8_t status = kStatusSuccess) {
    SimStack::Get().Push(MakeHciStatusEvent(opCode, status));
}

// ---- text tables ----
const std::string kLeEventTypes[] = {"ADV_IND", "ADV_DIRECT_IND", "ADV_SCAN_IND", "ADV_NONCONN_IND", "SCAN_RSP"};
const std::string kLeAddressTypes[] = {"Public", "Random", "Public Identity", "Random Identity"};
// The position is the HCI version number: the state's start value 6 stands for "4.0".
const std::string kVersions[] = {"1.0b", "1.1", "1.2", "2.0", "2.1", "3.0", "4.0", "4.1", "4.2", "5.0", "5.1"};
// The position is the HCI error code, so a text can't be moved or dropped without shifting those
// after it. For example 0x05 is "Authentication Failure" and 0x13 is "Remote User Terminated
// Connection".
const std::string kErrors[] = {
    "Success",
    "Unknown HCI Command",
    "Unknown Connection Identifier",
    "Hardware Failure",
    "Page Timeout",
    "Authentication Failure",
    "PIN or Key Missing",
    "Memory Capacity Exceeded",
    "Connection Timeout",
    "Connection Limit Exceeded",
    "Synchronous Connection Limit To A Device Exceeded",
    "ACL Connection Already Exists",
    "Command Disallowed",
    "Connection Rejected due to Limited Resources",
    "Connection Rejected Due To Security Reasons",
    "Connection Rejected due to Unacceptable BD_ADDR",
    "Connection Accept Timeout Exceeded",
    "Unsupported Feature or Parameter Value",
    "Invalid HCI Command Parameters",
    "Remote User Terminated Connection",
    "Remote Device Terminated Connection due to Low Resources",
    "Remote Device Terminated Connection due to Power Off",
    "Connection Terminated By Local Host",
};
const std::string kPageScanModes[] = {"R0", "R1", "R2"};

// Wraps a text array in a table that lives as long as the program. The static exists once per
// array length N, not once per array, so the arrays passed here must differ in length. They do
// now, with 5, 4, 11, 23 and 3 texts; a second array of 5 would get the table of the first.
template <std::size_t N>
const ::stack::TextTable* Table(const std::string (&texts)[N]) {
    static const ::stack::TextTable table{texts, N};
    return &table;
}

// The buffers must not overlap: reversing in place would overwrite octets 8 to 15 before they are
// read.
void Reverse16(const uint8_t* in, uint8_t* out) {
    for (int i = 0; i < 16; ++i) out[i] = in[15 - i];
}

}  // namespace

// AES-128 of the controller's LE Encrypt: key and plaintext arrive lowest
// octet first (HCI order); the cipher works on the most significant octet
// first; the result goes back lowest octet first.
bool ControllerEncrypt(const uint8_t* key, const uint8_t* plaintext, uint8_t* out) {
    // EVP_EncryptUpdate may write up to one block less one octet beyond the input length, 31
    // octets here, hence 32 for c. Both inputs must point to 16 readable octets.
    uint8_t k[16], p[16], c[32];
    Reverse16(key, k);
    Reverse16(plaintext, p);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    if (ctx == nullptr) return false;
    int length = 0;
    // ECB on a single block is the bare AES function, which is what LE Encrypt is defined as, so
    // no IV is passed. With padding off, the update call already delivers all 16 octets and no
    // final call is needed; the length check confirms it.
    bool ok = EVP_EncryptInit_ex(ctx, EVP_aes_128_ecb(), nullptr, k, nullptr) == 1 &&
              EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 && EVP_EncryptUpdate(ctx, c, &length, p, 16) == 1 &&
              length == 16;
    EVP_CIPHER_CTX_free(ctx);
    // On failure out stays untouched, so callers must look at the return value before they use it.
    if (ok) Reverse16(c, out);
    return ok;
}


// Compares the whole name exactly. False means that no row matched and nothing was pushed, which
// leaves the command to be answered elsewhere.
bool AnswerHciStatusCommand(const std::string& name) {
    for (const StatusCommand& command : kStatusCommands) {
        if (name == command.name) {
            PushStatus(command.opCode);
            return true;
        }
    }
    return false;
}

// The text lookups hand out the address of a static table; the caller must not free it.
void Compute(Tag<E::HCI_StrLeEventType>, const ::stack::TextTable*& result) { result = Table(kLeEventTypes); }
void Compute(Tag<E::HCI_StrLeAddressType>, const ::stack::TextTable*& result) { result = Table(kLeAddressTypes); }
void Compute(Tag<E::HCI_StrVersion>, const ::stack::TextTable*& result) { result = Table(kVersions); }
void Compute(Tag<E::HCI_StrError>, const ::stack::TextTable*& result) { result = Table(kErrors); }
void Compute(Tag<E::HCI_StrPage_scan_repetition_mode>, const ::stack::TextTable*& result) {
    result = Table(kPageScanModes);
}

// Writes result only when a pointer is null. Otherwise the value that the caller put there stands.
void Compute(Tag<E::HCI_leEncrypt>, uint8_t& result, const uint8_t* key, const uint8_t* plaintext) {
    if (key == nullptr || plaintext == nullptr) {
        SimStack::Get().SetError("HCI_leEncrypt: null key or plaintext");
        result = kStatusInvalidParameters;
    }
}

void Answer(Tag<E::HCI_leEncrypt>, const uint8_t* key, const uint8_t* plaintext) {
    uint8_t encrypted[16];
    if (!ControllerEncrypt(key, plaintext, encrypted)) {
        // A cipher failure is still answered with a completion event, so that code waiting for one
        // does not hang. It carries no ciphertext.
        PushStatus(op::kLeEncryptComplete, kStatusInvalidParameters);
        return;
    }
    StackEvent* event = MakeHciStatusEvent(op::kLeEncryptComplete, kStatusSuccess);
    // Status is at byte 4, so the ciphertext fills bytes 5 to 20, lowest octet first.
    if (event != nullptr) event->SetBytes(5, encrypted, sizeof encrypted);
    SimStack::Get().Push(event);
}

void Answer(Tag<E::HCI_readLocalVersionInformation>) {
    SimStack& sim = SimStack::Get();
    StackEvent* event = MakeHciStatusEvent(op::kReadLocalVersionInformationComplete, kStatusSuccess);
    if (event == nullptr) return;
    // Reading the version state uses up one value of a scripted sequence. The 16-bit fields sit at
    // even offsets, so byte 9 between the LMP version and the manufacturer is skipped.
    event->SetU8(5, static_cast<uint8_t>(sim.ReadState(kStateHciVersion)))
        .SetU16(6, kHciRevision)
        .SetU8(8, kLmpVersion)
        .SetU16(10, kManufacturer)
        .SetU16(12, kLmpSubversion);
    sim.Push(event);
}

void Answer(Tag<E::HCI_readLocalSupportedCommands>) {
    StackEvent* event = MakeHciStatusEvent(op::kReadLocalSupportedCommandsComplete, kStatusSuccess);
    if (event == nullptr) return;
    uint8_t commands[kSupportedCommandsOctets];
    // Sets all 512 bits of the command mask, so the controller reports each command as supported.
    std::memset(commands, 0xFF, sizeof commands);
    event->SetBytes(5, commands, sizeof commands);
    SimStack::Get().Push(event);
}

void Answer(Tag<E::HCI_readBdAddr>) {
    SimStack& sim = SimStack::Get();
    StackEvent* event = MakeHciStatusEvent(op::kReadBdAddrComplete, kStatusSuccess);
    if (event == nullptr) return;
    const uint64_t address = static_cast<uint64_t>(sim.ReadState(kStateBdAddr));
    // The address goes out lowest octet first: the start value 0x00C0FFEE0001 becomes 01 00 EE FF
    // C0 00 in bytes 5 to 10.
    for (int i = 0; i < 6; ++i) event->SetU8(5 + i, static_cast<uint8_t>(address >> (8 * i)));
    sim.Push(event);
}

void Answer(Tag<E::HCI_deleteStoredLinkKey>, const uint8_t*, uint8_t) {
    StackEvent* event = MakeHciStatusEvent(op::kDeleteStoredLinkKeyComplete, kStatusSuccess);
    // The number of deleted keys is reported as 0, whatever the arguments were; this simulation
    // stores no link keys here.
    if (event != nullptr) event->SetU16(6, 0);
    SimStack::Get().Push(event);
}

// The encryption change carries the state EncryptionChangeStatus (0); the
// link is encrypted only after a successful change that enables it.
void Answer(Tag<E::HCI_setConnectionEncryption>, uint8_t enable) {
    SimStack& sim = SimStack::Get();
    const uint8_t status = static_cast<uint8_t>(sim.ReadState(kStateEncryptionChangeStatus));
    // The state is written before the event is pushed, so code woken by the event already reads
    // the new value. Enable 1 with status 0 gives 1; enable 1 with status 5 gives 0.
    sim.SetState("HCI_GetIsEncrypted", {enable != 0 && status == kStatusSuccess ? 1 : 0});
    PushStatus(op::kEncryptionChange, status);
}

void Answer(Tag<E::HCI_disconnect>, uint8_t reason) {
    SimStack& sim = SimStack::Get();
    StackEvent* event = MakeHciStatusEvent(op::kDisconnectionComplete, kStatusSuccess);
    if (event != nullptr) event->SetU8(8, reason);
    sim.Push(event);
    // Both states are cleared before the ATT disconnect indication is queued, so its handler finds
    // channel id 0 and an unencrypted link.
    sim.SetState("ATT_GetAtt_lcid", {0});
    sim.SetState("HCI_GetIsEncrypted", {0});
    sim.Push(AllocateStackEvent(kModuleAtt, ::stack::att_op::kDisconnectInd));
}

void Answer(Tag<E::HCI_leRandom>) {
    SimStack& sim = SimStack::Get();
    StackEvent* event = MakeHciStatusEvent(op::kLeRandomComplete, kStatusSuccess);
    if (event == nullptr) return;
    // Fills bytes 5 to 12. The generator restarts from a fixed seed on Reset, so a repeated run
    // gets the same numbers.
    for (int i = 0; i < 8; ++i) event->SetU8(5 + i, sim.NextRandomOctet());
    sim.Push(event);
}

}  // namespace sim
