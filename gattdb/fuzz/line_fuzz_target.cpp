// Fuzz entry for the database text parsing: the title check, the line and
// handle scan, the field split, the UUID forms and every value parser, then
// the group build and the lookups over what loaded. Built with libFuzzer
// under clang (FUZZ=ON); under g++ the test LineFuzzReplay runs the same
// entry over the seed corpus.
//
// Input: octet 0 bit 0 set puts the title in front of the rest, so most
// inputs reach the lines; the rest is the text as a file would hold it. The
// text is copied into a buffer of exactly its length, so AddressSanitizer
// sees any read past it.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "gattdb/cdb_helper.h"
#include "gattdb/db_format.h"
#include "gattdb/uuid_registry.h"
#include "platform/common/common_test.h"
#include "runtime/db_interface.h"

namespace {
constexpr const char* kFuzzSuite = "gattdb-fuzz";

void DrainPosts() {
    db_event* event = nullptr;
    while (CdbInterface::GetInstance(kFuzzSuite)->Read(&event)) ReleaseDbEvent(event);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        // Lines are formatted but neither kept nor written.
        common::test::SetLogFolder(std::string());
        common::test::SetCapture(false);
        return true;
    }();
    (void)quiet;
    if (size < 1) return 0;
    std::string text;
    if (data[0] & 1) text.assign(gattdb::kTitle);
    text.append(reinterpret_cast<const char*>(data + 1), size - 1);
    std::unique_ptr<char[]> exact(new char[text.size() == 0 ? 1 : text.size()]);
    std::memcpy(exact.get(), text.data(), text.size());

    UuidRegistry registry;
    auto helper = CdbHelper::CreateEmpty(kFuzzSuite, &registry);
    helper->LoadText("fuzz", std::string_view(exact.get(), text.size()));
    helper->RebuildServiceGroups();
    for (std::size_t i = 0; i < helper->RecordCount(); ++i) {
        const DbLine* record = helper->RecordAt(i);
        if (record->i_size != 0 && record->p_value == nullptr) std::abort();
        if (record->p_value != nullptr && record->p_value[record->i_size] != 0) std::abort();
        const DbLine* found = helper->GetAttributeByHandle(record->i_handle);
        if (found != nullptr && found->i_handle != record->i_handle) std::abort();
        helper->FindCharactersiticLine(static_cast<int>(i) + 1);
    }
    uint8_t uuid[16] = {};
    int uuidSize = 0;
    helper->GetUUIDByHandle(helper->GetEndHandle(), &uuidSize, uuid);
    helper->GetHandleByUuid16(1, 0xFFFF, 0x2902);
    DrainPosts();
    return 0;
}
