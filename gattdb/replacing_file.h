// The database's file writer is the platform's ReplacingFile
// (platform/os/replacing_file.h): a temporary file beside the target, renamed
// over it on Commit.
#pragma once

#include "platform/os/replacing_file.h"

namespace gattdb {

using os::ReplaceFileContent;
using os::ReplacingFile;

}  // namespace gattdb
