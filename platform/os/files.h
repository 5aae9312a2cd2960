// File-system helpers.
#pragma once

#include <cstdint>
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

// A Windows-style path with '\' separators in '/' form.
std::string ToNativePath(const std::string& path);

}  // namespace os
