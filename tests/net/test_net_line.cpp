// The serial driver and the command path over a real ser2net on loopback, in raw and
// in RFC 2217 mode, serving the simulator's pty or a pty the test plays itself.
#include "Ser2net.h"

#include "link/AxisSelect.h"
#include "link/Line.h"
#include "link/LinkWindows.h"
#include "link/Translator.h"
#include "link/Transport.h"
#include "sim/SimServer.h"
#include "support/DriverFixture.h"
#include "support/PtyPair.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <deque>
#include <thread>

using namespace veltra::test;
using transport::NetAddress;

namespace {

// --- port names ---------------------------------------------------------------

struct NameCase {
    const char *name;
    bool network;
    NetAddress::Mode mode;
    const char *host;  // "" when the name cannot be opened
    const char *port;
};

TEST(NetPortNames, ChooseTheTransportAndSplitHostAndPort)
{
    using M = NetAddress::Mode;
    const NameCase cases[] = {
        {"/dev/ttyUSB0", false, M::Raw, "", ""},
        {"tcp://127.0.0.1:2000", true, M::Raw, "127.0.0.1", "2000"},
        {"rfc2217://lab-box.local:3001", true, M::Rfc2217, "lab-box.local", "3001"},
        {"tls://lab-box:3002/", true, M::Tls, "lab-box", "3002"},
        {"tcp://[::1]:2000", true, M::Raw, "::1", "2000"},
        {"rfc2217://[fe80::1%eth0]:2000", true, M::Rfc2217, "fe80::1%eth0", "2000"},
        {"tcp://::1:2000", true, M::Raw, "", ""},       // IPv6 without brackets
        {"tcp://host", true, M::Raw, "", ""},           // no port
        {"tcp://host:0", true, M::Raw, "", ""},         // port out of range
        {"tcp://host:65536", true, M::Raw, "", ""},     // port out of range
        {"tcp://host:20x", true, M::Raw, "", ""},       // not a number
        {"tcp://:2000", true, M::Raw, "", ""},          // no host
        {"tcp://a,ipv6,b:2000", true, M::Raw, "", ""},  // would add fields to the address
        {"tcp://[::1]2000", true, M::Raw, "", ""},      // no colon after the bracket
    };
    for (const NameCase &c : cases) {
        SCOPED_TRACE(c.name);
        const auto a = transport::ParseNetAddress(c.name);
        ASSERT_EQ(a.has_value(), c.network);
        if (!a)
            continue;
        EXPECT_EQ(a->host, c.host);
        if (*c.host) {
            EXPECT_EQ(a->mode, c.mode);
            EXPECT_EQ(a->port, c.port);
        }
    }
}

// --- opening failures (no server needed) ----------------------------------------

class NetOpenFailure : public ::testing::TestWithParam<std::string>
{
protected:
    void SetUp() override
    {
        line.setBoxHook([this](const std::string &text) { boxes.push_back(text); });
    }
    std::vector<std::string> boxes;
    Line line;
};

// Each opens `name` as COM1 and expects the opening failure, its box, and no port held,
// within 3 s.
void expectOpeningFailure(Line &line, const std::string &name, const std::vector<std::string> &boxes)
{
    const auto t0 = Clock::now();
    EXPECT_EQ(line.init(1, name), rs::InitOpen);
    EXPECT_LT(msSince(t0), 3000.0);
    EXPECT_EQ(boxes, std::vector<std::string>{"ERROR: invalid handle"});
    EXPECT_EQ(line.comOpen, 0);
    EXPECT_EQ(line.portHandle(), -1);
}

TEST_P(NetOpenFailure, RefusedPort)
{
    expectOpeningFailure(line, GetParam() + "://127.0.0.1:" + std::to_string(FreeLoopbackPort()), boxes);
}

TEST_P(NetOpenFailure, UnresolvableHost)
{
    expectOpeningFailure(line, GetParam() + "://no-such-host.invalid:2000", boxes);
}

TEST_P(NetOpenFailure, MalformedName)
{
    expectOpeningFailure(line, GetParam() + "://127.0.0.1", boxes);
}

// A listener that accepts and never answers: the telnet and TLS modes wait for answers
// that never come and give up; raw TCP has nothing to negotiate, so there it is a quiet
// line whose reads time out as usual.
TEST_P(NetOpenFailure, ListenerThatNeverAnswers)
{
    SilentListener listener;
    const std::string name = GetParam() + "://127.0.0.1:" + std::to_string(listener.port());
    if (GetParam() != "tcp") {
        expectOpeningFailure(line, name, boxes);
        return;
    }
    ASSERT_EQ(line.init(1, name), rs::Ok);
    uint8_t b = 0;
    EXPECT_EQ(line.getChar(b), rs::GetCharTimeout);
    EXPECT_TRUE(boxes.empty());
}

INSTANTIATE_TEST_SUITE_P(Modes, NetOpenFailure, ::testing::Values("tcp", "rfc2217", "tls"),
                         [](const auto &p) { return p.param; });

// --- against ser2net -----------------------------------------------------------

// gensio's selector waits in whole milliseconds, rounded up: a network wait may end up
// to 1 ms later than a tty's, on top of the kernel's timer slack.
constexpr double SelectorGrainMs = 1.0;

enum class Mode { Raw, Rfc2217 };
std::string modeName(const ::testing::TestParamInfo<Mode> &info)
{
    return info.param == Mode::Raw ? "Raw" : "Rfc2217";
}

// The windows as the command path sees them: questions recorded and answered Yes.
class AnsweringWindows final : public LinkWindows
{
public:
    void setStatusPanel(int, int, const std::string &) override {}
    bool askError(const std::string &text) override
    {
        questions.push_back(text);
        return true;
    }
    void warn(const std::string &) override {}
    void addReportLine(const std::string &) override {}
    void setAxisCaption(const std::string &) override {}
    int axisSelectorItem() const override { return m_item; }
    void setAxisSelectorItem(int index) override { m_item = index; }
    void stopPolls() override {}
    void showStartScreen() override { ++startScreens; }

