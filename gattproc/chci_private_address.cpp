// ChciHandler: the tester's resolvable private address, prand with its top
// bits 01 and hash = ah(IRK, prand) computed by the controller's LE Encrypt.
#include <cstring>

#include "gattproc/chci_handler.h"
#include "gattproc/chci_hci_sequence.h"
#include "gattproc/chci_support.h"
#include "gattproc/gattproc_log.h"
#include "runtime/text_utils.h"

namespace {

using gattproc::HciSequence;
using gattproc::Log;
namespace logcat = gattproc::logcat;
namespace op = ::stack::hci_op;

// Builds a resolvable private address with the controller's help and installs it. One HciSequence
// carries three dependent commands: random octets, encryption of prand under the IRK, and setting
// the finished address. The stack, the context and the caller's buffer receive the result only
// after the last command passes.
constexpr std::size_t kAddress = BasicPixitContext::kAddressLength;
constexpr std::size_t kBlock = 16;
constexpr std::size_t kPrandOffset = 3;  // address octets 3..5 hold prand, octet 5 the highest
constexpr std::size_t kPrandOctets = 3;
constexpr uint8_t kTopBitsMask = 0x3F;
constexpr uint8_t kResolvableTopBits = 0x40;

void AddressLine(int level, const char* label, const uint8_t* a) {
    Log()->AppSetting_WriteVroLog(logcat::kProcedures, level, "%s = 0x%.2X%.2X%.2X%.2X%.2X%.2X", label, a[5], a[4],
                                  a[3], a[2], a[1], a[0]);
}

// Prints whatever the buffer holds at that moment, so after a failed step the line does not show a
// resolvable address.
void ExitLine(const uint8_t* a) {
    Log()->AppSetting_WriteVroLog(logcat::kProcedures, kvlog::kExit,
                                  "generateResolvablePrivateRandomAddress, randomAddress = 0x%.2X%.2X%.2X%.2X%.2X%.2X",
                                  a[5], a[4], a[3], a[2], a[1], a[0]);
}

}  // namespace

int ChciHandler::generateResolvablePrivateRandomAddress(uint8_t* address, const uint8_t* irk) {
    // The normal entry line prints the buffer's octets, so null pointers take a shorter line
    // first.
    if (address == nullptr || irk == nullptr) {
        Log()->AppSetting_WriteVroLog(logcat::kProcedures, kvlog::kEntry, "generateResolvablePrivateRandomAddress");
        return gattproc::MissingPointer("generateResolvablePrivateRandomAddress",
                                        address == nullptr ? "the address buffer" : "the IRK");
    }
    Log()->AppSetting_WriteVroLog(logcat::kProcedures, kvlog::kEntry,
                                  "generateResolvablePrivateRandomAddress, randomAddress = 0x%.2X%.2X%.2X%.2X%.2X%.2X",
                                  address[5], address[4], address[3], address[2], address[1], address[0]);
    HciSequence hci(*this);
    // The random result goes straight into the caller's buffer, replacing the former address; the
    // buffer is meaningful to a caller only after PASS.
    if (!hci.Step([](CStackInterface* s) { return s->HCI_leRandom(); }, op::kLeRandomComplete, address)) {
        ExitLine(address);
        return hci.verdict();
    }
    // Only the two top bits are forced: 0xE7 becomes 0x27 after the mask and 0x67 after the OR.
    address[5] = static_cast<uint8_t>((address[5] & kTopBitsMask) | kResolvableTopBits);
    AddressLine(kvlog::kDetail, "randomAddress", address);

    // prand fills octets 0 to 2, low octet first, and the other 13 stay zero, which is the padding
    // that ah requires.
    uint8_t plaintext[kBlock] = {};
    std::memcpy(plaintext, address + kPrandOffset, kPrandOctets);
    uint8_t encrypted[kBlock] = {};
    if (!hci.Step([&](CStackInterface* s) { return s->HCI_leEncrypt(irk, plaintext); }, op::kLeEncryptComplete,
                  encrypted)) {
        ExitLine(address);
        return hci.verdict();
    }
    Log()->AppSetting_WriteVroLog(logcat::kProcedures, kvlog::kDetail, "encryptedData = 0x%s",
                                  BytesToHexStringReversed(static_cast<int>(kBlock), encrypted, false));

    // Assembled apart from the caller's buffer. A hash of 11 22 33 and a prand of 44 55 66 give
    // those six octets in that order, logged as 0x665544332211.
    uint8_t resolvable[kAddress];
    std::memcpy(resolvable, encrypted, kPrandOffset);                  // the hash
    std::memcpy(resolvable + kPrandOffset, address + kPrandOffset, kPrandOctets);
    AddressLine(kvlog::kEntry, "resolvableAddress", resolvable);
    // The controller must accept the address first; otherwise the stack and the context would hold
    // one that is not in use.
    if (hci.Step([&](CStackInterface* s) { return s->HCI_leSetRandomAddress(resolvable); },
                 op::kLeSetRandomAddressComplete)) {
        hci.stack()->RVK_SEC_LE_SetRandomAddress(resolvable);
        Context()->SetOwnRandomAddress(resolvable);
        std::memcpy(address, resolvable, kAddress);
    }
    ExitLine(address);
    return hci.verdict();
}
