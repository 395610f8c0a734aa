// Reading and writing macro files on disk, for the file manager and the tools without
// windows. Only regular files of a macro file's size are read: a named pipe or a
// device would block the reader, and a huge file is no macro file.
#pragma once

#include <string>

namespace macro {

struct FileBytes {
    std::string bytes;
    std::string error;  // empty when the file was read whole
};

// The bytes of the file at `path`; `error` says why it was not read (in the words of
// the system, or "not a regular file", or its size when over LargestFile).
FileBytes ReadFileBytes(const std::string &path);

}  // namespace macro
