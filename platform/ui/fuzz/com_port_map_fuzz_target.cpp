// Fuzz entry for the COM port map: the setting text ("COM7=/dev/ttyUSB0;
// scan") as a user or the environment gives it, then the listing, the
// look-up by name and QueryDosDevice over what it maps. Built with libFuzzer
// under clang (FUZZ=ON); other builds replay the seed corpus in
// ui_com_port_map_fuzz_replay.
//
// Input: octet 0 is the size of the QueryDosDevice buffers; the rest is the
// map's text. Paths are only looked at (stat), never opened.
//
// Checked: the listed ports ascend, are numbered 1 to 255 and named
// "COM<n>", their paths are absolute under /dev/, at most 255 octets, free of
// empty, "." and ".." components and of blanks and control octets; the
// look-up by name (in either case) gives the listed path; QueryDosDevice
// fills no more than its buffer and gives the names, each ended by a zero,
// and one zero more, or the path the same way, whenever the buffer has room.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/serial_ports.h"

namespace {

bool AcceptedPath(const std::string& path) {
    if (path.size() > ui::kMaxDevicePath || path.compare(0, 5, "/dev/") != 0) return false;
    size_t start = 1;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const std::string part = path.substr(start, end - start);
        if (part.empty() || part == "." || part == "..") return false;
        start = end + 1;
    }
    for (unsigned char c : path) {
        if (c <= 0x20 || c == 0x7F) return false;
    }
    return true;
}

// QueryDosDevice into a buffer of exactly size octets; the stored text, or
// nullopt-like empty with *stored 0.
std::string Query(const char* name, uint32_t size, uint32_t* stored) {
    std::unique_ptr<char[]> buffer(new char[size == 0 ? 1 : size]);
    *stored = ui::QueryDosDevice(name, size == 0 ? nullptr : buffer.get(), size);
    if (*stored > size) std::abort();
    return std::string(buffer.get(), *stored);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint32_t bufferSize = data[0];
    ui::SetComPortMap(std::string(reinterpret_cast<const char*>(data + 1), size - 1));

    const std::vector<ui::ComPort> ports = ui::ListComPorts();
    std::string names;
    int last = 0;
    for (const ui::ComPort& port : ports) {
        if (port.number <= last || port.number > ui::kMaxComPort) std::abort();
        last = port.number;
        if (port.name != "COM" + std::to_string(port.number) || !AcceptedPath(port.path)) std::abort();
        if (ui::ComPortPath(port.name) != port.path || ui::ComPortPath("com" + port.name.substr(3)) != port.path) {
            std::abort();
        }
        names += port.name;
        names += '\0';
        uint32_t stored = 0;
        const std::string path = Query(port.name.c_str(), bufferSize, &stored);
        if (stored != 0 && path != port.path + std::string(2, '\0')) std::abort();
        if (stored == 0 && port.path.size() + 2 <= bufferSize) std::abort();
    }
    uint32_t stored = 0;
    const std::string list = Query(nullptr, bufferSize, &stored);
    if (stored != 0 && list != names + std::string(1, '\0')) std::abort();
    if (stored == 0 && names.size() + 1 <= bufferSize) std::abort();

    // A name taken from the map text itself, as a caller would pass it on.
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::string first = text.substr(0, text.find('='));
    const std::string path = ui::ComPortPath(first);
    if (!path.empty() && !AcceptedPath(path)) std::abort();
    (void)Query(first.c_str(), bufferSize, &stored);
    ui::SetComPortMap(std::nullopt);
    return 0;
}
