// Stack configuration: see stack_config.h.
#include "platform/common/stack_config.h"

#include <charconv>

namespace common {

namespace {

// Turns configuration text into a list of entries and picks the module for a selection.
// ParseStackConfig cuts the text into lines, splits each into fields, checks them and stores
// either an entry or a problem text, so a bad line does not stop the lines after it.
// FindStackModule then searches those entries in file order. No state is kept between calls, and
// reading the file and logging the problems are left to the caller.
bool EqualIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        if (i >= line.size()) break;
        std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
        fields.push_back(line.substr(start, i - start));
    }
    return fields;
}

std::optional<int> ParseIndex(const std::string& text) {
    int value = 0;
    const char* begin = text.data();
    const char* end = begin + text.size();
    auto [ptr, error] = std::from_chars(begin, end, value);
    // The whole field must be one number: "2x" stops before end, "" and "+1" give an error, a
    // value too large for int is out of range, and "-1" parses but is refused by the sign test.
    if (error != std::errc() || ptr != end || value < 0) return std::nullopt;
    return value;
}

}  // namespace

bool IsBareModuleName(const std::string& name) {
    // Refusing a leading dot rules out "." and "..", and the character set below has no slash, so
    // "../x.so" fails on both counts.
    if (name.empty() || name.size() > kMaxModuleNameLength || name.front() == '.') return false;
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                        c == '_' || c == '-' || c == '+';
        if (!ok) return false;
    }
    return true;
}

StackConfig ParseStackConfig(const std::string& text) {
    StackConfig config;
    std::size_t lineNumber = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        // For a last line without a line end this goes one past the size: "ab" gives end 2 and
        // start 3. The loop test then stops before start is used again.
        start = end + 1;
        // Counted before anything is skipped, so blank and comment lines count too and the number
        // in a problem text is the line's place in the file.
        ++lineNumber;
        const std::string where = "line " + std::to_string(lineNumber) + ": ";
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Measured before the comment is removed, so a line with few fields but a very long
        // comment is reported as well.
        if (line.size() > kMaxStackConfigLine) {
            config.problems.push_back(where + "too long");
            continue;
        }
        // A '#' inside a field also starts a comment: "LE 0 * a#b.so" leaves the module name "a".
        if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        const std::vector<std::string> fields = Fields(line);
        if (fields.empty()) continue;
        if (fields.size() != 4) {
            config.problems.push_back(where + "expected <family> <index> <version> <module>");
            continue;
        }
        auto index = ParseIndex(fields[1]);
        if (!index) {
            config.problems.push_back(where + "index is not a number 0 or above");
            continue;
        }
        if (!IsBareModuleName(fields[3])) {
            config.problems.push_back(where + "module is not a bare module name");
            continue;
        }
        config.entries.push_back(StackConfigEntry{fields[0], *index, fields[2], fields[3]});
    }
    return config;
}

std::optional<std::string> FindStackModule(const StackConfig& config, const std::string& family, int index,
                                           const std::string& version) {
    for (const auto& entry : config.entries) {
        if (!EqualIgnoringCase(entry.family, family) || entry.index != index) continue;
        // Versions are compared as text, so "5.0" does not match "5". A "*" entry placed above an
        // exact one for the same family and index hides it.
        if (entry.version != kAnyStackVersion && entry.version != version) continue;
        return entry.module;
    }
    return std::nullopt;
}

}  // namespace common
