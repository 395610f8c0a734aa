/*
 * Opens a pseudo-terminal pair, makes both ends raw and closes each end at most once.
 */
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
    if (openpty(&master, &m_slave, name, nullptr, nullptr) != 0)
        throw std::system_error(errno, std::generic_category(), "openpty");
    m_master = master;
    m_slavePath = name;
    // The destructor does not run when a constructor throws, so both descriptors are closed here.
    try {
        makeRaw(m_slave);
        makeRaw(master);
    } catch (...) {
        ::close(m_slave);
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
    if (m_slave >= 0)
        ::close(m_slave);
    m_slave = -1;
}

void PtyPair::vanish()
{
    // The exchange gives the descriptor to one caller only, so a peer's thread and the destructor
    // cannot both close it.
    const int fd = m_master.exchange(-1);
    if (fd >= 0)
        ::close(fd);
}

}  // namespace veltra::test
