// ChciHandler: the LE central and peripheral set-up and the advertised local name.
#include <algorithm>
#include <cstring>

#include "gattproc/advertising_defaults.h"
#include "gattproc/chci_handler.h"
#include "gattproc/chci_hci_sequence.h"
#include "gattproc/chci_support.h"
#include "gattproc/gattproc_log.h"
#include "runtime/pics_pixit_processor.h"
#include "runtime/text_utils.h"

namespace {

using gattproc::HciSequence;
using gattproc::Log;
namespace logcat = gattproc::logcat;
namespace op = ::stack::hci_op;

// Prepares the controller to scan as an LE central or to advertise as an LE peripheral, and
// patches the tester's own address digits into the advertised name. Both set-ups keep one order:
// LTK deletion when the context asks for it, a private address when privacy is on, the white list,
// then the parameters of the role. Commands go through HciSequence, so a wait that does not end in
// PASS keeps later steps of that sequence from being sent and becomes the verdict. The peripheral
// path also writes into the caller's AdvertisingParameters.
constexpr uint8_t kScanTypeActive = 1;
constexpr uint16_t kScanInterval = 0x001E;
constexpr uint16_t kScanWindow = 0x001E;
constexpr uint8_t kWhiteListFilter = 1;
constexpr uint8_t kPublic = 0;
constexpr uint8_t kRandom = 1;
constexpr uint8_t kShortenedLocalName = 0x08;
constexpr uint8_t kCompleteLocalName = 0x09;
constexpr int kNameSuffixOctets = 4;

}  // namespace

// The key comes from the last entry of the stack's bonded list. With privacy off, or with no
// usable entry, the buffer is left untouched and the caller's set-up carries on with the address
// it had.
void ChciHandler::PrivateAddressWhenPrivacyOn(uint8_t* buffer) {
    BasicPixitContext* context = Context();
    if (!context->GetPrivacyFlagOn()) return;
    const ::stack::LeSecurityList* bonded = CStackInterface::GetInstance(m_Name)->SEC_LE_SecurityInformationList();
    if (bonded == nullptr || bonded->empty() || bonded->back() == nullptr) return;
    // A copy: the list is the stack's, and the generation waits.
    uint8_t irk[kIrkOctets];
    std::memcpy(irk, bonded->back()->irk, sizeof irk);
    generateResolvablePrivateRandomAddress(buffer, irk);  // its verdict is not examined
}

// No address type is passed in, so the same six octets are listed under both types. The second
// command depends on the first: if the public entry ends in INCONC, that verdict is returned and
// the random entry is not sent.
int ChciHandler::AddDeviceToWhiteList(const uint8_t* address) {
    Log()->AppSetting_WriteVroLog(logcat::kProcedures, kvlog::kEntry, "AddDeviceToWhiteList");
    if (address == nullptr) return gattproc::MissingPointer("AddDeviceToWhiteList", "the address");
    HciSequence hci(*this);
    hci.Step([&](CStackInterface* s) { return s->HCI_leAddDeviceToWhiteList(kPublic, address); },
             op::kLeAddDeviceToWhiteListComplete);
    hci.Step([&](CStackInterface* s) { return s->HCI_leAddDeviceToWhiteList(kRandom, address); },
             op::kLeAddDeviceToWhiteListComplete);
    Log()->AppSetting_WriteVroLog(logcat::kProcedures, kvlog::kExit, "AddDeviceToWhiteList");
    return hci.verdict();
}

void ChciHandler::leCentralConfig(int addrType, uint8_t scanFilter, const uint8_t* peerAddress) {
    leCentralConfigVerdict(addrType, scanFilter, peerAddress);
}

