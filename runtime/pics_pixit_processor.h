// PicsPixitProcessor: the typed reads of the test-suite parameters of one ETS
// instance key (PICS as booleans; PIXIT as text, octets, integer, boolean or
// UUID list), each with its type check and one failure line (category 52,
// level 4). Type names compare ignoring case, values exactly. It also holds
// the suite's constant PICS/PIXIT table and checks the stored PICS against it.
//
// Registry: one processor per key, created on first use and kept for the life
// of the process; it reads the parameter store of its own key.
//
// THREAD-SAFETY: the registry is locked; reads go through the locked store.
// The table pointer is set once at load and only read afterwards.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "codecs/att_uuid.h"

// One row of a suite's constant PICS/PIXIT table; the table ends at a row with
// an empty name.
struct IcxData {
    std::string name;
    int number;        // not read
    std::string type;
    std::string text;  // not read
};

class PicsPixitProcessor {
public:
    static PicsPixitProcessor* GetInstance(const std::string& key);

    // Keeps the table (not owned; null: no table).
    void SetIcxTable(const IcxData* table);

    // True for a BOOLEAN entry whose value is exactly "TRUE". Another type
    // logs the data-type line and gives false.
    bool GetPics(const std::string& name);
    // IA5String: the out text becomes the value. Otherwise false, out unchanged.
    bool GetPixitIA5String(const std::string& name, std::string* out);
    // OCTETSTRING (two hex digits per octet; a last single digit is ignored):
    // n octets go to out in reversed order (the text's last two digits give
    // out[0]). Without outLength, n must equal expectedLength; with it,
    // expectedLength is the capacity of out: any n up to it is accepted and
    // stored in *outLength. Nothing is written on failure.
    bool GetPixitOctetString(const std::string& name, uint8_t* out, int expectedLength, int* outLength = nullptr);
    // INTEGER: the leading decimal number of the value (0 when none; values
    // beyond int are clamped). Otherwise false, out unchanged.
    bool GetPixitInt(const std::string& name, int* out);
    // BOOLEAN: *out = (value == "TRUE"). Otherwise false and *out = false.
    bool GetPixitBool(const std::string& name, bool* out);
    // A comma-separated list of 16-bit (4 hex digits) or 128-bit (32 hex
    // digits) UUIDs, appended to out. A piece of another length fails and
    // leaves the pieces before it appended.
    bool GetPixitUuidList(const std::string& name, std::vector<AttUuid>& out);
    // Every table row must be stored with a value and the row's type.
    bool CheckPics();

    const std::string& key() const { return key_; }

private:
    explicit PicsPixitProcessor(std::string key) : key_(std::move(key)) {}

    std::atomic<const IcxData*> table_{nullptr};
    std::string key_;
};

// PicsPixitProcessor::CheckPics of the processor of the key.
bool CheckPicsForKey(const std::string& key);
