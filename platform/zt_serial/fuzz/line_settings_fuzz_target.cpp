// Fuzz entry for zt_serial's line settings: the remainder of an "ETPL_"
// setting ("COM7_115200_8_1_NONE_HARDWARE_"), as a user or a project file
// gives it. Built with libFuzzer under clang (FUZZ=ON); other builds replay
// the seed corpus in zt_serial_line_settings_fuzz_replay.
//
// Input: the remainder's text. Checked: a refused text has a reason; an
// accepted one holds a COM name of 1 to 255, a baud rate with a line speed
// and field values inside their tables, and its settings written back as
// text read back to the same settings; the termios record is filled.
#include <termios.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/zt_serial/serial_setting.h"

namespace {

using zt_serial::FlowControl;
using zt_serial::LineSettings;
using zt_serial::Parity;

std::string Text(const LineSettings& s) {
    static const char* const kParities[] = {"NONE", "ODD", "EVEN", "MARK", "SPACE"};
    static const char* const kFlows[] = {"HARDWARE", "XON/XOFF", "NONE"};
    return s.port + "_" + std::to_string(s.baudRate) + "_" + std::to_string(s.dataBits) + "_" +
           (s.stopBits == 2 ? "20" : "1") + "_" + kParities[static_cast<int>(s.parity)] + "_" +
           kFlows[static_cast<int>(s.flow)] + "_";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string remainder(reinterpret_cast<const char*>(data), size);
    std::string why;
    const auto settings = zt_serial::ParseLineSettings(remainder, &why);
    if (!settings) {
        if (why.empty()) std::abort();
        return 0;
    }
    const LineSettings& s = *settings;
    const int number = s.port.size() >= 4 ? std::atoi(s.port.c_str() + 3) : 0;
    if (s.port.compare(0, 3, "COM") != 0 || number < 1 || number > 255) std::abort();
    if (zt_serial::SpeedOf(s.baudRate) == 0 || s.dataBits < 5 || s.dataBits > 8) std::abort();
    if (s.stopBits != 1 && s.stopBits != 2) std::abort();
    if (static_cast<int>(s.parity) < 0 || static_cast<int>(s.parity) > static_cast<int>(Parity::kSpace)) std::abort();
    if (static_cast<int>(s.flow) < 0 || static_cast<int>(s.flow) > static_cast<int>(FlowControl::kNone)) std::abort();
    std::string again;
    const auto reread = zt_serial::ParseLineSettings(Text(s), &again);
    if (!reread || !(*reread == s)) std::abort();
    termios attributes{};
    zt_serial::ApplyLineSettings(s, attributes);
    return 0;
}
