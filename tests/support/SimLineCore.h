// The simulated controllers on a pty, without any window code. SimControllers is the
// simulator alone, for a test that opens a Line of its own on it; SimLine is the program
// line's COM1: the port table pointing at the simulator (put back afterwards) and the
// program line opened on request. support/SimLine.h adds the helpers that window tests
// compare as Qt lists.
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

class SimControllers
{
public:
    explicit SimControllers(std::vector<int> axes, bool pacing = false) : m_server(options(std::move(axes), pacing))
    {
        std::string error;
        if (!m_server.start(&error))
            throw std::runtime_error("simulator did not start: " + error);
    }
    SimControllers(const SimControllers &) = delete;
    SimControllers &operator=(const SimControllers &) = delete;

    sim::Server &server() { return m_server; }
    sim::Server *operator->() { return &m_server; }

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

    sim::Server m_server;
};

// The guard is the first base: the table is put back after the simulator stops.
class SimLine : private PortNamesGuard, public SimControllers
{
public:
    explicit SimLine(std::vector<int> axes, bool pacing = false) : SimControllers(std::move(axes), pacing)
    {
        PortNames[1] = server().slavePath();
    }
    ~SimLine() { RS_close(); }

    // Opens COM1 on the program line as START does; true on success.
    bool open() { return RS_init(1) == rs::Ok && RS_setBuffer() == rs::Ok; }
};
