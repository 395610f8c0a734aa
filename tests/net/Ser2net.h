// A real ser2net (Debian's), started by a test on loopback, serving one serial device
// (a pty: the simulator's or a test's own) on two ports: raw TCP and telnet with the
// COM-port control of RFC 2217.
#pragma once

#include <string>

#include <sys/types.h>

namespace veltra::test {

class Ser2net
{
public:
    // The ser2net program, or empty when it is not installed.
    static std::string program();

    // `rawSettings` and `telnetSettings` are the device settings ser2net applies when a
    // client connects on that port (its "9600n81" notation).
    Ser2net(std::string device, std::string rawSettings = "9600n81", std::string telnetSettings = "19200e71");
    ~Ser2net();
    Ser2net(const Ser2net &) = delete;
    Ser2net &operator=(const Ser2net &) = delete;

    // Also serve the device over TLS with this key and certificate (before start()).
    void serveTls(std::string key, std::string cert)
    {
        m_tlsKey = std::move(key);
        m_tlsCert = std::move(cert);
    }

    // Starts it and waits until its ports take connections; false with a reason.
    bool start(std::string *error);
    // Kills it at once (SIGKILL), as a crash or a power cut of the box would.
    void kill();

    int rawPort() const { return m_rawPort; }
    int telnetPort() const { return m_telnetPort; }
    std::string rawUrl() const { return "tcp://127.0.0.1:" + std::to_string(m_rawPort); }
    std::string rfc2217Url() const { return "rfc2217://127.0.0.1:" + std::to_string(m_telnetPort); }
    std::string tlsUrl(const std::string &host) const { return "tls://" + host + ":" + std::to_string(m_tlsPort); }
    // What ser2net wrote, for failure messages.
    std::string log() const;

private:
    std::string m_device, m_rawSettings, m_telnetSettings;
    std::string m_tlsKey, m_tlsCert;
    std::string m_dir;
    int m_rawPort = 0;
    int m_telnetPort = 0;
    int m_tlsPort = 0;
    pid_t m_pid = -1;
};

// Makes a certificate authority (dir/ca.pem) and a server key and certificate signed by
// it (dir/server.key, dir/server.pem) with the subject alternative names `names` (in
// openssl's "DNS:localhost,IP:127.0.0.1" form); false when openssl is missing or fails.
bool MakeCertificates(const std::string &dir, const std::string &names);

// A loopback TCP port that nobody listens on at the moment of the call.
int FreeLoopbackPort();

// A loopback listener that takes connections into its backlog and never says a word.
class SilentListener
{
public:
    SilentListener();
    ~SilentListener();
    SilentListener(const SilentListener &) = delete;
    SilentListener &operator=(const SilentListener &) = delete;
    int port() const { return m_port; }

private:
    int m_fd = -1;
    int m_port = 0;
};

}  // namespace veltra::test
