// The simulated controller line as COM1, for window tests: a simulator on its own
// pty, the port table pointing at it, and the port opened on request.
#pragma once

#include "link/SerialDriver.h"
#include "sim/SimServer.h"

#include <QList>

#include <stdexcept>
#include <string_view>
#include <string>
#include <vector>

class SimLine
{
public:
    explicit SimLine(std::vector<int> axes, bool pacing = false) : m_server(options(std::move(axes), pacing))
    {
        std::string error;
        if (!m_server.start(&error))
            throw std::runtime_error("simulator did not start: " + error);
        m_saved = PortNames;
        PortNames[1] = m_server.slavePath();
    }
    ~SimLine()
    {
        RS_close();
        PortNames = m_saved;
    }
    SimLine(const SimLine &) = delete;
    SimLine &operator=(const SimLine &) = delete;

    sim::Server &server() { return m_server; }
    sim::Server *operator->() { return &m_server; }

    // Opens COM1 as START does; true on success.
    bool open() { return RS_init(1) == rs::Ok && RS_setBuffer() == rs::Ok; }

    // The command lines axis took, once the simulator has caught up with the line.
    std::vector<std::string> commands(int axis)
    {
        m_server.waitIdle(3000);
        return m_server.commands(axis);
    }
    std::string received()
    {
        m_server.waitIdle(3000);
        return m_server.received();
    }
    // How often the selection of axis n (0x01 and its address) went over the line.
    int selections(int axis);

private:
    static sim::Options options(std::vector<int> axes, bool pacing)
    {
        sim::Options o;
        o.axes = std::move(axes);
        o.pacing = pacing;
        return o;
    }

    sim::Server m_server;
    PortTable m_saved;
};

// The axes whose selection (0x01 and the address) went over the line, in order.
inline QList<int> SelectionsOf(const std::string &received)
{
    QList<int> axes;
    for (std::size_t p = received.find('\x01'); p != std::string::npos && p + 1 < received.size();
         p = received.find('\x01', p + 2))
        axes << int(std::string_view("0123456789ABCDEF").find(received[p + 1])) + 1;
    return axes;
}

// from, from - 1, ..., downTo: the order of a probe loop.
inline QList<int> Downwards(int from, int downTo)
{
    QList<int> l;
    for (int n = from; n >= downTo; --n)
        l << n;
    return l;
}

inline int SimLine::selections(int axis)
{
    return static_cast<int>(SelectionsOf(received()).count(axis));
}
