// The simulated controller line as COM1, for window tests: a simulator on its own
// pty, the port table pointing at it, and the port opened on request.
#pragma once

#include "link/SerialDriver.h"
#include "sim/SimServer.h"

#include <stdexcept>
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
    int selections(int axis)
    {
        const std::string r = received();
        const std::string sel{'\x01', "0123456789ABCDEF"[axis - 1]};
        int count = 0;
        for (std::size_t p = r.find(sel); p != std::string::npos; p = r.find(sel, p + 2))
            ++count;
        return count;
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
    std::array<std::string, 7> m_saved;
};
