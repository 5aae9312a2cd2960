/*
 * Resolves COM names to serial device paths and lists the ports present, also in the packed form
 * of QueryDosDevice. A lookup builds the number-to-path map afresh from the stored setting, the
 * environment or the default scan, then keeps only paths that are character devices. Nothing but
 * the setting is held between calls, so a device plugged in later is found by the next call. The
 * mutex covers copying and replacing the setting; parsing and stat run outside it.
 */
#include "platform/ui/serial_ports.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/os/handle.h"

namespace ui {
namespace {

struct MapState {
    std::mutex mutex;
    std::optional<std::string> spec;
};

MapState& State() {
    // Allocated once and never freed, so the mutex stays usable for code that runs during static
    // destruction.
    static MapState* state = new MapState;
    return *state;
}

// "COM<1..255>" ignoring case; 0 otherwise.
int PortNumber(const std::string& name) {
    if (name.size() < 4 || name.size() > 6) return 0;
    for (int i = 0; i < 3; ++i) {
        // Clearing bit 0x20 folds lower case to upper: 'c' (0x63) becomes 'C' (0x43).
        if ((name[i] & ~0x20) != "COM"[i]) return 0;
    }
    int number = 0;
    for (std::size_t i = 3; i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9') return 0;
        number = number * 10 + (name[i] - '0');
    }
    // A leading zero is refused so that a port has one spelling: "COM7" gives 7, "COM07" gives 0.
    // "COM256" passes the length check and fails here.
    if (name[3] == '0' || number < 1 || number > kMaxComPort) return 0;
    return number;
}

bool AcceptablePath(const std::string& path) {
    if (path.size() > kMaxDevicePath || path.rfind("/dev/", 0) != 0) return false;
    // Starts after the leading slash. The loop also runs when start equals the size, so a trailing
    // slash yields an empty last part and "/dev/" is refused.
    std::size_t start = 1;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        std::string part = path.substr(start, end - start);
        if (part.empty() || part == "." || part == "..") return false;
        start = end + 1;
    }
    for (char c : path) {
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return false;
    }
    return true;
}

bool IsCharacterDevice(const std::string& path) {
    struct stat info {};
    // stat follows symbolic links, so a link to a serial device counts, while a dangling link does
    // not.
    return ::stat(path.c_str(), &info) == 0 && S_ISCHR(info.st_mode);
}

void AddScan(std::map<int, std::string>& ports) {
    struct Family {
        const char* stem;
        int first;
    };
    // Each family gets 32 numbers, so the ranges 1-32, 33-64 and 65-96 cannot collide; raising the
    // count of 32 would make them overlap.
    static constexpr Family kFamilies[] = {{"/dev/ttyS", 1}, {"/dev/ttyUSB", 33}, {"/dev/ttyACM", 65}};
    for (const Family& family : kFamilies) {
        for (int k = 0; k < 32; ++k) {
            ports.emplace(family.first + k, family.stem + std::to_string(k));
        }
    }
}

// Number -> path, before the existence check.
std::map<int, std::string> MappedPorts() {
    std::optional<std::string> spec;
    {
        std::lock_guard lock(State().mutex);
        spec = State().spec;
    }
    if (!spec) {
        if (const char* env = std::getenv("KV_COM_PORTS")) spec = std::string(env);
    }
    std::map<int, std::string> ports;
    if (!spec) {
        AddScan(ports);
        return ports;
    }
    bool scan = false;
    std::size_t start = 0;
    while (start <= spec->size()) {
        std::size_t end = spec->find(';', start);
        if (end == std::string::npos) end = spec->size();
        std::string entry = spec->substr(start, end - start);
        start = end + 1;
        if (entry == "scan") {
            scan = true;
            continue;
        }
        std::size_t equals = entry.find('=');
        if (equals == std::string::npos) continue;
        int number = PortNumber(entry.substr(0, equals));
        std::string path = entry.substr(equals + 1);
        // A later entry for the same number replaces an earlier one, unlike the scan, which only
        // fills gaps.
        if (number != 0 && AcceptablePath(path)) ports[number] = path;
    }
    if (scan) AddScan(ports);  // emplace keeps the explicit entries
    return ports;
}

// Returns the count including the closing zero: "COM1" and "COM3" make a list of 10 bytes and
// return 11. An empty list still stores one zero and returns 1.
uint32_t Store(const std::string& list, char* buffer, uint32_t size) {
    // list holds the zero-terminated names; one more zero ends it.
    uint32_t needed = static_cast<uint32_t>(list.size()) + 1;
    if (buffer == nullptr || size < needed) {
        os::SetLastError(kErrorInsufficientBuffer);
        return 0;
    }
    std::memcpy(buffer, list.data(), list.size());
    buffer[list.size()] = '\0';
    return needed;
}

}  // namespace

void SetComPortMap(std::optional<std::string> spec) {
    std::lock_guard lock(State().mutex);
    State().spec = std::move(spec);
}

std::vector<ComPort> ListComPorts() {
    std::vector<ComPort> out;
    for (const auto& [number, path] : MappedPorts()) {
        if (IsCharacterDevice(path)) out.push_back({number, "COM" + std::to_string(number), path});
    }
    return out;
}

std::string ComPortPath(const std::string& name) {
    int number = PortNumber(name);
    if (number == 0) return {};
    std::map<int, std::string> ports = MappedPorts();
    auto it = ports.find(number);
    if (it == ports.end() || !IsCharacterDevice(it->second)) return {};
    return it->second;
}

uint32_t QueryDosDevice(const char* deviceName, char* buffer, uint32_t size) {
    std::string list;
    if (deviceName == nullptr) {
        for (const ComPort& port : ListComPorts()) {
            list += port.name;
            list += '\0';
        }
        return Store(list, buffer, size);
    }
    if (std::strlen(deviceName) > kMaxDevicePath) {
        os::SetLastError(os::kErrorInvalidParameter);
        return 0;
    }
    std::string path = ComPortPath(deviceName);
    if (path.empty()) {
        os::SetLastError(os::kErrorFileNotFound);
        return 0;
    }
    list = path;
    list += '\0';
    return Store(list, buffer, size);
}

}  // namespace ui
