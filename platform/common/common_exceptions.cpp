// Exception types: see common_exceptions.h.
#include "platform/common/common_exceptions.h"

namespace {

// Builds the what() text; a null file is replaced first, since appending a null C string is
// undefined.
std::string WhatText(const char* kind, const char* file, int line) {
    return std::string(kind) + " in " + (file != nullptr ? file : "(unknown file)") + " at line " +
           std::to_string(line);
}

}  // namespace

// The base is built before file_, so WhatText makes its own null check: for null, what() says
// "(unknown file)" while File() gives "".
CCommonException::CCommonException(const char* kind, const char* file, int line)
    : std::runtime_error(WhatText(kind, file, line)), file_(file != nullptr ? file : ""), line_(line) {}

CBadArgumentException::CBadArgumentException(const char* file, int line)
    : CCommonException("Bad argument exception", file, line) {}

CNullPointerException::CNullPointerException(const char* file, int line)
    : CCommonException("Null pointer exception", file, line) {}