int ChciHandler::leCentralConfigVerdict(int addrType, uint8_t scanFilter, const uint8_t* peerAddress) {
    Log()->AppSetting_WriteVroLog(logcat::kProcedures, kvlog::kEntry,
                                  "leCentralConfig(addrType = 0x%.2X, scanFilter = 0x%.2X", addrType, scanFilter);
    if (peerAddress == nullptr) return gattproc::MissingPointer("leCentralConfig", "the peer address");
    BasicPixitContext* context = Context();
    CStackInterface* stack = CStackInterface::GetInstance(m_Name);
    if (context->GetDeleteLtk()) stack->SEC_deleteHostLtk(peerAddress);
    PrivateAddressWhenPrivacyOn(context->GetOwnIdentityAddress());

    auto exit = [](int verdict) {
        Log()->AppSetting_WriteVroLog(logcat::kProcedures, kvlog::kExit, "leCentralConfig");
        return verdict;
    };
    // The list is filled before the scan parameters that refer to it; any other filter value goes
    // straight to those parameters. A failed listing has to return here, because each
    // AddDeviceToWhiteList call runs its own sequence and its stop would not hold back the one
    // below.
    if (scanFilter == kWhiteListFilter) {
        const int listed = AddDeviceToWhiteList(peerAddress);
        if (listed != PASS) return exit(listed);
        uint8_t second[BasicPixitContext::kAddressLength] = {};
        // A second address that cannot be read is not a failure: the set-up goes on with the peer
        // alone in this step.
        if (PicsPixitProcessor::GetInstance(m_Name)->GetPixitOctetString("TSPX_bd_addr_iut2", second,
                                                                         BasicPixitContext::kAddressLength)) {
            const int listedSecond = AddDeviceToWhiteList(second);
            if (listedSecond != PASS) return exit(listedSecond);
        }
    }
    const uint8_t ownType = static_cast<uint8_t>(context->GetOwnAddrType());
    HciSequence hci(*this);
    hci.Step(
        [&](CStackInterface* s) {
            return s->HCI_leSetScanParameters(kScanTypeActive, kScanInterval, kScanWindow, ownType, scanFilter);
        },
        op::kLeSetScanParametersComplete);
    return exit(hci.verdict());
}

void ChciHandler::lePeripheralConfig(AdvertisingParameters* parameters, const uint8_t* peerAddress) {
    lePeripheralConfigVerdict(parameters, peerAddress);
}

