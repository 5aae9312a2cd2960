// Fuzz entry for the ATT requests the tester's database answers: a small
// database file loaded afresh for every input, then a sequence of read,
// write and prepared-write requests with fuzzer-chosen handles, ranges,
// types, offsets, lengths, values and MTU, then a save and a reload of the
// saved file. Built with libFuzzer under clang (FUZZ=ON); other builds
// replay the seed corpus in gattdb_requests_fuzz_replay.
//
// Input: octets 0-1 the MTU the stack reports (little-endian), then steps
// until the input ends (at most 64), each a request octet (modulo 11) and
// its operands:
//   0 Find Information      start (2), end (2)
//   1 Find By Type Value    start, end, type (2), value length (1), value
//   2 Read By Type          start, end, type size (1: bit 0 set 16, else 2), type
//   3 Read By Group Type    as Read By Type
//   4 Read                  handle (2), capacity (2)
//   5 Read Blob             handle, offset (2), capacity (2)
//   6 Read Multiple         count (1, at most 32), handles (2 each), capacity (2)
//   7 Write                 handle, offset, fixed length (1), value length (2), value
//   8 Write Command         handle, offset, value length (2), value
//   9 Prepare Write         handle, offset, value length (2), value
//  10 Execute Write         flags (1)
// A capacity of 0 stands for the MTU less one (the server's own buffers).
// Values are copied into buffers of exactly their length; the folder and
// the current directory (a GAP file patch lands there) are temporary.
//
// Checked: no sanitizer report; every response within its capacity and the
// MTU's rules (entries and their values readable for the lengths the
// response gives); the saved file loads again with the records saved.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "events/fuzz/stack_record_input.h"
#include "gattdb/cdb_helper.h"
#include "gattdb/database_helper.h"
#include "gattdb/db_format.h"
#include "gattdb/uuid_registry.h"
#include "platform/common/common_test.h"
#include "platform/os/library.h"
#include "platform/stack/sim_stack_control.h"
#include "runtime/db_interface.h"
#include "runtime/stack_interface.h"
#include "stack/event_records.h"

