// Fuzz entry for DeviceInfo.txt: any file text through the GATT helper's
// reader (LoadDeviceInfo), then the file rewritten with the switch it gave
// and read again. Built with libFuzzer under clang (FUZZ=ON); other builds
// replay the seed corpus in gattproc_device_info_fuzz_replay.
//
// Input: octet 0 the switch before the read (its low bit), the rest (at most
// 64 KiB) the file's text, written into a temporary state folder.
//
// Checked: no sanitizer report; the switch is what the file says: a first
// word (of at most 1023 characters) holding "ServiceChangedIndication" sets
// it to whether the next number is 1, anything else leaves it; a file
// rewritten with the switch gives the same switch from either start value.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "events/device_info_file.h"
#include "events/state_files.h"
#include "gattproc/gatt_test_helper.h"
#include "platform/common/common_test.h"
#include "platform/os/tests/temp_dir.h"

namespace {

constexpr std::size_t kMostText = 64 * 1024;

GattTestHelper* Helper() {
    static GattTestHelper* helper = [] {
        common::test::Reset();
        common::test::SetCapture(false);
        events::test::SetStateFolder(os::testing::ProcessTempFolder("kv-fuzz-device-info-") + "/");
        return GattTestHelper::GetInstance("fuzz-device-info");
    }();
    return helper;
}

bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// What the file sets the switch to, from the value it had.
bool Expected(const std::string& text, bool before) {
    std::size_t at = 0;
    while (at < text.size() && IsSpace(text[at])) ++at;
    const std::size_t begin = at;
    while (at < text.size() && !IsSpace(text[at]) && at - begin < 1023) ++at;
    if (at == begin) return before;
    // The word as a C text: it ends at its first zero.
    const std::string word = std::string(text.data() + begin, at - begin).c_str();
    if (word.find(events::kServiceChangedWord) == std::string::npos) return before;
    while (at < text.size() && IsSpace(text[at])) ++at;
    std::string digits;
    while (at < text.size() && digits.size() < 31 && std::strchr("-+0123456789", text[at]) != nullptr &&
           text[at] != '\0') {
        digits += text[at++];
    }
    return std::strtol(digits.c_str(), nullptr, 10) == 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    GattTestHelper* helper = Helper();
    const bool before = size > 0 && (data[0] & 1) != 0;
    const std::string text = size > 0 ? std::string(reinterpret_cast<const char*>(data) + 1,
                                                    std::min(size - 1, kMostText))
                                      : std::string();
    const std::string path = events::StateFilePath(events::kDeviceInfoFileName);
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out) return 0;  // no room for the input: nothing to check
    }
    helper->SetServiceChangedIndication(before);
    helper->LoadDeviceInfo();
    const bool read = helper->GetServiceChangedIndication();
    if (read != Expected(text, before)) std::abort();

    if (!events::WriteDeviceInfoFile(path, read)) return 0;  // the old file stays (a full disk, say)
    for (const bool start : {false, true}) {
        helper->SetServiceChangedIndication(start);
        helper->LoadDeviceInfo();
        if (helper->GetServiceChangedIndication() != read) std::abort();
    }
    return 0;
}
