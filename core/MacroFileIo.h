// Reading and writing macro files on disk: the one reader and the one writer of the
// macro file manager, veltractl and the Python module. Only regular files of a macro
// file's size are read: a named pipe or a device would block the reader, and a huge file
// is no macro file.
#pragma once

#include <string>
#include <string_view>

namespace macro {

struct FileBytes {
    std::string bytes;
    std::string error;  // empty when the file was read whole
};

// The bytes of the file at `path`; `error` says why it was not read (in the words of
// the system, or "not a regular file", or its size when over LargestFile).
FileBytes ReadFileBytes(const std::string &path);

// Puts `bytes` at `path` as a whole or not at all: they are written to a new file in the
// same folder, flushed to the disk, and that file is then renamed over `path`. A failure
// at any step leaves whatever was at `path` as it was, and no new file behind. A file
// that is replaced keeps its permission bits; a new one gets the usual 0666 less the
// umask. A `path` that is a symbolic link stays one: the file it points to is replaced.
// Returns why it failed, in the words of the system; empty on success.
std::string WriteFileBytes(const std::string &path, std::string_view bytes);

}  // namespace macro
