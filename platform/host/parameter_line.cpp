/*
 * Splits one parameter line into name, type and value; whether the type is a known one is a
 * separate check left to the caller.
 */
#include "platform/host/parameter_line.h"

#include <strings.h>

namespace host {

bool IsParameterType(const std::string& type) {
    for (const char* known : kParameterTypes) {
        if (strcasecmp(type.c_str(), known) == 0) return true;
    }
    return false;
}

// *entry is written only when the result is kEntry. For "a  b  c d " p is 0, nameEnd 1, typeStart
// 3, typeEnd 4 and valueStart 6, so the value is "c d".
ParameterLineKind ParseParameterLine(const std::string& line, ParameterLine* entry) {
    const std::size_t p = line.find_first_not_of(" \t");
    if (p == std::string::npos || line[p] == '#') return ParameterLineKind::kNothing;
    const std::size_t nameEnd = line.find_first_of(" \t", p);
    const std::size_t typeStart = nameEnd == std::string::npos ? nameEnd : line.find_first_not_of(" \t", nameEnd);
    if (typeStart == std::string::npos) return ParameterLineKind::kMalformed;
    const std::size_t typeEnd = line.find_first_of(" \t", typeStart);
    std::string value;
    if (typeEnd != std::string::npos) {
        const std::size_t valueStart = line.find_first_not_of(" \t", typeEnd);
        if (valueStart != std::string::npos) value = line.substr(valueStart);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.pop_back();
    }
    entry->name = line.substr(p, nameEnd - p);
    // Without a value typeEnd is npos and the count is huge; substr cuts it at the end of the
    // line.
    entry->type = line.substr(typeStart, typeEnd - typeStart);
    entry->value = std::move(value);
    return ParameterLineKind::kEntry;
}

}  // namespace host