    std::vector<std::string> questions;
    int startScreens = 0;

private:
    int m_item = -1;
};

// A line of the test's own through ser2net in the parameter's mode to a device (url(),
// opened as COM1), with the line's boxes and questions recorded.
class ServedLine : public ::testing::TestWithParam<Mode>
{
protected:
    void startServer(const std::string &device)
    {
        if (Ser2net::program().empty())
            GTEST_SKIP() << "ser2net is not installed (scripts/setup installs it); network ports not tested";
        m_server = std::make_unique<Ser2net>(device);
        std::string error;
        ASSERT_TRUE(m_server->start(&error)) << error;
        m_url = GetParam() == Mode::Raw ? m_server->rawUrl() : m_server->rfc2217Url();
        line.setBoxHook([this](const std::string &text) { boxes.push_back(text); });
        line.installWindows(&windows);
    }
    // The line lets its connection go before the servers stop.
    void TearDown() override { line.close(); }
    Ser2net &server() { return *m_server; }
    const std::string &url() const { return m_url; }

    std::vector<std::string> boxes;
    AnsweringWindows windows;
    Line line;

private:
    std::unique_ptr<Ser2net> m_server;
    std::string m_url;
};

// The simulator with axes 1..3 at line speed behind ser2net.
class SimBehindSer2net : public ServedLine
{
protected:
    void SetUp() override
    {
        sim::Options o;
        o.axes = {1, 2, 3};
        o.pacing = true;
        m_sim = std::make_unique<sim::Server>(o);
        std::string error;
        ASSERT_TRUE(m_sim->start(&error)) << error;
        startServer(m_sim->slavePath());
    }
    sim::Server &sim() { return *m_sim; }

private:
    std::unique_ptr<sim::Server> m_sim;
};

TEST_P(SimBehindSer2net, StartFindsThreeControllersAndAQueryWorks)
{
    ASSERT_EQ(line.init(1, url()), rs::Ok) << server().log();
    ASSERT_EQ(line.setBuffer(), rs::Ok);
    EXPECT_TRUE(boxes.empty());
    line.networkMode = 1;
    // START's probe loop, from the highest axis down.
    for (uint8_t n = 4; n >= 1; --n)
        EXPECT_EQ(ProbeAxis(line, n).answered, n <= 3) << "axis " << int(n);
    WaitMs(50);  // START gives the controllers time before its next command, too
    EXPECT_EQ(line.activeAxis, 1);
    EXPECT_EQ(line.axisConnected[1] + line.axisConnected[2] + line.axisConnected[3] + line.axisConnected[4], 3);
    const std::string reply = translate(line, "tp");
    EXPECT_EQ(reply.substr(0, 2), "P:") << reply;
    EXPECT_TRUE(windows.questions.empty());
}

TEST_P(SimBehindSer2net, SilentReadEndsAfterItsTimeOut)
{
    ASSERT_EQ(line.init(1, url()), rs::Ok) << server().log();
    SendSelection(line, 9);  // nobody answers to axis 9
    line.clearInput();
    uint8_t b = 0;
    const auto t0 = Clock::now();
    const double cpu0 = processCpuMs();
    EXPECT_EQ(line.getChar(b), rs::GetCharTimeout);
    const double ms = msSince(t0);
    EXPECT_GE(ms, 820.0);
    EXPECT_LE(ms, 820.0 + TimerSlackMs + SelectorGrainMs);
    EXPECT_LT(processCpuMs() - cpu0, 20.0) << "the wait used the processor";
    std::string text;
    const auto t1 = Clock::now();
    EXPECT_EQ(line.getBuffer(text, 16), rs::GetBufferShort);
    EXPECT_GE(msSince(t1), 800.0 + 20 * 16);
    EXPECT_LE(msSince(t1), 800.0 + 20 * 16 + TimerSlackMs + SelectorGrainMs);
}

// The far port as ser2net set it up for us, read back from the pty. In RFC 2217 mode
// ser2net's own setting (19200 7E1) must have been replaced by ours.
TEST_P(SimBehindSer2net, FarPortRunsAt9600_8N1)
{
    ASSERT_EQ(line.init(1, url()), rs::Ok) << server().log();
    // The settings are in place once a byte has made the round trip.
    line.networkMode = 1;
    ASSERT_TRUE(ProbeAxis(line, 1).answered);
    const int fd = ::open(sim().slavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    termios t{};
    ASSERT_EQ(tcgetattr(fd, &t), 0);
    ::close(fd);
    EXPECT_EQ(cfgetospeed(&t), B9600);
    EXPECT_EQ(cfgetispeed(&t), B9600);
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB), 0u);
}

