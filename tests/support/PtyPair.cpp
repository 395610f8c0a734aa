#include "support/PtyPair.h"

#include <cerrno>
#include <system_error>

#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace veltra::test {

namespace {
void makeRaw(int fd)
{
    termios t{};
    if (tcgetattr(fd, &t) != 0)
        throw std::system_error(errno, std::generic_category(), "tcgetattr on pty");
    cfmakeraw(&t);
    if (tcsetattr(fd, TCSANOW, &t) != 0)
        throw std::system_error(errno, std::generic_category(), "tcsetattr on pty");
}
}  // namespace

PtyPair::PtyPair()
{
    int master = -1;
    char name[256] = {};
    if (openpty(&master, &slave_, name, nullptr, nullptr) != 0)
        throw std::system_error(errno, std::generic_category(), "openpty");
    master_ = master;
    slavePath_ = name;
    try {
        makeRaw(slave_);
        makeRaw(master);
    } catch (...) {
        ::close(slave_);
        ::close(master);
        throw;
    }
}

PtyPair::~PtyPair()
{
    closeSlave();
    vanish();
}

void PtyPair::closeSlave()
{
    if (slave_ >= 0)
        ::close(slave_);
    slave_ = -1;
}

void PtyPair::vanish()
{
    const int fd = master_.exchange(-1);
    if (fd >= 0)
        ::close(fd);
}

}  // namespace veltra::test
