// One declaration for both sides: the rows of a sim::PeerBuilder written out
// as a database text file (the loader's title line, each attribute in the
// value form its type's parser reads back to the same octets), and a load of
// such a file as the tester's local database through
// TestCaseHandler::LoadDatabase.
//
//   sim::PeerBuilder peer;
//   peer.Service(sim::Uuid16(0x1800)).Characteristic(...).At(0xFFFF)...;
//   SetLocalDatabase(peer);          // LocalDatabaseFixture: the tester's database
//   SetPeerAndLocalDatabase(peer);   // the same rows served by the peer too
//
// The load sees only that file: the install folder is a temporary one with
// no default database files, the working folder one without a GAP file, and
// the database errors the missing default files post are taken off the
// key's queue. After loading, every row's handle is checked to hold the
// row's value octets, so a row the text form cannot carry fails the set-up
// instead of changing a test silently.
//
// Rows the text form cannot carry (a value too long for the 514-character
// field, a characteristic whose value handle is not the next handle, a name
// with delimiter characters, ...) make DatabaseTextOf report the row. The
// loader stores a 128-bit type on the Bluetooth Base UUID as its 16-bit
// form; values are kept as written.
//
// Header-only (the tests folder builds only *_test.cpp files).
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "gattdb/cdb_helper.h"
#include "gattdb/db_format.h"
#include "gattdb/db_records.h"
#include "gattdb/value_parsers.h"
#include "gattproc/tests/support/client_procedures_fixture.h"
#include "platform/common/format_std_string.h"
#include "platform/os/profile.h"
#include "platform/stack/sim_peer_builder.h"
#include "runtime/db_interface.h"
#include "runtime/test_case_handler.h"
#include "runtime/ts_parameter_handler.h"
#include "stack/event_records.h"

