// A simulator on a real pty, talked to through a Line of the test's own.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "link/Axes.h"
#include "link/Line.h"
#include "sim/SimServer.h"

namespace simtest {

using Clock = std::chrono::steady_clock;

inline double secondsSince(Clock::time_point t0)
{
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

class SimLine : public ::testing::Test
{
protected:
    // The line lets the port go before the simulator stops.
    void TearDown() override
    {
        m_line.close();
        m_server.reset();
    }

    // Starts a simulator (pacing off unless asked) and opens its slave as COM1.
    void start(sim::Options o = {})
    {
        startServer(std::move(o));
        openPort();
    }
    void startServer(sim::Options o)
    {
        m_server = std::make_unique<sim::Server>(std::move(o));
        m_sent = 0;
        std::string error;
        ASSERT_TRUE(m_server->start(&error)) << error;
    }
    void openPort() { ASSERT_EQ(m_line.init(1, m_server->slavePath()), rs::Ok); }
    static sim::Options fast(std::vector<int> axes = {1})
    {
        sim::Options o;
        o.axes = std::move(axes);
        o.pacing = false;
        return o;
    }

    void select(int axis)
    {
        ASSERT_EQ(m_line.sendChar(0x01), rs::Ok);
        ASSERT_EQ(m_line.sendChar(static_cast<uint8_t>(AxisAddress[axis])), rs::Ok);
        m_sent += 2;
    }
    // Every byte goes out through these, so that sync() knows how many to wait for.
    void write(const std::string &bytes)
    {
        ASSERT_EQ(m_line.sendString(bytes), rs::Ok);
        m_sent += bytes.size();
    }
    void send(const std::string &line) { write(line + "\r"); }
    // Waits until the simulator has taken and answered everything sent.
    void sync() { ASSERT_TRUE(m_server->waitReceived(m_sent, 5000)); }
    // Switches echo off the way the program does and swallows the echo of "EF\r".
    void echoOff()
    {
        m_line.clearInput();
        send("EF");
        std::string e;
        ASSERT_EQ(m_line.getBuffer(e, 3), rs::Ok);
        ASSERT_EQ(e, "EF\r");
    }
    // A query read as the translator reads it: one line up to LF.
    std::string query(const std::string &cmd)
    {
        m_line.clearInput();
        send(cmd);
        std::string line;
        const uint8_t r = m_line.getStringLF(line);
        EXPECT_EQ(r, rs::Ok) << cmd << " gave " << line;
        return line;
    }
    // A fixed 16-byte record read as the position poll reads it.
    std::string record(const std::string &cmd, uint8_t expect = rs::Ok)
    {
        m_line.clearInput();
        send(cmd);
        std::string rec;
        EXPECT_EQ(m_line.getBuffer(rec, 16), expect) << cmd << " gave " << rec;
        return rec;
    }
    long value(const std::string &cmd)
    {
        const std::string line = query(cmd);
        return line.size() > 2 ? std::stol(line.substr(2)) : -999999;
    }
    // Reads straight from the port, not through the driver (whose readers end their text
    // at a NUL and a read after a 20 ms gap): until `most` bytes have come or the line has
    // been quiet for quietMs.
    std::string readPort(std::size_t most, int quietMs)
    {
        std::string out;
        char buf[4096];
        pollfd p{m_line.portHandle(), POLLIN, 0};
        while (out.size() < most && ::poll(&p, 1, quietMs) > 0 && (p.revents & POLLIN)) {
            const ssize_t n = ::read(m_line.portHandle(), buf, std::min(sizeof buf, most - out.size()));
            if (n <= 0)
                break;
            out.append(buf, static_cast<std::size_t>(n));
        }
        return out;
    }
    // Everything the simulator has sent once it has answered all we sent. The kernel
    // hands bytes over to the slave a little later, so read until 30 ms of quiet.
    std::string drain()
    {
        sync();
        return readPort(std::string::npos, 30);
    }
    // True when the line stays silent after everything sent has been processed.
    bool silent() { return drain().empty(); }

    // Lets time pass where the point is that nothing changes meanwhile.
    static void pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
    // Polls until pred holds; gives false after timeoutMs.
    static bool waitFor(const std::function<bool()> &pred, int timeoutMs)
    {
        const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (Clock::now() < end) {
            if (pred())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return pred();
    }

    std::unique_ptr<sim::Server> m_server;
    Line m_line;             // opened on the simulator's pty as COM1
    std::size_t m_sent = 0;  // bytes written to the simulator since it started
};

}  // namespace simtest
