// Serial ports by their DOS names ("COM1" ... "COM255"), and QueryDosDevice.
//
// The COM port map ties each name to a serial device path. It comes from a
// setting: the text "COM7=/dev/ttyUSB0;COM8=/dev/pts/3" (entries separated
// by ';'; the entry "scan" adds the default scan), given by SetComPortMap or
// by the KV_COM_PORTS environment variable; without either, the default scan
// maps /dev/ttyS<k> to COM<k+1>, /dev/ttyUSB<k> to COM<k+33> and
// /dev/ttyACM<k> to COM<k+65> (k < 32). Explicit entries win over scanned
// ones. A mapped path must be absolute, under /dev/, free of "." and ".."
// components and at most kMaxDevicePath long; other entries are ignored.
// Enumeration lists only the ports whose path exists as a character device.
// Nothing here opens, reads or loads a mapped path: it is only looked at
// (stat), and only the serial driver opens a port, by its resolved path.
//
// THREAD-SAFETY: all functions may be called from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ui {

inline constexpr uint32_t kErrorInsufficientBuffer = 122;
inline constexpr int kMaxComPort = 255;
inline constexpr std::size_t kMaxDevicePath = 255;

struct ComPort {
    int number = 0;
    std::string name;  // "COM<number>"
    std::string path;
};

// Replaces the map's setting; nullopt goes back to KV_COM_PORTS / the scan.
void SetComPortMap(std::optional<std::string> spec);

// The ports that exist, by ascending number.
std::vector<ComPort> ListComPorts();
// The path of a port that exists ("" otherwise). Names compare ignoring case.
std::string ComPortPath(const std::string& name);

// QueryDosDevice: with a null name, every port name that exists as a list of
// zero-terminated names ended by one more zero; with a name, its path the
// same way. Returns the characters stored, or 0 with os::GetLastError() set
// (kErrorInsufficientBuffer, os::kErrorFileNotFound, os::kErrorInvalidParameter).
uint32_t QueryDosDevice(const char* deviceName, char* buffer, uint32_t size);

}  // namespace ui