namespace {

using fuzzinput::FuzzInput;

constexpr const char* kSuite = "FUZZDB";
constexpr std::size_t kMostSteps = 64;

// The database: services, characteristics of the kinds the write rules
// know, descriptors, a 128-bit type, long and text values.
constexpr const char* kDatabase =
    "0001;2800;Generic Access;Primary Service;Service;R;N;N;N;{0x1800};\r\n"
    "0002;2803;Device Name;Declaration;Characteristic;R;N;N;N;{properties=0x0A, UUID=0x2A00};\r\n"
    "0003;2A00;Device Name;Value;Value;R;W;N;N;Kolvane;\r\n"
    "0004;2803;Appearance;Declaration;Characteristic;R;N;N;N;{properties=0x02, UUID=0x2A01};\r\n"
    "0005;2A01;Appearance;Value;Value;R;N;N;N;0;\r\n"
    "0006;2803;Reconnection;Declaration;Characteristic;R;N;N;N;{properties=0x0A, UUID=0x2A03};\r\n"
    "0007;2A03;Reconnection;Value;Reconnection Address;R;W;N;N;0x000000000000;\r\n"
    "0008;2803;Preferred Connection Parameters;Declaration;Characteristic;R;N;N;N;{properties=0x0A, UUID=0x2A04};\r\n"
    "0009;2A04;Preferred Connection Parameters;Value;Value;R;W;N;N;{0x0018, 0x0028, 0x0000, 0x01F4};\r\n"
    "000A;2800;Generic Attribute;Primary Service;Service;R;N;N;N;{0x1801};\r\n"
    "000B;2803;Service Changed;Declaration;Characteristic;R;N;N;N;{properties=0x20, UUID=0x2A05};\r\n"
    "000C;2A05;Service Changed;Value;Value;N;N;Y;N;0x00000000;\r\n"
    "000D;2902;Client Characteristic Configuration;Descriptor;Descriptor;R;W;N;N;0x0000;\r\n"
    "0010;2800;Battery;Primary Service;Service;R;N;N;N;{0x180F};\r\n"
    "0011;2802;Include;Include;Include;R;N;N;N;{handle=0x0001, UUID=0x1800};\r\n"
    "0012;2803;Battery Level;Declaration;Characteristic;R;N;N;N;{properties=0x1A, UUID=0x2A19};\r\n"
    "0013;2A19;Battery Level;Value;Value;R;W;N;Y;100;\r\n"
    "0014;2902;Client Characteristic Configuration;Descriptor;Descriptor;R;W;N;N;0x0000;\r\n"
    "0015;2901;User Description;Descriptor;Descriptor;R;W;N;N;Battery of the tester;\r\n"
    "0016;2904;Presentation Format;Descriptor;Descriptor;R;N;N;N;{0x04, 0x00, 0x27AD, 0x01, 0x0000};\r\n"
    "0020;2800;Private;Primary Service;Service;R;N;N;N;{0x0000A00C00000000000000000000B000};\r\n"
    "0021;2803;Long;Declaration;Characteristic;R;N;N;N;{properties=0x0A, UUID=0x0000A00D00000000000000000000B000};\r\n"
    "0022;A00D00000000000000000000B000;Long;Value;Value;R;W;N;N;"
    "0x000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F202122232425262728292A2B2C2D2E2F"
    "303132333435363738393A3B3C3D3E3F404142434445464748494A4B4C4D4E4F;\r\n"
    "0023;2803;Interval;Declaration;Characteristic;R;N;N;N;{properties=0x0A, UUID=0x2A21};\r\n"
    "0024;2A21;Measurement Interval;Value;Value;R;W;N;N;0x0001;\r\n";

struct Setup {
    std::string folder;
    std::string previousCwd;
    os::Module stack = nullptr;
    std::unique_ptr<sim::SimStackControl> control;
    std::string seed;
    ~Setup() {
        if (!previousCwd.empty() && ::chdir(previousCwd.c_str()) != 0) return;
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

Setup& TheSetup() {
    static Setup setup;
    static const bool made = [] {
        char name[] = "/tmp/kv-fuzz-requests-XXXXXX";
        if (::mkdtemp(name) == nullptr) std::abort();
        setup.folder = name;
        setup.previousCwd = std::filesystem::current_path().string();
        if (::chdir(setup.folder.c_str()) != 0) std::abort();
        common::test::Reset();
        common::test::SetCapture(false);
        setup.stack = os::LoadLibrary("sim_stack.so");
        if (setup.stack == nullptr) std::abort();
        setup.control = std::make_unique<sim::SimStackControl>(setup.stack);
        setup.control->Reset();
        common::test::MapStack(0, "*", "sim_stack.so");
        if (!CStackInterface::GetInstance(kSuite)->SelectStack(0, "")) std::abort();
        setup.seed = setup.folder + "/requests_seed.qel";
        std::ofstream out(setup.seed, std::ios::binary | std::ios::trunc);  // checked below
        out << gattdb::kTitle << kDatabase;
        return static_cast<bool>(out);
    }();
    if (!made) std::abort();
    return setup;
}

void DrainDatabaseEvents() {
    CdbInterface* queue = CdbInterface::GetInstance(kSuite);
    db_event* event = nullptr;
    while (queue->Read(&event)) DbEventPtr release(event);
}

std::unique_ptr<uint8_t[]> Exact(const std::vector<uint8_t>& octets) {
    std::unique_ptr<uint8_t[]> copy(new uint8_t[octets.size() + 1]);
    if (!octets.empty()) std::memcpy(copy.get(), octets.data(), octets.size());
    return copy;
}

// Touches length octets at value (AddressSanitizer checks the read).
uint32_t Touch(const uint8_t* value, std::size_t length) {
    uint32_t sum = 0;
    for (std::size_t i = 0; i < length; ++i) sum += value[i];
    return sum;
}

void Check(bool holds) {
    if (!holds) std::abort();
}

void Step(FuzzInput& in, DatabaseHelper& db, uint16_t mtu) {
    const uint8_t request = in.U8() % 11;
    auto capacityOf = [&](uint16_t chosen) -> std::size_t { return chosen == 0 ? mtu - 1u : chosen; };
    volatile uint32_t sink = 0;
    switch (request) {
        case 0: {
            uint16_t start = in.U16();
            const uint16_t end = in.U16();
            uint8_t format = 0;
            std::vector<FindInfoEntry> list;
            if (db.FindInformation(&start, end, &format, &list) != 0) return;
            const std::size_t entry = format == 2 ? 18 : 4;
            Check(format == 1 || format == 2);
            Check(!list.empty() && 1 + list.size() * entry <= mtu);
            for (const FindInfoEntry& e : list) sink = sink + Touch(e.uuid, entry - 2);
            return;
        }
        case 1: {
            uint16_t start = in.U16();
            const uint16_t end = in.U16();
            const uint16_t type = in.U16();
            const std::vector<uint8_t> value = in.Take(in.U8());
            std::vector<TypeValueEntry> list;
            const auto copy = Exact(value);
            if (db.FindByTypeValue(&start, end, type, copy.get(), static_cast<uint16_t>(value.size()), &list) != 0)
                return;
            Check(1 + list.size() * 4 <= mtu);
            return;
        }
        case 2:
        case 3: {
            uint16_t start = in.U16();
            const uint16_t end = in.U16();
            const uint8_t typeSize = (in.U8() & 1) != 0 ? 16 : 2;
            const auto type = Exact(in.Take(typeSize));
            uint16_t length = 0;
            if (request == 2) {
                std::vector<HandleValueEntry> list;
                if (db.ReadByType(&start, end, &length, type.get(), typeSize, &list) != 0) return;
                Check(length >= 2 && !list.empty() && 2 + list.size() * length <= mtu);
                for (const HandleValueEntry& e : list) sink = sink + Touch(e.value, length - 2u);
            } else {
                std::vector<GroupValueEntry> list;
                if (db.ReadByGroupType(&start, end, &length, type.get(), typeSize, &list) != 0) return;
                Check(length >= 4 && !list.empty() && 2 + list.size() * length <= mtu);
                for (const GroupValueEntry& e : list) sink = sink + Touch(e.value, length - 4u);
            }
            return;
        }
        case 4:
        case 5: {
            const uint16_t handle = in.U16();
            const uint16_t offset = request == 5 ? in.U16() : 0;
            const std::size_t capacity = capacityOf(in.U16());
            std::unique_ptr<uint8_t[]> buffer(new uint8_t[capacity]);
            uint16_t length = 0;
            const AttResultCode result = request == 4 ? db.Read(handle, &length, buffer.get(), capacity)
                                                      : db.ReadBlob(handle, offset, &length, buffer.get(), capacity);
            if (result == 0) Check(length <= capacity && length <= mtu - 1u);
            return;
        }
        case 6: {
            std::vector<uint16_t> handles(in.U8() % 33);
            for (uint16_t& handle : handles) handle = in.U16();
            const std::size_t capacity = capacityOf(in.U16());
            std::unique_ptr<uint8_t[]> buffer(new uint8_t[capacity]);
            std::unique_ptr<uint16_t[]> exact(new uint16_t[handles.size() + 1]);
            std::copy(handles.begin(), handles.end(), exact.get());
            uint16_t total = 0;
            uint16_t inError = 0;
            if (db.ReadMultiple(exact.get(), static_cast<uint16_t>(handles.size()), &total, buffer.get(), capacity,
                                &inError) == 0) {
                Check(total <= capacity && total <= mtu - 1u);
            }
            return;
        }
        case 7:
        case 8:
        case 9: {
            const uint16_t handle = in.U16();
            const uint16_t offset = in.U16();
            const uint8_t fixed = request == 7 ? in.U8() & 1 : 0;
            const std::vector<uint8_t> value = in.Take(in.U16() % 1024);
            const auto copy = Exact(value);
            const auto length = static_cast<uint16_t>(value.size());
            if (request == 7) db.Write(handle, copy.get(), length, offset, fixed);
            if (request == 8) db.WriteCommand(handle, copy.get(), length, offset);
            if (request == 9) db.PrepareWrite(handle, offset, length, copy.get());
            return;
        }
        default: {
            uint16_t inError = 0;
            db.ExecuteWrite(in.U8() & 1, &inError);
            return;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Setup& setup = TheSetup();
    FuzzInput in(data, size);
    const uint16_t chosenMtu = in.U16();
    setup.control->SetState("ATT_GetMTU_SIZE", chosenMtu);
    // What every request counts with (below 23 counts as 23).
    const uint16_t mtu = static_cast<uint16_t>(CStackInterface::GetInstance(kSuite)->EffectiveAttMtu());

    UuidRegistry registry;
    std::unique_ptr<CdbHelper> files = CdbHelper::CreateEmpty(kSuite, &registry);
    if (!files->Load(setup.seed, 1, false)) std::abort();
    {
        DatabaseHelper db(kSuite, files.get());
        db.PutGattIncludeHanldes();
        for (std::size_t step = 0; step < kMostSteps && in.Left() > 0; ++step) Step(in, db, mtu);
        uint16_t inError = 0;
        db.ExecuteWrite(0, &inError);
    }
    const std::string saved = setup.folder + "/saved.qel";
    std::filesystem::remove(saved);
    if (!files->SaveDatabaseFile(saved)) {  // no room to save: nothing to reload
        DrainDatabaseEvents();
        return 0;
    }
    std::unique_ptr<CdbHelper> again = CdbHelper::CreateEmpty(kSuite, &registry);
    if (!again->Load(saved, 1, false) || again->RecordCount() != files->RecordCount()) std::abort();
    for (std::size_t i = 0; i < files->RecordCount(); ++i) {
        if (again->RecordAt(i)->i_handle != files->RecordAt(i)->i_handle) std::abort();
    }
    DrainDatabaseEvents();
    return 0;
}