namespace gptest {

namespace dbfile {

// Octets as hexadecimal digits, highest-order (last) octet first.
inline std::string HighFirst(const uint8_t* octets, std::size_t count) {
    std::string text;
    for (std::size_t i = count; i > 0; --i) text += formatStdString("%.2X", octets[i - 1]);
    return text;
}
inline std::string HighFirst(const std::vector<uint8_t>& octets) { return HighFirst(octets.data(), octets.size()); }
inline std::string InOrder(const std::vector<uint8_t>& octets, std::size_t from = 0) {
    std::string text;
    for (std::size_t i = from; i < octets.size(); ++i) text += formatStdString("%.2X", octets[i]);
    return text;
}
inline uint16_t Le16(const std::vector<uint8_t>& octets, std::size_t at) {
    return static_cast<uint16_t>(octets[at] | (octets[at + 1] << 8));
}

// The Bluetooth Base UUID's octets 0-11 (lowest first); a 128-bit type with
// them is loaded as its 16-bit form (octets 12-13).
inline bool OnBaseUuid(const std::vector<uint8_t>& type) {
    static constexpr uint8_t kBase[12] = {0xFB, 0x34, 0x9B, 0x5F, 0x80, 0x00, 0x00, 0x80, 0x00, 0x10, 0x00, 0x00};
    return type.size() == 16 && std::memcmp(type.data(), kBase, sizeof kBase) == 0;
}

// The characters the parsers split tokens at; a text value with none of them
// (and not empty) survives the first-token parsers whole.
inline bool IsPlainToken(const std::vector<uint8_t>& value) {
    if (value.empty()) return false;
    for (uint8_t c : value)
        if (c < 0x21 || c > 0x7E || std::strchr(":,=;(){}\"", c) != nullptr) return false;
    return true;
}
// A text the generic parser's quoted form keeps whole (spaces allowed).
inline bool IsQuotable(const std::vector<uint8_t>& value) {
    if (value.empty()) return false;
    for (uint8_t c : value)
        if (c < 0x20 || c > 0x7E || std::strchr("{},\";", c) != nullptr) return false;
    return true;
}
inline bool HasLineBreakOrSeparator(const std::vector<uint8_t>& value) {
    for (uint8_t c : value)
        if (c == 0 || c == '\r' || c == '\n' || c == ';') return true;
    return false;
}

inline char AccessLetter(sim::SimAccess access, char open) {
    switch (access) {
        case sim::SimAccess::kNotPermitted: return gattdb::kForbiddenLetter;
        case sim::SimAccess::kAuthentication: return 'A';
        case sim::SimAccess::kAuthorization: return 'B';
        case sim::SimAccess::kEncryption: return 'E';
        case sim::SimAccess::kOpen: break;
    }
    return open;
}

// Field 10 for the row, by the parser its type selects; nullopt when no
// value text gives back the row's octets.
inline std::optional<std::string> ValueTextOf(const sim::SimPeerAttribute& row, bool* needsTypeText) {
    using gattdb::ValueParser;
    const std::vector<uint8_t>& v = row.value;
    *needsTypeText = false;
    ValueParser parser = ValueParser::kGeneric;
    if (row.type.size() == 2 || OnBaseUuid(row.type)) {
        const uint16_t uuid = row.type.size() == 2 ? Le16(row.type, 0) : Le16(row.type, 12);
        if (const gattdb::ValueParserRow* found = gattdb::FindValueParserRow(uuid)) parser = found->parser;
    }
    switch (parser) {
        case ValueParser::kService:
            if (v.size() == 2 || v.size() == 16) return "0x" + HighFirst(v);
            return std::nullopt;
        case ValueParser::kInclude:
            if (v.size() == 4) return formatStdString("{0x%.4X, 0x%.4X}", Le16(v, 0), Le16(v, 2));
            if (v.size() == 6) return formatStdString("{0x%.4X, 0x%.4X, 0x%.4X}", Le16(v, 0), Le16(v, 2), Le16(v, 4));
            // An include naming a 128-bit service: the loader takes its handles
            // from that service's group, so the row must carry that group's.
            if (v.size() == 20) return "{UUID=0x" + HighFirst(v.data() + 4, 16) + "}";
            return std::nullopt;
        case ValueParser::kCharacteristic:
            if ((v.size() != 5 && v.size() != 19) || Le16(v, 1) != static_cast<uint16_t>(row.handle + 1))
                return std::nullopt;
            return formatStdString("{properties=0x%.2X, UUID=0x%s}", v[0],
                                   HighFirst(v.data() + 3, v.size() - 3).c_str());
        case ValueParser::kConfiguration:
        case ValueParser::kExtProperties:
            if (v.size() != 2) return std::nullopt;
            return "0x" + HighFirst(v);
        case ValueParser::kBytes:
        case ValueParser::kReconnectAddress:
            if (v.empty() || (parser == ValueParser::kReconnectAddress && v.size() != 6)) return std::nullopt;
            return "0x" + HighFirst(v);
        case ValueParser::kLocationName:
            if (v.empty()) return std::nullopt;
            return "0x" + InOrder(v);
        case ValueParser::kAppearance:
            if (v.size() != 2) return std::nullopt;
            return std::to_string(Le16(v, 0));
        case ValueParser::kPrivacyFlag:
            if (v.size() != 1) return std::nullopt;
            return std::to_string(v[0]);
        case ValueParser::kServiceChanged:
            if (v != std::vector<uint8_t>(4, 0)) return std::nullopt;
            return std::string("0");
        case ValueParser::kPrefConnParams:
            if (v.size() != 8) return std::nullopt;
            return formatStdString("{0x%.4X, 0x%.4X, 0x%.4X, 0x%.4X}", Le16(v, 0), Le16(v, 2), Le16(v, 4), Le16(v, 6));
        case ValueParser::kAggregateFormat: {
            if (v.empty() || v.size() % 2 != 0) return std::nullopt;
            std::string text = "{";
            for (std::size_t i = 0; i < v.size(); i += 2) text += formatStdString(i == 0 ? "0x%.4X" : ", 0x%.4X", Le16(v, i));
            return text + "}";
        }
        case ValueParser::kCharFormat:
            if (v.size() != 7) return std::nullopt;
            return formatStdString("{0x%.2X, 0x%.2X, 0x%.4X, 0x%.2X, 0x%.4X}", v[0], v[1], Le16(v, 2), v[4],
                                   Le16(v, 5));
        case ValueParser::kTemperature:
            if (v.size() != 5 && v.size() != 6 && v.size() != 12 && v.size() != 13) return std::nullopt;
            return "0x" + InOrder({v[0]}) + HighFirst(v.data() + 1, 4) + InOrder(v, 5);
        case ValueParser::kDeviceName:
            if (!IsPlainToken(v)) return std::nullopt;
            return std::string(v.begin(), v.end());
        case ValueParser::kString: {
            if (HasLineBreakOrSeparator(v)) return std::nullopt;
            const std::string text(v.begin(), v.end());
            if (text.find("UTF-8") != std::string::npos) return std::nullopt;
            return text;
        }
        case ValueParser::kUserDescription:
        case ValueParser::kGeneric:
            *needsTypeText = parser == ValueParser::kGeneric;
            if (v.empty()) return std::string();
            if (IsQuotable(v)) return "\"" + std::string(v.begin(), v.end()) + "\"";
            return "0x" + InOrder(v);
    }
    return std::nullopt;
}

}  // namespace dbfile

// The rows as a database text file, or the first row it cannot carry.
struct DatabaseText {
    std::string text;
    bool ok = true;
    std::string problem;  // the row that could not be written, when !ok
};

inline DatabaseText DatabaseTextOf(const std::vector<sim::SimPeerAttribute>& rows) {
    DatabaseText out;
    out.text = std::string(gattdb::kTitle);
    for (const sim::SimPeerAttribute& row : rows) {
        bool needsTypeText = false;
        const std::optional<std::string> value = dbfile::ValueTextOf(row, &needsTypeText);
        if (row.handle == 0 || (row.type.size() != 2 && row.type.size() != 16) || !value ||
            value->size() > gattdb::kMaxValueLength) {
            out.ok = false;
            out.problem = formatStdString("handle 0x%.4X (type %s, %d value octets) has no database text form",
                                          row.handle, dbfile::HighFirst(row.type).c_str(),
                                          static_cast<int>(row.value.size()));
            return out;
        }
        out.text += formatStdString("%.4X;%s;attribute;declared;%s;%c;%c;N;N;%s;", row.handle,
                                    dbfile::HighFirst(row.type).c_str(), needsTypeText ? "Value" : "",
                                    dbfile::AccessLetter(row.read, 'R'), dbfile::AccessLetter(row.write, 'W'),
                                    value->c_str());
        out.text += gattdb::kLineEnd;
    }
    return out;
}

inline bool WriteDatabaseFile(const std::filesystem::path& path, const std::vector<sim::SimPeerAttribute>& rows,
                              std::string* problem) {
    const DatabaseText text = DatabaseTextOf(rows);
    if (!text.ok) {
        *problem = text.problem;
        return false;
    }
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text.text;
    file.close();
    if (!file) *problem = "cannot write " + path.string();
    return static_cast<bool>(file);
}

// Loads the database file as the tester's local database of the key (only
// that file; see the opening comment), scratch being an empty folder of the
// test's. Then every row's handle must hold the row's octets. False with the
// reason in problem otherwise.
inline bool LoadLocalDatabaseFile(const std::string& key, const std::filesystem::path& file,
                                  const std::vector<sim::SimPeerAttribute>& rows,
                                  const std::filesystem::path& scratch, std::string* problem) {
    const std::filesystem::path install = scratch / "install";
    const std::filesystem::path cwd = scratch / "cwd";
    std::filesystem::create_directories(install / gattdb::kDatabaseFolder);
    std::filesystem::create_directories(cwd);
    {
        std::ofstream registry(scratch / "registry.ini", std::ios::trunc);
        registry << "[HKLM\\" << os::kProductRegistryKey << "]\nInstallPath=" << install.string() << "/\n";
    }
    CTSParameterHandler::StoreParameter(key, "TSPX_tester_database_file", "IA5String",
                                        std::filesystem::absolute(file).string());

    const char* previousRegistry = ::getenv("KV_REGISTRY_FILE");
    const std::optional<std::string> keptRegistry =
        previousRegistry != nullptr ? std::optional<std::string>(previousRegistry) : std::nullopt;
    const std::filesystem::path previousCwd = std::filesystem::current_path();
    ::setenv("KV_REGISTRY_FILE", (scratch / "registry.ini").c_str(), 1);
    std::filesystem::current_path(cwd);
    TestCaseHandler* handler = TestCaseHandler::GetInstance(key);
    const bool loaded = handler->LoadDatabase(0);
    std::filesystem::current_path(previousCwd);
    if (keptRegistry)
        ::setenv("KV_REGISTRY_FILE", keptRegistry->c_str(), 1);
    else
        ::unsetenv("KV_REGISTRY_FILE");

    // The missing default files' posts are not the test's.
    db_event* event = nullptr;
    while (CdbInterface::GetInstance(key)->Read(&event)) ReleaseDbEvent(event);

    if (!loaded) {
        *problem = "LoadDatabase failed";
        return false;
    }
    CdbHelper* files = handler->GetCdbHelper();
    if (files == nullptr || files->RecordCount() != rows.size()) {
        *problem = formatStdString("%d records loaded for %d rows",
                                   files == nullptr ? -1 : static_cast<int>(files->RecordCount()),
                                   static_cast<int>(rows.size()));
        return false;
    }
    for (const sim::SimPeerAttribute& row : rows) {
        const DbLine* line = files->GetAttributeByHandle(row.handle);
        if (line == nullptr || line->i_size != row.value.size() ||
            (line->i_size != 0 && std::memcmp(line->p_value, row.value.data(), line->i_size) != 0)) {
            *problem = formatStdString("handle 0x%.4X does not hold the declared value (%s)", row.handle,
                                       line == nullptr ? "no attribute"
                                                       : dbfile::InOrder(std::vector<uint8_t>(
                                                             line->p_value, line->p_value + line->i_size)).c_str());
            return false;
        }
    }
    return true;
}

// The client fixture with the tester's local database made from the same
// declarations as the peer's. The database is freed after the test.
class LocalDatabaseFixture : public ClientFixture {
protected:
    void TearDown() override {
        handler_->FreeDatabase();
        if (!scratch_.empty()) {
            std::error_code error;
            std::filesystem::remove_all(scratch_, error);
        }
        ClientFixture::TearDown();
    }

    // The builder's rows as the tester's local database.
    void SetLocalDatabase(const sim::PeerBuilder& builder) {
        ASSERT_TRUE(builder.ok());
        SetLocalDatabaseRows(builder.Build());
    }
    void SetLocalDatabaseRows(const std::vector<sim::SimPeerAttribute>& rows) {
        if (scratch_.empty()) {
            std::string pattern = (std::filesystem::temp_directory_path() / "kv_localdb_XXXXXX").string();
            ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
            scratch_ = pattern;
        }
        const std::filesystem::path file = scratch_ / formatStdString("local-%d.qel", ++loads_);
        std::string problem;
        ASSERT_TRUE(WriteDatabaseFile(file, rows, &problem)) << problem;
        ASSERT_TRUE(LoadLocalDatabaseFile(key_, file, rows, scratch_ / formatStdString("load-%d", loads_), &problem))
            << problem;
    }
    // The same rows served by the peer and loaded as the local database.
    void SetPeerAndLocalDatabase(const sim::PeerBuilder& builder) {
        SetPeer(builder);
        SetLocalDatabase(builder);
    }

    std::filesystem::path scratch_;
    int loads_ = 0;
};

}  // namespace gptest
