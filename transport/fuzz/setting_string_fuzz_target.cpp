// Fuzz entry for transport setting strings: the check a store runs before it
// keeps a text, the split into prefix and fields, the readers and builders
// of the serial, socket and user-defined forms, the kind look-up and the
// store itself. Built with libFuzzer under clang (FUZZ=ON); other builds
// replay the seed corpus in transport_setting_string_fuzz_replay.
//
// Input: the setting text. Checked: a refused text has a reason and is not
// stored; an accepted one is stored and read back unchanged; an accepted
// socket or user-defined setting prints back to the same text from what was
// read of it, and so does a serial one whose field texts are the table's; a
// serial setting built from what was read reads back the same and passes the
// check. The log excerpt stays bounded and printable.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/common/common_test.h"
#include "transport/setting_kinds.h"
#include "transport/setting_string.h"
#include "transport/transport_setting.h"

namespace {

using namespace transport;

bool Printable(const std::string& text) {
    for (unsigned char c : text) {
        if (c < 0x20 || c > 0x7E) return false;
    }
    return true;
}

// True when every serial field of the setting is a text of its table, so the
// setting is written the way BuildSerialSetting writes it.
bool TableTexts(const std::string& setting, const SerialParameters& p) {
    const std::string flow = FieldAfter(setting, 6);
    return BaudRateText(p.baudRate) == FieldAfter(setting, 2) && DataBitsText(p.dataBitsFlag) == FieldAfter(setting, 3) &&
           StopBitsText(p.stopBitsCode) == FieldAfter(setting, 4) && ParityText(p.parityCode) == FieldAfter(setting, 5) &&
           (flow == "HARDWARE" || flow == "XON/XOFF" || flow == "NONE");
}

void CheckSerial(const std::string& setting, const std::string& prefix) {
    const SerialSetting read = ReadSerialSetting(setting);
    const auto built = BuildSerialSetting(prefix, read.port, read.parameters);
    if (!built) std::abort();  // what was read always has texts
    const SerialSetting again = ReadSerialSetting(*built);
    if (again.port != read.port || !(again.parameters == read.parameters)) std::abort();
    if (CheckSetting(*built)) std::abort();
    if (TableTexts(setting, read.parameters) && *built != setting) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        // The store's refusal lines are formatted but neither kept nor written.
        common::test::SetLogFolder(std::string());
        common::test::SetCapture(false);
        return true;
    }();
    (void)quiet;
    const std::string setting(reinterpret_cast<const char*>(data), size);

    const std::string excerpt = LogExcerpt(setting);
    if (excerpt.size() > 64 * 4 + 3 || !Printable(excerpt)) std::abort();
    const SettingParts parts = SplitSetting(setting);
    if (!parts.prefix.empty() && parts.prefix.size() + 1 + parts.remainder.size() != setting.size()) std::abort();
    for (int n = 0; n < 4; ++n) {
        if (FieldAfter(setting, n).size() > setting.size()) std::abort();
    }
    (void)SettingFields(setting);
    (void)FindSettingKind(setting);
    (void)IsSocketSetting(setting);

    const auto why = CheckSetting(setting);
    if (why && why->empty()) std::abort();
    TransportSetting* store = TransportSetting::GetInstance("fuzz");
    const bool stored = store->SetTransportSetting("FUZZ", setting);
    if (stored == why.has_value()) std::abort();
    if (why) return 0;
    if (store->GetTransportSetting("FUZZ", "TS") != setting) std::abort();

    const std::string& prefix = parts.prefix;
    if (prefix == kPrefixUart || prefix == kPrefixModem) {
        CheckSerial(setting, prefix);
    } else if (prefix == kPrefixSocket || prefix == kPrefixRawSocket) {
        const SocketSetting socket = ReadSocketSetting(setting);
        if (BuildSocketSetting(prefix, socket.address, socket.port) != setting) std::abort();
    } else if (prefix == kPrefixUserDefined) {
        const UserDefinedSetting user = ReadUserDefinedSetting(setting);
        if (BuildUserDefinedSetting(user.name, user.libraryPath) != setting) std::abort();
    }
    return 0;
}
