// Fuzz entry for the database spreadsheets: any document through the
// SpreadsheetML converter, small form or large form, into a temporary
// folder, and a written database file through the loader.
// Built with libFuzzer under clang (FUZZ=ON); other builds replay the seed
// corpus in gattdb_spreadsheet_fuzz_replay.
//
// Input: octet 0 the form (low bit: 1 large) and, for the large form, the
// database number (bits 1-2); octets 1-2 the small form's start handle
// (little-endian; 0xFFFF and above reach past the last handle); the rest (at
// most 1 MiB) the document.
//
// Checked: no sanitizer report; no output file unless the conversion says
// it succeeded (and none of its temporary files left either way); a written
// file starts with the database title and loads without a report.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "gattdb/cdb_helper.h"
#include "gattdb/db_format.h"
#include "gattdb/uuid_registry.h"
#include "gattdb/xml_database_converter.h"
#include "platform/common/common_test.h"
#include "platform/os/tests/temp_dir.h"
#include "runtime/db_interface.h"
#include "stack/event_records.h"

namespace {

constexpr std::size_t kMostDocument = 1024 * 1024;
constexpr const char* kSuite = "fuzz-spreadsheet";

const std::string& TheFolder() {
    static const std::string& folder = []() -> const std::string& {
        common::test::Reset();
        common::test::SetCapture(false);
        return os::testing::ProcessTempFolder("kv-fuzz-spreadsheet-");
    }();
    return folder;
}

// Files of the folder other than the document.
int OtherFiles(const std::filesystem::path& folder, const std::filesystem::path& document) {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path() != document) ++count;
    }
    return count;
}

void DrainDatabaseEvents() {
    CdbInterface* queue = CdbInterface::GetInstance(kSuite);
    db_event* event = nullptr;
    while (queue->Read(&event)) DbEventPtr release(event);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::filesystem::path folder = TheFolder();
    std::size_t at = 0;
    auto next = [&] { return at < size ? data[at++] : uint8_t{0}; };
    const uint8_t form = next();
    const int startLow = next();
    const int start = startLow | (next() << 8);
    const std::string document(reinterpret_cast<const char*>(data) + at, std::min(size - at, kMostDocument));

    const std::filesystem::path input = folder / "fuzz_db.xml";
    const std::filesystem::path output = folder / "fuzz_db.qel";
    std::filesystem::remove(output);
    {
        std::ofstream out(input, std::ios::binary | std::ios::trunc);
        out << document;
        if (!out) return 0;  // no room for the input: nothing to check
    }
    bool converted = false;
    {
        XmlDatabaseConverter converter(input.string());
        converted = (form & 1) != 0 ? converter.ConvertLargeDatabase(output.string(), (form >> 1) & 3)
                                    : converter.ConvertSmallDatabase(output.string(), start);
    }
    const int others = OtherFiles(folder, input);
    if (!converted) {
        if (others != 0) std::abort();  // an output or a temporary file left behind
        return 0;
    }
    if (others != 1 || !std::filesystem::is_regular_file(output)) std::abort();
    std::string written;
    {
        std::ifstream in(output, std::ios::binary);
        written.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    if (written.compare(0, gattdb::kTitle.size(), gattdb::kTitle) != 0) std::abort();
    UuidRegistry registry;
    std::unique_ptr<CdbHelper> database = CdbHelper::CreateEmpty(kSuite, &registry);
    database->Load(output.string(), 1, false);
    database.reset();
    DrainDatabaseEvents();
    std::filesystem::remove(output);
    return 0;
}
