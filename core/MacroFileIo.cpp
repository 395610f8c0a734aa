#include "core/MacroFileIo.h"

#include "core/MacroFile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <libgen.h>
#include <sys/stat.h>
#include <unistd.h>

namespace macro {

namespace {

class Fd
{
public:
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

std::string systemError()
{
    return std::strerror(errno);
}

std::string folderOf(const std::string &path)
{
    std::string copy = path;
    return ::dirname(copy.data());
}

std::string nameOf(const std::string &path)
{
    std::string copy = path;
    return ::basename(copy.data());
}

// Writes all of `bytes`, retrying short writes and EINTR.
bool writeAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

mode_t newFileMode()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

}  // namespace

FileBytes ReadFileBytes(const std::string &path)
{
    FileBytes out;
    // Non-blocking: opening a named pipe must not wait for a writer. The kind of file is
    // checked on the opened descriptor, so that it cannot change between check and read.
    const Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0) {
        out.error = systemError();
        return out;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        out.error = systemError();
        return out;
    }
    if (!S_ISREG(st.st_mode)) {
        out.error = "not a regular file";
        return out;
    }
    if (static_cast<unsigned long long>(st.st_size) > LargestFile) {
        out.error = "the file holds " + std::to_string(st.st_size) + " bytes; a macro file holds at most " +
                    std::to_string(LargestFile);
        return out;
    }
    // Read to its end, but never past the limit (the file may grow meanwhile).
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            out.error = systemError();
            out.bytes.clear();
            return out;
        }
        if (n == 0)
            break;
        out.bytes.append(buffer, static_cast<std::size_t>(n));
        if (out.bytes.size() > LargestFile) {
            out.error = "the file holds more than " + std::to_string(LargestFile) + " bytes; it is no macro file";
            out.bytes.clear();
            return out;
        }
    }
    return out;
}

std::string WriteFileBytes(const std::string &given, std::string_view bytes)
{
    // A symbolic link stays a link: the file it points to is the one replaced (the new
    // file is made beside that one, since a rename cannot cross file systems).
    std::string path = given;
    struct stat entry {};
    if (::lstat(given.c_str(), &entry) == 0 && S_ISLNK(entry.st_mode)) {
        if (char *target = ::realpath(given.c_str(), nullptr)) {
            path = target;
            std::free(target);
        }
    }
    const std::string folder = folderOf(path);
    std::string temp = folder + "/." + nameOf(path) + ".XXXXXX";
    const Fd fd(::mkostemp(temp.data(), O_CLOEXEC));
    if (fd.get() < 0)
        return systemError();
    struct stat old {};
    const mode_t mode = ::stat(path.c_str(), &old) == 0 ? (old.st_mode & 07777) : newFileMode();
    std::string error;
    if (::fchmod(fd.get(), mode) != 0 || !writeAll(fd.get(), bytes) || ::fsync(fd.get()) != 0 ||
        ::rename(temp.c_str(), path.c_str()) != 0) {
        error = systemError();
        ::unlink(temp.c_str());
        return error;
    }
    // The rename itself is on the disk once the folder is.
    const Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0)
        ::fsync(dir.get());
    return {};
}

}  // namespace macro