// ser2net dies while a read waits for the reply: the read fails at once (not after its
// time-out), without spinning, and the command path asks the link-error question.
TEST_P(SimBehindSer2net, ServerKilledMidExchangeTakesTheLinkErrorPath)
{
    ASSERT_EQ(line.init(1, url()), rs::Ok) << server().log();
    ASSERT_EQ(line.setBuffer(), rs::Ok);
    SendSelection(line, 9);
    line.clearInput();
    std::thread killer([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        server().kill();
    });
    uint8_t b = 0;
    const auto t0 = Clock::now();
    const double cpu0 = processCpuMs();
    const uint8_t r = line.getChar(b);
    const double ms = msSince(t0);
    const double cpu = processCpuMs() - cpu0;
    killer.join();
    EXPECT_EQ(r, rs::GetCharRead);
    EXPECT_GE(ms, 190.0);
    EXPECT_LT(ms, 400.0);  // well before the 820 ms time-out
    EXPECT_LT(cpu, 50.0) << "the wait used the processor";
    // The next command finds the line gone and asks; answering Yes closes the port.
    line.activeAxis = 1;
    const auto t1 = Clock::now();
    const std::string reply = translate(line, "TP");
    EXPECT_LT(msSince(t1), 100.0);
    EXPECT_EQ(reply.rfind("ERROR[translate]", 0), 0u) << reply;
    ASSERT_FALSE(windows.questions.empty());
    EXPECT_NE(windows.questions.front().find("Close COM port now?"), std::string::npos);
    EXPECT_EQ(line.comOpen, 0);
    EXPECT_EQ(windows.startScreens, 1);
}

