// The device map as the platform layer reads it, with this provider behind
// it: mapped names become devices, and every ignored entry is named once.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "platform/os/device_io.h"
#include "platform/os/handle.h"

// Checks which kind strings the provider accepts, and what is printed when a device map mixes good
// and bad entries. The map comes from an environment variable, so the second test sets it before
// its first CreateFile and removes it at the end. Standard error is captured around the opens, and
// the text is split into lines for comparison.
extern "C" bool KvDeviceKindKnown(const char* spec);

namespace {

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(DeviceMap, KindsTheProviderMakes) {
    for (const char* kind : {"sim", "sim-loopback", "sim-nearby"}) EXPECT_TRUE(KvDeviceKindKnown(kind)) << kind;
    // The match is exact: case, an extra letter and a trailing space all count.
    for (const char* kind : {"", "SIM", "simm", "sim "}) EXPECT_FALSE(KvDeviceKindKnown(kind)) << kind;
    EXPECT_FALSE(KvDeviceKindKnown(nullptr));
}

TEST(DeviceMap, EachIgnoredEntryGivesOneWarningLine) {
    ::setenv(os::kDeviceMapVariable,
             "CSR40=sim;CRS41=sim;CSR40=sim-nearby;CSR42=simm;junk;;BTWUSB-43=sim-loopback;=sim;CSR44=;CSR45=\x1b[2J;", 1);
    testing::internal::CaptureStderr();
    os::Handle first = os::CreateFile("\\\\.\\CSR40", os::io::kGenericRead | os::io::kGenericWrite, 0,
                                      os::io::kOpenExisting, os::io::kFileFlagOverlapped);
    os::Handle second = os::CreateFile("\\\\.\\BTWUSB-43", os::io::kGenericRead | os::io::kGenericWrite, 0,
                                       os::io::kOpenExisting, 0);
    // The name is well formed but its kind was refused, so there is no device to open.
    os::Handle unknown = os::CreateFile("\\\\.\\CSR42", os::io::kGenericRead, 0, os::io::kOpenExisting, 0);
    const std::string warnings = testing::internal::GetCapturedStderr();
    EXPECT_NE(first, nullptr);
    EXPECT_NE(second, nullptr);
    EXPECT_EQ(unknown, nullptr);
    // The whole list is compared, so order counts and a warning repeated by a later open would
    // fail. The empty entries at ";;" and after the last ";" give no line, and the escape octet
    // must appear as the text \x1B.
    EXPECT_EQ(Lines(warnings),
              (std::vector<std::string>{
                  "warning: device map entry \"CRS41=sim\" ignored: \"CRS41\" is not a device name (CSR<n> or BTWUSB-<n>)",
                  "warning: device map entry \"CSR40=sim-nearby\" ignored: \"CSR40\" is mapped already",
                  "warning: device map entry \"CSR42=simm\" ignored: unknown device kind \"simm\"",
                  "warning: device map entry \"junk\" ignored: not in the form NAME=kind",
                  "warning: device map entry \"=sim\" ignored: not in the form NAME=kind",
                  "warning: device map entry \"CSR44=\" ignored: not in the form NAME=kind",
                  "warning: device map entry \"CSR45=\\x1B[2J\" ignored: unknown device kind \"\\x1B[2J\"",
              }));
    for (os::Handle handle : {first, second}) {
        // A failed open is reported above by EXPECT, which goes on, so null can get here.
        if (handle != nullptr) os::CloseHandle(handle);
    }
    ::unsetenv(os::kDeviceMapVariable);
}

}  // namespace
