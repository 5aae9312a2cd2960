// GattTestHelper::ConfigAdvPacket: AD structures packed into octets 3..30 of
// the advertising-data record.
#include <cstring>

#include "events/basic_pixit_context.h"
#include "gattproc/gatt_test_helper.h"
#include "gattproc/gattproc_log.h"
#include "runtime/text_utils.h"

namespace {

using gattproc::Log;
namespace logcat = gattproc::logcat;

constexpr uint8_t kUuid16One = 0x02;
constexpr uint8_t kUuid16More = 0x03;
constexpr uint8_t kUuid128One = 0x06;
constexpr uint8_t kUuid128More = 0x07;
constexpr uint8_t kShortenedName = 0x08;
constexpr uint8_t kCompleteName = 0x09;
constexpr uint8_t kPublicTarget = 0x17;
constexpr uint8_t kRandomTarget = 0x18;
constexpr uint8_t kAppearance = 0x19;
constexpr uint32_t kUuid16Format = 1;
constexpr std::size_t kUuid128Octets = 16;
constexpr std::size_t kNameSuffixOctets = 5;  // '-' and four hexadecimal digits
// One past the last usable octet, so a structure may end exactly here. With the first structure at
// octet 3, 28 octets are available for all structures together.
constexpr std::size_t kRoom = gattproc::kAdvLastDataOctet + 1;  // structures end before octet 31
// A name longer than the whole area cannot fit; no longer a text is measured.
constexpr std::size_t kLongestName = gattproc::kAdvDataOctets;

// Writes structures one after the other, each only when it fits whole.
class AdWriter {
public:
    // Keeps a bare pointer into the record, so the record must outlive the writer and must not be
    // replaced while structures are being added.
    explicit AdWriter(AdvertisingDataRecord& record) : octets_(record.octets.data()) {}

    // A structure of type with dataLength octets; null when it does not fit
    // (a level-4 line names it), else where its data go.
    uint8_t* Begin(uint8_t type, std::size_t dataLength, const char* what) {
        // The 2 stands for the length octet and the type octet in front of the data.
        const std::size_t size = 2 + dataLength;
        if (position_ + size > kRoom) {
            Log()->AppSetting_WriteVroLog(logcat::kProcedures, kvlog::kError,
                                          "ConfigAdvPacket() - %s needs %d octets, %d are left; it is left out.", what,
                                          static_cast<int>(size), static_cast<int>(kRoom - position_));
            // The position has not moved, so a later, smaller structure can still use the room.
            return nullptr;
        }
        // The length octet counts the type but not itself. Two 16-bit UUIDs have 4 data octets:
        // the length octet says 5 and the structure takes 6.
        octets_[position_] = static_cast<uint8_t>(dataLength + 1);
        octets_[position_ + 1] = type;
        uint8_t* data = octets_ + position_ + 2;
        // The room counts as used from here on, so the caller must fill all dataLength octets
        // behind the returned pointer.
        position_ += size;
        return data;
    }
    // A ready structure (its first octet its length); false when it does not fit.
    bool Raw(const uint8_t* structure) {
        // The size comes from the structure's own first octet: 3 means 4 octets in all, and that
        // many must be readable. The largest value, 255, gives 256 and is refused for lack of
        // room.
        const std::size_t size = std::size_t{structure[0]} + 1;
        if (position_ + size > kRoom) {
            Log()->AppSetting_WriteVroLog(logcat::kProcedures, kvlog::kError,
                                          "ConfigAdvPacket() - the AD structure of %d octets does not fit in the %d "
                                          "octets left; it is refused.",
                                          static_cast<int>(size), static_cast<int>(kRoom - position_));
            return false;
        }
        std::memcpy(octets_ + position_, structure, size);
        position_ += size;
        return true;
    }
    // The index of the next free octet, counted from the start of the record and so including the
    // octets before the first structure.
    std::size_t position() const { return position_; }

private:
    uint8_t* octets_;
    std::size_t position_ = gattproc::kAdvFirstStructure;
};

}  // namespace

