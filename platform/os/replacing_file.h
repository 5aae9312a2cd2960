// ReplacingFile: writes a file as a new temporary file in the target's folder
// and renames it over the target only on Commit, so a writer that fails
// leaves the earlier file as it was, and nothing is ever written through a
// symbolic link: a target that is a link is replaced by the new file, and the
// link's target is left alone. The new file gets the mode given to Open
// (0666 unless said otherwise) less the umask.
//
// An object that is not committed removes its temporary file when it goes.
//
// THREAD-SAFETY: one object is used on one thread; objects of several
// threads may write beside the same target (their temporary names differ).
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace os {

class ReplacingFile {
public:
    ReplacingFile() = default;
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    // Creates the temporary file for target with the mode; false (errno set)
    // when it cannot be created.
    bool Open(const std::string& target, mode_t mode = 0666);
    // Appends to the temporary file; false (errno set) on a write error.
    bool Write(std::string_view bytes);
    // Flushes, closes and renames the temporary file over the target; false
    // (errno set, the target untouched, no temporary left) when any of it fails.
    bool Commit();
    // Removes the temporary file; the target is untouched.
    void Abandon();

    bool IsOpen() const { return fd_ >= 0; }

private:
    int fd_ = -1;
    std::string target_;
    std::string temporary_;
};

// The whole of content written to target through a ReplacingFile with the
// mode; false (errno set) when it could not be.
bool ReplaceFileContent(const std::string& target, std::string_view content, mode_t mode = 0666);

}  // namespace os
