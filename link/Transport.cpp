/*
 * Chooses the transport for a port name. A name that starts with a known scheme is split into host
 * and port for the network transport; any other name is taken as a device path. A malformed
 * network name still yields an address, with its host empty, because nullopt would send it to the
 * tty transport as a path.
 */
#include "link/Transport.h"

#include <charconv>

namespace transport {

namespace {

struct Scheme {
    const char *prefix;
    NetAddress::Mode mode;
};
constexpr Scheme Schemes[] = {
    {"tcp://", NetAddress::Mode::Raw},
    {"rfc2217://", NetAddress::Mode::Rfc2217},
    {"tls://", NetAddress::Mode::Tls},
};

// The whole text must be digits: "40x" stops before the end, and "70000" parses but exceeds the
// range.
bool validPort(const std::string &port)
{
    unsigned value = 0;
    const char *end = port.data() + port.size();
    const auto [p, ec] = std::from_chars(port.data(), end, value);
    return !port.empty() && ec == std::errc() && p == end && value >= 1 && value <= 65535;
}

}  // namespace

std::optional<NetAddress> ParseNetAddress(const std::string &portName)
{
    for (const Scheme &s : Schemes) {
        const std::string prefix = s.prefix;
        if (portName.compare(0, prefix.size(), prefix) != 0)
            continue;
        NetAddress a;
        a.mode = s.mode;
        std::string rest = portName.substr(prefix.size());
        if (!rest.empty() && rest.back() == '/')
            rest.pop_back();
        std::string host;
        std::string port;
        if (!rest.empty() && rest.front() == '[') {
            // For "[::1]:4000" the bracket closes at index 4, giving host "::1" and port "4000".
            // The size test comes first so that the index after the bracket exists.
            const auto close = rest.find(']');
            if (close == std::string::npos || close + 1 >= rest.size() || rest[close + 1] != ':')
                return a;
            host = rest.substr(1, close - 1);
            port = rest.substr(close + 2);
        } else {
            const auto colon = rest.rfind(':');
            if (colon == std::string::npos)
                return a;
            host = rest.substr(0, colon);
            port = rest.substr(colon + 1);
            if (host.find(':') != std::string::npos)  // an IPv6 literal needs its brackets
                return a;
        }
        // Commas separate the fields of the library's address strings: refuse them here
        // rather than let a host name add fields of its own.
        if (host.empty() || host.find_first_of(", /()") != std::string::npos || !validPort(port))
            return a;
        a.host = host;
        a.port = port;
        return a;
    }
    return std::nullopt;
}

std::unique_ptr<Transport> TransportFor(const std::string &portName)
{
    if (const auto address = ParseNetAddress(portName))
        return MakeNetTransport(*address);
    return MakeTtyTransport(portName);
}

}  // namespace transport