// Structures are added in a fixed order: UUIDs, name, target address, appearance, raw structure.
// Earlier ones take the room first, and one that does not fit is dropped whole while the rest are
// still tried. A null or empty input adds nothing. The caller gets no sign of a dropped structure
// except the log line.
AdvertisingDataRecord GattTestHelper::ConfigAdvPacket(const std::vector<AttUuid>* uuids, const char* completeName,
                                                      const char* shortName, const uint8_t* targetAddress,
                                                      const std::vector<uint16_t>* appearance, const uint8_t* rawAd) {
    Log()->AppSetting_WriteVroLog(logcat::kProcedures, kvlog::kEntry, "ConfigAdvPacket()");
    AdvertisingDataRecord record;
    AdWriter writer(record);

    if (uuids != nullptr && !uuids->empty()) {
        // The first UUID's type decides for the whole list.
        const bool short16 = uuids->front().format == kUuid16Format;
        // In an otherwise empty record 13 short UUIDs fit (2 + 26 = 28 octets) but only one of 128
        // bits (2 + 16 = 18; two would need 34). A longer list is left out, not shortened.
        const std::size_t each = short16 ? 2 : kUuid128Octets;
        const uint8_t type = short16 ? (uuids->size() == 1 ? kUuid16One : kUuid16More)
                                     : (uuids->size() == 1 ? kUuid128One : kUuid128More);
        if (uint8_t* data = writer.Begin(type, each * uuids->size(), "the service UUID list")) {
            for (const AttUuid& uuid : *uuids) {
                if (short16) {
                    // Low octet first, as advertising data require: 0x180D is written as 0D 18.
                    data[0] = static_cast<uint8_t>(uuid.gatt_uuid16.uuid16);
                    data[1] = static_cast<uint8_t>(uuid.gatt_uuid16.uuid16 >> 8);
                } else {
                    // Copied in the order in which it is stored, with no reversal.
                    std::memcpy(data, uuid.gatt_uuid128.uuid128, kUuid128Octets);
                }
                data += each;
            }
        }
    }

    // The short name wins when both are given, and the structure's type follows the same choice.
    const char* name = shortName != nullptr ? shortName : completeName;
    if (name != nullptr) {
        // The count stops at one more than the longest name, which is already too much for Begin,
        // so an overlong text is refused without being read to its end. "Heart Rate" has 10
        // characters: with the suffix and the two leading octets it takes 17. At most 21
        // characters fit, and only when no UUID list precedes them.
        const std::size_t nameLength = strnlen(name, kLongestName + 1);
        // The name, then '-' and the hexadecimal digits of own-address octets 0 and 1.
        if (uint8_t* data = writer.Begin(shortName != nullptr ? kShortenedName : kCompleteName,
                                         nameLength + kNameSuffixOctets, "the local name")) {
            std::memcpy(data, name, nameLength);
            data[nameLength] = '-';
            const std::string digits = BytesToHexString(2, m_Context->GetOwnAddress(), false);
            // Four characters are copied without a length check, so the conversion must yield two
            // digits for each of the two octets. No terminating zero is written.
            std::memcpy(data + nameLength + 1, digits.data(), kNameSuffixOctets - 1);
        }
    }

    if (targetAddress != nullptr) {
        // Whether the target counts as random or public comes from the context's peer setting, not
        // from the address passed in.
        if (uint8_t* data = writer.Begin(m_Context->GetPeerAddrRandom() ? kRandomTarget : kPublicTarget,
                                         BasicPixitContext::kAddressLength, "the target address")) {
            std::memcpy(data, targetAddress, BasicPixitContext::kAddressLength);
        }
    }

    if (appearance != nullptr && !appearance->empty()) {
        // All values share one structure, two octets each, low octet first.
        if (uint8_t* data = writer.Begin(kAppearance, 2 * appearance->size(), "the appearance")) {
            for (uint16_t value : *appearance) {
                *data++ = static_cast<uint8_t>(value);
                *data++ = static_cast<uint8_t>(value >> 8);
            }
        }
    }

    // Added last, so it gets only the room the others left. A refusal is logged and does not
    // affect the structures already written.
    if (rawAd != nullptr) writer.Raw(rawAd);

    // The stored length counts from octet 0 of the record. With no structure added it is the index
    // of the first structure, not 0.
    record.octets[gattproc::kAdvRecordLengthOffset] = static_cast<uint8_t>(writer.position());
    Log()->AppSetting_WriteVroLog(logcat::kProcedures, kvlog::kExit, "ConfigAdvPacket()");
    return record;
}
