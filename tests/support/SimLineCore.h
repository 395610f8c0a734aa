// The simulated controller line as COM1, without any window code: a simulator on its
// own pty, the port table pointing at it (put back afterwards), and the port opened on
// request. support/SimLine.h adds the helpers that window tests compare as Qt lists.
#pragma once

#include "link/SerialDriver.h"
#include "sim/SimServer.h"
#include "support/PortNamesGuard.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// The axes whose selection (0x01 and the address) went over the line, in order.
inline std::vector<int> SelectedAxes(const std::string &received)
{
    std::vector<int> axes;
    for (std::size_t p = received.find('\x01'); p != std::string::npos && p + 1 < received.size();
         p = received.find('\x01', p + 2))
        axes.push_back(int(std::string_view("0123456789ABCDEF").find(received[p + 1])) + 1);
    return axes;
}

class SimLine
{
public:
    explicit SimLine(std::vector<int> axes, bool pacing = false) : m_server(options(std::move(axes), pacing))
    {
        std::string error;
        if (!m_server.start(&error))
            throw std::runtime_error("simulator did not start: " + error);
        PortNames[1] = m_server.slavePath();
    }
    ~SimLine() { RS_close(); }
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
    int selections(int axis)
    {
        const std::vector<int> axes = SelectedAxes(received());
        return static_cast<int>(std::count(axes.begin(), axes.end(), axis));
    }

private:
    static sim::Options options(std::vector<int> axes, bool pacing)
    {
        sim::Options o;
        o.axes = std::move(axes);
        o.pacing = pacing;
        return o;
    }

    PortNamesGuard m_portNames;  // before the server: the table is put back after it stops
    sim::Server m_server;
};