int ChciHandler::lePeripheralConfigVerdict(AdvertisingParameters* parameters, const uint8_t* peerAddress) {
    // Handled ahead of the normal entry line, which reads four fields through this pointer.
    if (parameters == nullptr) {
        Log()->AppSetting_WriteVroLog(logcat::kProcedures, kvlog::kEntry, "lePeripheralConfig");
        return gattproc::MissingPointer("lePeripheralConfig", "the advertising parameters");
    }
    Log()->AppSetting_WriteVroLog(
        logcat::kProcedures, kvlog::kEntry,
        "lePeripheralConfig(addrType = 0x%.2X, advType = 0x%.2X, AdvDataFlags = 0x%.2X, advFilter = 0x%.2X",
        parameters->addrType, parameters->advType, parameters->AdvDataFlags, parameters->advFilter);
    if (peerAddress == nullptr) return gattproc::MissingPointer("lePeripheralConfig", "the peer address");
    auto exit = [](int verdict) {
        Log()->AppSetting_WriteVroLog(logcat::kProcedures, kvlog::kExit, "lePeripheralConfig");
        return verdict;
    };
    // Checked before the LTK deletion and the private address, so a refused call changes nothing
    // in the stack or the controller. A length of 31 passes; 32 in either field gives INCONC.
    if (parameters->advDataLength > gattproc::kAdvDataOctets ||
        parameters->scanRspDataLength > gattproc::kAdvDataOctets) {
        Log()->AppSetting_WriteVroLog(logcat::kProcedures, kvlog::kError,
                                      "lePeripheralConfig - advertising data of %d octets or a scan response of %d "
                                      "octets is longer than 31; nothing is sent.",
                                      parameters->advDataLength, parameters->scanRspDataLength);
        return exit(INCONC);
    }
    BasicPixitContext* context = Context();
    CStackInterface* stack = CStackInterface::GetInstance(m_Name);
    if (context->GetDeleteLtk()) stack->SEC_deleteHostLtk(peerAddress);
    // The context's random-address setting picks which of its two address buffers receives the
    // generated address.
    PrivateAddressWhenPrivacyOn(context->GetOwnAddrRandom() ? context->GetOwnIdentityAddress()
                                                            : context->GetOwnAddress());

    const uint8_t addrType = static_cast<uint8_t>(parameters->addrType);
    const uint8_t advType = static_cast<uint8_t>(parameters->advType);
    const uint8_t advFilter = static_cast<uint8_t>(parameters->advFilter);
    // Any non-zero own type is sent as 1, whereas the central set-up passes the context's value
    // on, only narrowed to an octet.
    const uint8_t ownType = context->GetOwnAddrType() != 0 ? 1 : 0;
    // A complete Flags structure: the length 2 covers the type octet 0x01 and the value, three
    // octets in all.
    const uint8_t flags[3] = {0x02, 0x01, static_cast<uint8_t>(parameters->AdvDataFlags)};

    HciSequence hci(*this);
    // The peer is listed once, under the type given in the parameters, and whatever advFilter
    // says.
    hci.Step([&](CStackInterface* s) { return s->HCI_leAddDeviceToWhiteList(addrType, peerAddress); },
             op::kLeAddDeviceToWhiteListComplete);
    hci.Step(
        [&](CStackInterface* s) {
            return s->HCI_leSetAdvertisingParameters(gattproc::kAdvertisingIntervalMin,
                                                     gattproc::kAdvertisingIntervalMax, advType, ownType, addrType,
                                                     peerAddress, gattproc::kAllChannels, advFilter);
        },
        op::kLeSetAdvertisingParametersComplete);
    hci.Step(
        [&](CStackInterface* s) {
            // This body runs only if the earlier steps passed, so the caller's data stays
            // unmodified after a failure. Without data the Flags structure is sent alone.
            // Otherwise it overwrites the first three octets and the length does not grow, so the
            // caller has to keep those octets free for it.
            if (parameters->advDataLength == 0) return s->HCI_leSetAdvertisingData(sizeof flags, flags);
            std::memcpy(parameters->advData, flags, sizeof flags);
            UpdateAdvertisingLocalName(parameters->advData);
            return s->HCI_leSetAdvertisingData(parameters->advDataLength, parameters->advData);
        },
        op::kLeSetAdvertisingDataComplete);
    // Step would skip the command by itself, but building the response and copying it back to the
    // caller happen outside Step and need this guard.
    if (!hci.stopped()) {
        const ScanResponse response = AppearanceScanResponse(
            parameters,
            "lePeripheralConfig - Could not read TSPX_tester_appearance, will use 0x0000 for apperance value.");
        if (parameters->scanRspDataLength != 0) std::memcpy(parameters->scanRspData, response.octets, response.length);
        hci.Step([&](CStackInterface* s) { return s->HCI_leSetScanResponseData(response.length, response.octets); },
                 op::kLeSetScanResponseDataComplete);
    }
    return exit(hci.verdict());
}

void ChciHandler::UpdateAdvertisingLocalName(uint8_t* advData) {
    if (advData == nullptr) return;
    // The walk stays within the data: min(length, 31) octets.
    const std::size_t limit = std::min<std::size_t>(advData[gattproc::kAdvDataOctets], gattproc::kAdvDataOctets);
    std::size_t offset = 0;
    // A structure needs its length and type octets inside the data to be looked at. Flags of 02 01
    // 06 at offset 0 lead to offset 3; a length of 0 still advances by one octet, so the walk
    // ends.
    while (offset + 1 < limit) {
        const std::size_t length = advData[offset];
        const uint8_t type = advData[offset + 1];
        if (type == kShortenedLocalName || type == kCompleteLocalName) {
            // The structure's last octet is offset + length; it must lie in the data.
            if (length >= kNameSuffixOctets + 1 && offset + length < limit) {
                const uint8_t* own = Context()->GetOwnAddress();
                const std::string digits = BytesToHexString(2, own, false);
                // The length counts the type octet, hence the minimum of 5 for four name octets. A
                // name structure at offset 3 with length 9 ends at octet 12, and the digits
                // replace octets 9 to 12.
                std::memcpy(advData + offset + length - (kNameSuffixOctets - 1), digits.data(), kNameSuffixOctets);
            }
            // Only the first name structure counts; one that is too short or runs past the data
            // ends the walk with nothing changed.
            return;
        }
        offset += length + 1;
    }
}
