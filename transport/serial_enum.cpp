/*
 * Turns device names into a sorted list of port numbers that callers read by index. The default
 * constructor gets the names from QueryDosDevice, the other one from its caller; both hand them to
 * Add, which filters, converts and sorts. No other member changes the list, so an index keeps its
 * meaning.
 */
#include "transport/serial_enum.h"

#include <algorithm>
#include <cstring>

#include "platform/common/common_exceptions.h"
#include "platform/ui/serial_ports.h"

namespace {

constexpr const char* kThrowFile = "SerialEnum";
constexpr int kThrowLine = 62;
constexpr unsigned kMaxPortNumber = 0xFFFFFFFFu;

// Leading decimal digits; none gives 0; a value too large saturates.
unsigned DecimalConversion(const std::string& text) {
    unsigned long long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') break;
        // The cap is applied at each digit, so value * 10 stays far below the 64-bit limit however
        // long the text is.
        value = std::min<unsigned long long>(value * 10 + static_cast<unsigned>(c - '0'), kMaxPortNumber);
    }
    return static_cast<unsigned>(value);
}

}  // namespace

CSerialEnum::CSerialEnum() {
    std::vector<char> buffer(kDeviceListSize, '\0');
    uint32_t stored = ui::QueryDosDevice(nullptr, buffer.data(), kDeviceListSize);
    std::vector<std::string> names;
    // The names stand one after another, each ended by a NUL, and an empty name ends the list;
    // strnlen keeps the scan within the stored characters.
    for (uint32_t at = 0; at < stored && buffer[at] != '\0';) {
        std::size_t length = strnlen(buffer.data() + at, stored - at);
        names.emplace_back(buffer.data() + at, length);
        at += static_cast<uint32_t>(length) + 1;
    }
    Add(names);
}

CSerialEnum::CSerialEnum(const std::vector<std::string>& deviceNames) { Add(deviceNames); }

CSerialEnum::~CSerialEnum() = default;

void CSerialEnum::Add(const std::vector<std::string>& deviceNames) {
    for (const std::string& name : deviceNames) {
        if (name.size() > 3 && name.compare(0, 3, "COM") == 0) ports_.push_back(DecimalConversion(name.substr(3)));
    }
    std::stable_sort(ports_.begin(), ports_.end());
}

int CSerialEnum::GetCount() const { return static_cast<int>(ports_.size()); }

unsigned CSerialEnum::GetPortNumber(int index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= ports_.size()) {
        throw CBadArgumentException(kThrowFile, kThrowLine);
    }
    return ports_[static_cast<std::size_t>(index)];
}