// ser2net dies while the line is idle: the next commands fail as writes or reads (a
// closed connection must not raise SIGPIPE and end the program).
TEST_P(SimBehindSer2net, ServerKilledWhileIdleFailsTheNextCommands)
{
    ASSERT_EQ(line.init(1, url()), rs::Ok) << server().log();
    line.networkMode = 1;
    ASSERT_TRUE(ProbeAxis(line, 1).answered);
    server().kill();
    uint8_t failures = 0;
    for (int i = 0; i < 5; ++i) {
        if (line.sendString("TP\r") != rs::Ok)
            ++failures;
        WaitMs(20);  // time for the peer's reset to come back
    }
    EXPECT_GE(failures, 4);
    std::string reply;
    EXPECT_EQ(line.getBuffer(reply, 16), rs::GetBufferRead);
}

INSTANTIATE_TEST_SUITE_P(Ser2net, SimBehindSer2net, ::testing::Values(Mode::Raw, Mode::Rfc2217), modeName);

// TLS: the simulator behind ser2net's TLS accepter, whose certificate is made out to
// "localhost" by a CA of the test's own, given through VELTRA_TLS_CA.
class TlsBehindSer2net : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (Ser2net::program().empty())
            GTEST_SKIP() << "ser2net is not installed (scripts/setup installs it); TLS ports not tested";
        char dir[] = "/tmp/veltra-tls-XXXXXX";
        ASSERT_NE(::mkdtemp(dir), nullptr);
        m_dir = dir;
        ASSERT_TRUE(MakeCertificates(m_dir, "DNS:localhost")) << "openssl could not make the certificates";
        sim::Options o;
        o.axes = {1};
        m_sim = std::make_unique<sim::Server>(o);
        std::string error;
        ASSERT_TRUE(m_sim->start(&error)) << error;
        m_server = std::make_unique<Ser2net>(m_sim->slavePath());
        m_server->serveTls(m_dir + "/server.key", m_dir + "/server.pem");
        ASSERT_TRUE(m_server->start(&error)) << error;
        line.setBoxHook([this](const std::string &text) { boxes.push_back(text); });
    }
    void TearDown() override
    {
        line.close();
        unsetenv("VELTRA_TLS_CA");
        m_server.reset();
        if (!m_dir.empty())
            std::system(("rm -rf '" + m_dir + "'").c_str());
    }

    std::string m_dir;
    std::unique_ptr<sim::Server> m_sim;
    std::unique_ptr<Ser2net> m_server;
    std::vector<std::string> boxes;
    Line line;
};

TEST_F(TlsBehindSer2net, ServerWithTheGivenCaAndTheHostsNameIsTaken)
{
    setenv("VELTRA_TLS_CA", (m_dir + "/ca.pem").c_str(), 1);
    // localhost resolves to ::1 first, where nobody listens; the next address is taken.
    ASSERT_EQ(line.init(1, m_server->tlsUrl("localhost")), rs::Ok) << m_server->log();
    EXPECT_TRUE(boxes.empty());
    line.networkMode = 1;
    EXPECT_TRUE(ProbeAxis(line, 1).answered);
}

