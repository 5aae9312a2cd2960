// The host library's exception types, thrown by the settings code with the
// source file name and line of the throw:
//   throw CBadArgumentException(__FILE__, __LINE__);
// what() names the kind, the file and the line, for example
// "Bad argument exception in settings_object.cpp at line 42".
//
// THREAD-SAFETY: immutable values.
#pragma once

#include <stdexcept>
#include <string>

// Common base: keeps the file name and the line.
class CCommonException : public std::runtime_error {
public:
    CCommonException(const char* kind, const char* file, int line);
    // The file name as given ("" for null).
    const std::string& File() const { return file_; }
    int Line() const { return line_; }

private:
    std::string file_;
    int line_;
};

class CBadArgumentException : public CCommonException {
public:
    CBadArgumentException(const char* file, int line);
};

class CNullPointerException : public CCommonException {
public:
    CNullPointerException(const char* file, int line);
};
