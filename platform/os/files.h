// File-system helpers.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace os {

// Appends folder + "/" + name for every file whose extension (text after the
// last '.', or the whole name without one) equals extension exactly, in
// name order; entries beginning with '.' are skipped; sub-folders (not links
// to folders) are searched when recurse is set. Returns 0, or the error code
// that ended the search. A folder that cannot be opened (or an empty folder
// name) gives 0 and nothing. A link to a file counts as that file.
uint32_t ListFilesByExtension(std::vector<std::string>& out, const std::string& folder,
                              const std::string& extension, bool recurse);

// Opens a file that a parameter, a folder listing or a state folder names,
// only when it is a regular file: opened non-blocking (a FIFO or a device
// never holds the caller), checked with fstat and S_ISREG, then the flag
// cleared. accessMode is O_RDONLY or O_RDWR. -1 with errno set when the file
// is missing, cannot be opened or is not regular (EINVAL, EISDIR for a folder).
int OpenRegularFile(const std::string& path, int accessMode);
// The same as a stdio stream; mode is "r", "rb" or "r+b". Null with errno set.
std::FILE* OpenRegularFileStream(const std::string& path, const char* mode);

// A Windows-style path with '\' separators in '/' form.
std::string ToNativePath(const std::string& path);

}  // namespace os