// Each of these is a server that must not be trusted with the line: the opening failure.
TEST_F(TlsBehindSer2net, ServerThatCannotBeTrustedIsRefused)
{
    struct Case {
        const char *what;
        std::string ca;  // empty: the system's CAs
        std::string host;
    };
    const Case cases[] = {
        {"CA unknown to the system", "", "localhost"},
        {"certificate not made out to the address", m_dir + "/ca.pem", "127.0.0.1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.ca.empty())
            unsetenv("VELTRA_TLS_CA");
        else
            setenv("VELTRA_TLS_CA", c.ca.c_str(), 1);
        boxes.clear();
        expectOpeningFailure(line, m_server->tlsUrl(c.host), boxes);
        line.close();
    }
}

// A pty the test plays itself behind ser2net: exact bytes both ways.
class PtyBehindSer2net : public ServedLine
{
protected:
    void SetUp() override
    {
        startServer(m_pty.slavePath());
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_EQ(line.init(1, url()), rs::Ok) << server().log();
        // ser2net opens the device (and drops what waited there) once it has taken the
        // connection; a byte that made its way through shows that it has.
        ASSERT_EQ(line.sendChar('?'), rs::Ok);
        ASSERT_EQ(deviceReceives(1), "?");
    }
    // The next n bytes that reached the device.
    std::string deviceReceives(std::size_t n)
    {
        std::string got;
        const auto until = Clock::now() + std::chrono::seconds(3);
        while (got.size() < n && Clock::now() < until) {
            pollfd p{m_pty.master(), POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0)
                continue;
            char buf[256];
            const ssize_t k = ::read(m_pty.master(), buf, std::min(sizeof buf, n - got.size()));
            if (k > 0)
                got.append(buf, static_cast<std::size_t>(k));
        }
        return got;
    }
    void deviceSends(const std::string &bytes)
    {
        ASSERT_EQ(::write(m_pty.master(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

private:
    PtyPair m_pty;
};

// 0xFF is the telnet IAC byte: it must be escaped on the wire and arrive once.
TEST_P(PtyBehindSer2net, IacSurvivesBothWays)
{
    const std::string bytes = "\xff\xff"
                              "A\xff\xfa\xf0"
                              "B";
    ASSERT_EQ(line.sendString(bytes), rs::Ok);
    ASSERT_EQ(line.sendChar(0xff), rs::Ok);
    EXPECT_EQ(deviceReceives(bytes.size() + 1), bytes + "\xff");

    deviceSends(bytes);
    std::string got;
    EXPECT_EQ(line.getBuffer(got, static_cast<uint16_t>(bytes.size())), rs::Ok);
    EXPECT_EQ(got, bytes);
}

// inQueue counts what arrived, a counted read takes exactly its count and leaves the
// rest, and clearInput discards what is waiting.
TEST_P(PtyBehindSer2net, QueueCountsAndCountedReadsAreExact)
{
    deviceSends("0123456789abcdefXYZW");
    EXPECT_TRUE(eventually([this] { return line.inQueue() == 20; })) << line.inQueue();
    std::string got;
    EXPECT_EQ(line.getBuffer(got, 16), rs::Ok);
    EXPECT_EQ(got, "0123456789abcdef");
    EXPECT_EQ(line.inQueue(), 4u);
    line.clearInput();
    EXPECT_EQ(line.inQueue(), 0u);
    // As callers do: a command after the discard, and its reply. In RFC 2217 mode the
    // server's purge goes ahead of the command on the connection.
    ASSERT_EQ(line.sendString("Q\r"), rs::Ok);
    EXPECT_EQ(deviceReceives(2), "Q\r");
    deviceSends("ok\r\n");
    EXPECT_EQ(line.getStringLF(got), rs::Ok);
    EXPECT_EQ(got, "ok");
}

// Bytes more than 20 ms apart end a read as they do on a tty.
TEST_P(PtyBehindSer2net, GapEndsARead)
{
    std::thread device([this] {
        deviceSends("abc");
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        deviceSends("def");
    });
    std::string got;
    const auto t0 = Clock::now();
    const uint8_t r = line.getBuffer(got, 16);
    const double ms = msSince(t0);
    device.join();
    EXPECT_EQ(r, rs::GetBufferShort);
    EXPECT_EQ(got, "abc");
    EXPECT_LT(ms, 60.0);  // before "def" was even sent
    EXPECT_EQ(line.getBuffer(got, 3), rs::Ok);
    EXPECT_EQ(got, "def");
}

INSTANTIATE_TEST_SUITE_P(Ser2net, PtyBehindSer2net, ::testing::Values(Mode::Raw, Mode::Rfc2217), modeName);

}  // namespace
