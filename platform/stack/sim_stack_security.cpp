// The simulated security manager: it finishes the pairings and encryptions
// the tester's security handlers answer, as a controller and a peer would.
//   SEC_encryptionKeyRequestRsp,
//   SEC_longTermKeyRequestRsp      HCI 0x08, status 0 when the key was
//                                  given, 6 (key missing) when refused
//   SEC_pinRequestRsp,
//   SEC_confirmationRequestRsp     accepted: SEC 0x12 (the peer's address
//                                  and a link key derived from the answer),
//                                  then SEC 0x11; refused: SEC 0x11 only
//   SEC_pairRequestRsp             accepted: SEC_LE 0x03 (key distribution
//                                  0x07)
//   SEC_keyDistributionRsp         SEC_LE 0x05
//   SEC_deleteHostLtk              the address's records leave the LE key list
// Each answer is a default answer: SetDefaultAnswer switches it off and
// React adds to it or replaces it.
#include <algorithm>
#include <cstring>

#include "platform/stack/sim_stack_core.h"
#include "platform/stack/sim_stack_models.h"

namespace sim {

namespace {

namespace sec = ::stack::sec_op;

constexpr uint8_t kStatusSuccess = 0x00;
constexpr uint8_t kStatusKeyMissing = 0x06;
constexpr uint8_t kPeerKeyDistribution = 0x07;

void PushEncryptionChange(bool accepted) {
    SimStack& sim = SimStack::Get();
    sim.SetState("HCI_GetIsEncrypted", {accepted ? 1 : 0});
    sim.Push(MakeHciStatusEvent(::stack::hci_op::kEncryptionChange, accepted ? kStatusSuccess : kStatusKeyMissing));
}

StackEvent* WithAddress(uint8_t module, uint8_t opCode, const uint8_t* address) {
    StackEvent* event = AllocateStackEvent(module, opCode);
    if (event != nullptr && address != nullptr) event->SetBytes(4, address, 6);
    return event;
}

// The link key of a finished BR/EDR pairing: the controller's cipher over
// the answer (PIN octets, or the confirmation) and the peer's address, so
// that the same answer gives the same key.
void FinishBrEdrPairing(const uint8_t* address, const uint8_t* answer, std::size_t length) {
    SimStack& sim = SimStack::Get();
    uint8_t key[16] = {};
    uint8_t plaintext[16] = {};
    std::memcpy(key, answer, std::min<std::size_t>(length, sizeof key));
    if (address != nullptr) std::memcpy(plaintext, address, 6);
    uint8_t linkKey[16] = {};
    if (ControllerEncrypt(key, plaintext, linkKey)) {
        StackEvent* notification = WithAddress(kModuleSec, sec::kLinkKeyNotification, address);
        if (notification != nullptr) notification->SetBytes(10, linkKey, sizeof linkKey);
        sim.Push(notification);
    }
    sim.Push(WithAddress(kModuleSec, sec::kPairingCompleteInd, address));
}

}  // namespace

void Answer(Tag<E::SEC_encryptionKeyRequestRsp>, const uint8_t*, uint8_t accept, uint8_t, const uint8_t*, uint16_t,
            const uint8_t*) {
    PushEncryptionChange(accept != 0);
}

void Answer(Tag<E::SEC_longTermKeyRequestRsp>, const uint8_t*, uint8_t accept, uint8_t, const uint8_t*, uint8_t) {
    PushEncryptionChange(accept != 0);
}

void Answer(Tag<E::SEC_pinRequestRsp>, const uint8_t* address, uint8_t accept, uint8_t length, const uint8_t* pin) {
    if (accept != 0 && length > 0 && pin != nullptr) {
        FinishBrEdrPairing(address, pin, length);
        return;
    }
    SimStack::Get().Push(WithAddress(kModuleSec, sec::kPairingCompleteInd, address));
}

void Answer(Tag<E::SEC_confirmationRequestRsp>, const uint8_t* address, uint8_t accept) {
    if (accept != 0) {
        const uint8_t confirmed[1] = {1};
        FinishBrEdrPairing(address, confirmed, sizeof confirmed);
        return;
    }
    SimStack::Get().Push(WithAddress(kModuleSec, sec::kPairingCompleteInd, address));
}

void Answer(Tag<E::SEC_pairRequestRsp>, uint8_t accept, uint32_t) {
    if (accept == 0) return;
    StackEvent* event = AllocateStackEvent(kModuleSecLe, sec::kLeKeyDistributionInd);
    if (event != nullptr) event->SetU8(12, kPeerKeyDistribution);
    SimStack::Get().Push(event);
}

void Answer(Tag<E::SEC_keyDistributionRsp>, const uint8_t* address, uint8_t, const uint8_t*, uint16_t,
            const uint8_t*, const uint8_t*, const uint8_t*, uint8_t, const uint8_t*, uint32_t) {
    SimStack::Get().Push(WithAddress(kModuleSecLe, sec::kLePairingCompleteInd, address));
}

void Answer(Tag<E::SEC_deleteHostLtk>, const uint8_t* address) {
    if (address == nullptr) return;
    ::stack::LeSecurityList& keys = SimStack::Get().LeList();
    for (auto it = keys.begin(); it != keys.end();) {
        if (*it != nullptr && std::memcmp((*it)->PeerAddress, address, 6) == 0) {
            delete *it;
            it = keys.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace sim
