// A pseudo-terminal pair standing in for a serial line in tests.
//
// The slave end is what the line opens (a test's own Line opens slavePath(); a window
// test puts it into PortNames for the program line); the master end is the far side of
// the line, where a test or a ScriptedPeer plays the device.
// Both ends start in raw mode so that no byte is translated or echoed.
#pragma once

#include <atomic>
#include <string>

namespace veltra::test {

class PtyPair
{
public:
    // Opens the pair; throws std::system_error when the system has no ptys left.
    PtyPair();
    ~PtyPair();
    PtyPair(const PtyPair &) = delete;
    PtyPair &operator=(const PtyPair &) = delete;

    const std::string &slavePath() const { return m_slavePath; }
    int master() const { return m_master.load(); }
    // The fixture's own descriptor of the slave, -1 once closed. Holding it keeps the
    // tty alive between the driver's opens, as a simulator holding its end does.
    int slave() const { return m_slave; }
    void closeSlave();

    // The line vanishes: the master closes, as when a device is unplugged. The slave
    // path disappears with it.
    void vanish();
    bool vanished() const { return m_master.load() < 0; }

private:
    std::atomic<int> m_master{-1};
    int m_slave = -1;
    std::string m_slavePath;
};

}  // namespace veltra::test
