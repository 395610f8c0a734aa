#include "core/MacroFileIo.h"

#include "core/MacroFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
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

}  // namespace macro
