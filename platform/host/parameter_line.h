// One line of a parameter file (vro-host --params): "name type value", the
// fields separated by blanks (spaces or tabs), the value the rest of the line
// without its surrounding blanks (it may be empty or hold blanks of its own).
// Blank lines and lines whose first non-blank character is '#' hold nothing.
//
// THREAD-SAFETY: pure functions.
#pragma once

#include <string>

namespace host {

// The four parameter types the plug-in reads (compared ignoring case).
inline constexpr const char* kParameterTypes[] = {"BOOLEAN", "INTEGER", "IA5String", "OCTETSTRING"};
bool IsParameterType(const std::string& type);

struct ParameterLine {
    std::string name;
    std::string type;
    std::string value;
};

enum class ParameterLineKind {
    kNothing,   // blank or a comment
    kEntry,     // *entry holds the fields (the type is not checked here)
    kMalformed  // a name without a type
};

ParameterLineKind ParseParameterLine(const std::string& line, ParameterLine* entry);

}  // namespace host
