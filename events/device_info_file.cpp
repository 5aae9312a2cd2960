/*
 * Formats the Service Changed switch as one line of text and replaces the whole file with it,
 * passing on that call's result.
 */
#include "events/device_info_file.h"

#include "platform/common/format_std_string.h"
#include "platform/os/replacing_file.h"

namespace events {

std::string DeviceInfoLine(bool enabled) {
    return formatStdString(enabled ? "%s 1\n" : "%s 0\n", kServiceChangedWord);
}

bool WriteDeviceInfoFile(const std::string& path, bool enabled) {
    return os::ReplaceFileContent(path, DeviceInfoLine(enabled), 0666);
}

}  // namespace events
