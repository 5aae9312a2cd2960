/*
 * Reads typed test-suite parameters for one key and checks stored entries against a constant
 * table. A processor is looked up by key in a locked registry; its getters fetch a type and value
 * pair from CTSParameterHandler under that same key, compare the type first, and convert the text
 * only when it matches. The UUID list is built on the text getter, so it inherits that getter's
 * type check. CheckPics depends on SetIcxTable having been called earlier, since without a table
 * it has nothing to compare and succeeds.
 */
#include "runtime/pics_pixit_processor.h"

#include <strings.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <map>
#include <mutex>

#include "platform/common/log_handler.h"
#include "runtime/text_utils.h"
#include "runtime/ts_parameter_handler.h"

namespace {

constexpr const char* kTypeBoolean = "BOOLEAN";
constexpr const char* kTypeInteger = "INTEGER";
constexpr const char* kTypeIa5String = "IA5String";
constexpr const char* kTypeOctetString = "OCTETSTRING";
constexpr const char* kCategoryPics = "Pics";
constexpr const char* kCategoryPixit = "Pixit";
constexpr const char* kTrue = "TRUE";
constexpr std::size_t kUuid16Digits = 4;
constexpr std::size_t kUuid128Digits = 32;

template <typename... Args>
void Log(int level, const char* format, const Args&... args) {
    LogHandlerInterface::GetInstance("")->AppSetting_WriteVroLog(kvlog::kEngine, level, format, args...);
}

bool TypeIs(const std::string& type, const char* expected) { return strcasecmp(type.c_str(), expected) == 0; }

// atoi's reading (blanks, sign, leading digits, 0 when none) without its
// undefined behaviour: values beyond int are clamped.
int LeadingInt(const std::string& text) {
    // strtol saturates at the limits of long, so even a number too long for long still reaches the
    // clamps below: "12ab" gives 12, and "3000000000" gives INT_MAX.
    const long value = std::strtol(text.c_str(), nullptr, 10);
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

// Allocated once and never deleted, so the lock and the map below stay usable while other static
// objects are being destroyed at exit.
std::mutex& RegistryLock() {
    static auto* lock = new std::mutex;
    return *lock;
}

// Callers must hold RegistryLock while they use the returned map.
std::map<std::string, PicsPixitProcessor*>& Registry() {
    static auto* registry = new std::map<std::string, PicsPixitProcessor*>;
    return *registry;
}

}  // namespace

PicsPixitProcessor* PicsPixitProcessor::GetInstance(const std::string& key) {
    std::lock_guard<std::mutex> guard(RegistryLock());
    // The reference is to the map slot itself: operator[] inserts a null pointer for a new key,
    // and the assignment below fills that slot. Entries are not erased, so returned pointers stay
    // valid after the lock is released.
    PicsPixitProcessor*& entry = Registry()[key];
    if (entry == nullptr) entry = new PicsPixitProcessor(key);
    return entry;
}

void PicsPixitProcessor::SetIcxTable(const IcxData* table) { table_.store(table); }

bool PicsPixitProcessor::GetPics(const std::string& name) {
    const auto [type, value] = CTSParameterHandler::ReadParameter(key_, name, kCategoryPics);
    if (!TypeIs(type, kTypeBoolean)) {
        Log(kvlog::kError, "Please make sure all pics have correct data type.");
        return false;
    }
    // A false result can mean a stored value other than "TRUE" or a wrong type; only the log line
    // tells them apart.
    return value == kTrue;
}

bool PicsPixitProcessor::GetPixitIA5String(const std::string& name, std::string* out) {
    const auto [type, value] = CTSParameterHandler::ReadParameter(key_, name, kCategoryPixit);
    if (!TypeIs(type, kTypeIa5String)) {
        Log(kvlog::kError, "PicsPixitProcessor: Pixit cannot be found or its type is not IA5String.");
        return false;
    }
    // A null out turns the call into a pure type check that still returns true.
    if (out != nullptr) *out = value;
    return true;
}

bool PicsPixitProcessor::GetPixitOctetString(const std::string& name, uint8_t* out, int expectedLength,
                                             int* outLength) {
    if (out == nullptr) {
        Log(kvlog::kError, "PicsPixitProcessor: Pixit %s octet string passed in cannot be NULL.", name);
        return false;
    }
    const auto [type, value] = CTSParameterHandler::ReadParameter(key_, name, kCategoryPixit);
    if (!TypeIs(type, kTypeOctetString)) {
        Log(kvlog::kError, "PicsPixitProcessor: Pixit %s cannot be found or its type is not OctetString.", name);
        return false;
    }
    const std::size_t count = value.size() / 2;
    // Without a length pointer the length must match; with one, the expected
    // length is what the caller's buffer holds, and a longer value is refused
    // rather than written past it.
    const std::size_t expected = expectedLength < 0 ? 0 : static_cast<std::size_t>(expectedLength);
    // A negative expectedLength is refused in both modes; the zero substituted above only keeps
    // the unsigned conversion from becoming a huge capacity.
    const bool fits = expectedLength >= 0 && (outLength == nullptr ? count == expected : count <= expected);
    if (!fits) {
        Log(kvlog::kError, "PicsPixitProcessor: Pixit %s has a length of %d.", name, static_cast<int>(count));
        return false;
    }
    // The first pair lands in the last octet: "0A0B0C" has count 3 and gives out[2]=0x0A,
    // out[1]=0x0B, out[0]=0x0C.
    for (std::size_t i = 0; i < count; ++i) out[count - 1 - i] = HexPairToByte(value.c_str() + 2 * i);
    if (outLength != nullptr) *outLength = static_cast<int>(count);
    return true;
}

bool PicsPixitProcessor::GetPixitInt(const std::string& name, int* out) {
    const auto [type, value] = CTSParameterHandler::ReadParameter(key_, name, kCategoryPixit);
    if (!TypeIs(type, kTypeInteger)) {
        Log(kvlog::kError, "PicsPixitProcessor: Pixit %s cannot be found or its type is not Interger.", name);
        return false;
    }
    if (out != nullptr) *out = LeadingInt(value);
    return true;
}

bool PicsPixitProcessor::GetPixitBool(const std::string& name, bool* out) {
    const auto [type, value] = CTSParameterHandler::ReadParameter(key_, name, kCategoryPixit);
    if (!TypeIs(type, kTypeBoolean)) {
        // Unlike the other getters, failure overwrites the caller's value, so a default set
        // beforehand does not survive.
        if (out != nullptr) *out = false;
        Log(kvlog::kError, "PicsPixitProcessor: Pixit %s cannot be found or its type is not BOOLEAN.", name);
        return false;
    }
    if (out != nullptr) *out = value == kTrue;
    return true;
}

bool PicsPixitProcessor::GetPixitUuidList(const std::string& name, std::vector<AttUuid>& out) {
    Log(kvlog::kEntry, "GetPixitUuidList(pixitName = %s)", name);
    std::string text;
    // The result is not needed: on failure text stays empty, no piece is found, and the empty
    // check below returns false.
    GetPixitIA5String(name, &text);

    std::vector<std::string> pieces;
    // Empty pieces are skipped: "1800,,180F" yields pieces at 0 and 6, then start becomes 11, past
    // the size of 10, and the loop ends. Blanks are not trimmed, so " 180F" counts as five
    // characters and is refused by the length test.
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t comma = std::min(text.find(',', start), text.size());
        if (comma > start) pieces.push_back(text.substr(start, comma - start));
        start = comma + 1;
    }
    if (pieces.empty()) {
        Log(kvlog::kError, "GetPixitUuidList() - NULL pToken");
        return false;
    }
    for (const std::string& piece : pieces) {
        AttUuid uuid{};
        if (piece.size() == kUuid16Digits) {
            MakeUuid16(&uuid, static_cast<uint16_t>(std::strtoul(piece.c_str(), nullptr, 16)));
        } else if (piece.size() == kUuid128Digits) {
            HexTextToUuid128(&uuid, piece.c_str());
        } else {
            Log(kvlog::kError, "GetPixitUuidList() - Wrong size(%d bytes) of UUID %s.", static_cast<int>(piece.size()),
                piece);
            return false;
        }
        out.push_back(uuid);
    }
    // The logged size includes UUIDs that were already in out before the call.
    Log(kvlog::kExit, "GetPixitUuidList() - size = %d", static_cast<int>(out.size()));
    return true;
}

bool PicsPixitProcessor::CheckPics() {
    const IcxData* table = table_.load();
    // Stays 0 without a table, so the check loop is skipped and the result is true.
    int count = 0;
    if (table != nullptr) {
        while (!table[count].name.empty()) ++count;
    }
    Log(kvlog::kEntry, "Number of pics = %d", count);
    for (int i = 0; i < count; ++i) {
        const auto [type, value] = CTSParameterHandler::ReadParameter(key_, table[i].name, kCategoryPics);
        // An empty value fails even when the type matches. The first mismatch ends the check, and
        // the logged i is its zero-based row.
        if (value.empty() || strcasecmp(type.c_str(), table[i].type.c_str()) != 0) {
            Log(kvlog::kError, "Please make sure pics and pixit files match the constant table in ETS i=%d.", i);
            return false;
        }
    }
    return true;
}

bool CheckPicsForKey(const std::string& key) { return PicsPixitProcessor::GetInstance(key)->CheckPics(); }
