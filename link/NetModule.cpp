// Network ports live in a module of their own (NetTransport.cpp, see ProgramModule.h),
// loaded the first time a network port is opened: a program that only uses local ports
// never maps gensio and the Kerberos and OpenSSL libraries it pulls in. A build can also
// leave network ports out altogether (VELTRA_NET_PORTS 0): opening one then says so.
#include "link/ProgramModule.h"
#include "link/Transport.h"

#include <cstdio>
#include <mutex>

#ifndef VELTRA_NET_PORTS
#error "VELTRA_NET_PORTS (1 when the network module is built, else 0) is set by the build"
#endif

namespace transport {

namespace {

using Factory = Transport *(*)(const NetAddress *);

// A network port whose module could not be loaded: it cannot be opened, and says so as
// any port that cannot be opened does (the driver's box, result 90).
class UnavailableTransport final : public Transport
{
public:
    explicit UnavailableTransport(std::string notice = {}) : m_notice(std::move(notice)) {}
    std::string notice() const override { return m_notice; }
    OpenResult open() override { return OpenResult::OpenFailed; }
    Wait waitReadable(const Deadline &) override { return Wait::Failed; }
    long readSome(uint8_t *, std::size_t) override { return -1; }
    Wait waitWritable(const Deadline &) override { return Wait::Failed; }
    long writeSome(const uint8_t *, std::size_t) override { return -1; }
    uint32_t inQueue() override { return 0; }
    void clearInput() override {}
    int handle() const override { return -1; }

private:
    std::string m_notice;
};

#if VELTRA_NET_PORTS
Factory loadFactory()
{
    return reinterpret_cast<Factory>(
        program_module::Entry("veltra_net.so", "veltra_make_net_transport", "network ports"));
}
#else
Factory loadFactory()
{
    return nullptr;
}

std::string nameOf(const NetAddress &address)
{
    const char *scheme = address.mode == NetAddress::Mode::Rfc2217 ? "rfc2217://"
                         : address.mode == NetAddress::Mode::Tls   ? "tls://"
                                                                   : "tcp://";
    if (address.host.empty())
        return scheme;
    const bool bracketed = address.host.find(':') != std::string::npos;
    return scheme + (bracketed ? "[" + address.host + "]" : address.host) + ":" + address.port;
}

// The driver's box only says that the port did not open: the line warns why before it.
std::string noNetworkPorts(const NetAddress &address)
{
    const std::string text = "This build has no network ports: " + nameOf(address) + " cannot be opened.";
    std::fprintf(stderr, "veltra: %s\n", text.c_str());
    return text;
}
#endif

}  // namespace

std::string NetModulePath()
{
    return program_module::Path("veltra_net.so");
}

std::unique_ptr<Transport> MakeNetTransport(const NetAddress &address)
{
    static std::once_flag once;
    static Factory make = nullptr;
    std::call_once(once, [] { make = loadFactory(); });
    if (!make) {
#if !VELTRA_NET_PORTS
        return std::make_unique<UnavailableTransport>(noNetworkPorts(address));
#else
        return std::make_unique<UnavailableTransport>();
#endif
    }
    return std::unique_ptr<Transport>(make(&address));
}

}  // namespace transport
