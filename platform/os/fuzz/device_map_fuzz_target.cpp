// Fuzz entry for the device map ("CSR0=sim;BTWUSB-0=sim-loopback", the
// KV_DEVICE_MAP variable): the warnings about ignored entries and the
// look-up that makes a mapped name's device through the provider module.
// Built with libFuzzer under clang (FUZZ=ON); other builds replay the seed
// corpus in os_device_map_fuzz_replay. Ignored entries print their warning
// lines on standard error.
//
// Input: the map's text (a zero octet ends it, as it would end the variable;
// at most 64 KiB of it is taken).
//
// Checked: a name outside the device name grammar has no device; a device
// name has one exactly when its first entry in the map names a kind the
// provider makes (when the provider module is there). Devices made are
// unregistered again, so every input starts from an empty registry.
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/os/device_io.h"
#include "platform/os/library.h"

namespace {

using KindKnownFn = bool (*)(const char*);

KindKnownFn KindKnown() {
    static const KindKnownFn known = [] {
        os::Module provider = os::LoadLibrary(os::kDeviceProviderModule);
        return provider == nullptr ? nullptr : os::GetProc<KindKnownFn>(provider, os::kDeviceKindKnownExport);
    }();
    return known;
}

// The kind of the name's first entry; false when no entry maps it.
bool FirstKind(const std::string& text, const std::string& name, std::string* kind) {
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(';', start);
        if (end == std::string::npos) end = text.size();
        const std::string entry = text.substr(start, end - start);
        start = end + 1;
        const size_t eq = entry.find('=');
        if (eq != std::string::npos && entry.compare(0, eq, name) == 0 && eq == name.size()) {
            *kind = entry.substr(eq + 1);
            return true;
        }
    }
    return false;
}

// The variable's text lives in one buffer of this program, handed to the
// environment once: setenv would keep every text it replaced.
constexpr size_t kMostMap = 64 * 1024;

void SetMap(const std::string& map) {
    static char* entry = [] {
        static std::string name = std::string(os::kDeviceMapVariable) + "=";
        char* made = new char[name.size() + kMostMap + 1];
        std::memcpy(made, name.c_str(), name.size() + 1);
        ::putenv(made);
        return made;
    }();
    const size_t at = std::strlen(os::kDeviceMapVariable) + 1;
    std::memcpy(entry + at, map.c_str(), map.size() + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string map = text.substr(0, std::min(text.find('\0'), kMostMap));
    SetMap(map);
    const KindKnownFn known = KindKnown();

    // The names of the first entries, and two names the map may not hold.
    std::vector<std::string> names = {"CSR0", "BTWUSB-0"};
    size_t start = 0;
    while (start < map.size() && names.size() < 6) {
        size_t end = map.find(';', start);
        if (end == std::string::npos) end = map.size();
        const std::string entry = map.substr(start, end - start);
        names.push_back(entry.substr(0, entry.find('=')));
        start = end + 1;
    }
    for (const std::string& name : names) {
        std::shared_ptr<os::DeviceNode> node = os::FindDevice(name);
        if (node != nullptr && !os::IsDeviceName(name)) std::abort();
        std::string kind;
        if (known != nullptr && os::IsDeviceName(name)) {
            const bool expected = FirstKind(map, name, &kind) && !kind.empty() && known(kind.c_str());
            if ((node != nullptr) != expected) std::abort();
        }
        if (node != nullptr) os::UnregisterDevice(name);
    }
    SetMap({});
    return 0;
}
