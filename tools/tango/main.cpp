// veltra-tango: the Tango device server of the Veltra controllers. Started as Tango
// servers are, `veltra-tango INSTANCE [Tango options]`, with the site's database, a file
// database (-file=FILE) or none (-nodb -dlist ...).
//
// It listens on the loopback interface unless told otherwise: `--listen ADDRESS[:PORT]`
// (or Tango's own -ORBendPoint) names the interface that clients of other machines reach.
#include "tools/tango/Devices.h"

#include <tango.h>

#include <cstring>
#include <iostream>
#include <string>
#include <vector>

void Tango::DServer::class_factory()
{
    add_class(served::LineClass());
    add_class(served::AxisClass());
}

namespace {

constexpr const char *Usage =
    "Usage: veltra-tango INSTANCE [--listen ADDRESS[:PORT]] [Tango options]\n"
    "The Tango device server of Veltra motion controllers: VeltraLine devices (one per port)\n"
    "and VeltraAxis devices (one per controller). Without --listen or -ORBendPoint it listens\n"
    "on the loopback interface only (127.0.0.1, a port the system chooses).\n"
    "  --listen ADDRESS[:PORT]  the interface (and port) that clients connect to\n"
    "  -file=FILE               a file database in place of the site's database\n"
    "  -nodb -dlist DEVICES     no database at all\n";

// The endpoint of a --listen value: "0.0.0.0:10000", "192.168.1.5", "127.0.0.1:0".
std::string EndpointOf(const std::string &listen)
{
    const std::size_t colon = listen.rfind(':');
    if (colon == std::string::npos)
        return "giop:tcp:" + listen + ":";
    return "giop:tcp:" + listen;
}

}  // namespace

int main(int argc, char *argv[])
{
    std::vector<std::string> args(argv, argv + argc);
    if (argc < 2 || args[1] == "--help" || args[1] == "-h") {
        std::cout << Usage;
        return argc < 2 ? 2 : 0;
    }
    std::vector<std::string> tangoArgs;
    bool endpoint = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--listen") {
            if (i + 1 >= args.size()) {
                std::cerr << "veltra-tango: --listen needs ADDRESS[:PORT]\n";
                return 2;
            }
            tangoArgs.push_back("-ORBendPoint");
            tangoArgs.push_back(EndpointOf(args[++i]));
            endpoint = true;
            continue;
        }
        if (args[i] == "-ORBendPoint")
            endpoint = true;
        tangoArgs.push_back(args[i]);
    }
    if (!endpoint) {
        tangoArgs.push_back("-ORBendPoint");
        tangoArgs.push_back("giop:tcp:127.0.0.1:");
    }
    std::vector<char *> tangoArgv;
    for (std::string &a : tangoArgs)
        tangoArgv.push_back(a.data());
    tangoArgv.push_back(nullptr);
    int tangoArgc = static_cast<int>(tangoArgs.size());
    try {
        Tango::Util *util = Tango::Util::init(tangoArgc, tangoArgv.data());
        util->server_init();
        std::cout << "Ready to accept request" << std::endl;
        util->server_run();
    } catch (const std::bad_alloc &) {
        std::cerr << "veltra-tango: out of memory\n";
        served::StopAll();
        return 1;
    } catch (const CORBA::Exception &e) {
        Tango::Except::print_exception(e);
        served::StopAll();
        return 1;
    }
    served::StopAll();
    Tango::Util::instance()->server_cleanup();
    return 0;
}
