// Files the host reads by name: opened only when they are regular files, so
// a FIFO, a device or a folder named by mistake is refused at once instead
// of blocking or reading for ever.
//
// THREAD-SAFETY: plain functions.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace host {

// Opens the file for reading: a descriptor (close-on-exec, blocking) when it
// is a regular file; -1 with *error set otherwise ("<path> is not a regular
// file", or the reason the open failed).
int OpenRegularFile(const std::string& path, std::string* error);

// The whole content of a regular file of at most maxSize octets; nullopt
// with *error set when it cannot be read, is not a regular file or is larger.
std::optional<std::string> ReadSmallRegularFile(const std::string& path, std::size_t maxSize, std::string* error);

// The text of errno value code ("No such file or directory").
std::string ErrorText(int code);

}  // namespace host
