// Network ports live in a module of their own (NetTransport.cpp), loaded the first time
// a network port is opened. A program that only uses local ports never maps gensio and
// the Kerberos and OpenSSL libraries it pulls in: they would cost every start-up time
// and memory for nothing.
//
// The module is looked for at one place only, relative to the running program, so that
// nothing in the environment can choose what code is loaded: <exe dir>/../VELTRA_NET_MODULE,
// which is where both the build tree and an installation put it.
#include "link/Transport.h"

#include <climits>
#include <cstdio>
#include <mutex>

#include <dlfcn.h>
#include <unistd.h>

#ifndef VELTRA_NET_MODULE
#error "VELTRA_NET_MODULE (the module's path below the installation prefix) is set by the build"
#endif

namespace transport {

namespace {

using Factory = Transport *(*)(const NetAddress *);

std::string programDirectory()
{
    char self[PATH_MAX] = {};
    const ssize_t len = readlink("/proc/self/exe", self, sizeof self - 1);
    if (len <= 0)
        return {};
    const std::string path(self, static_cast<std::size_t>(len));
    return path.substr(0, path.rfind('/'));
}

// A network port whose module could not be loaded: it cannot be opened, and says so as
// any port that cannot be opened does (the driver's box, result 90).
class UnavailableTransport final : public Transport
{
public:
    OpenResult open() override { return OpenResult::OpenFailed; }
    Wait waitReadable(const Deadline &) override { return Wait::Failed; }
    long readSome(uint8_t *, std::size_t) override { return -1; }
    Wait waitWritable(const Deadline &) override { return Wait::Failed; }
    long writeSome(const uint8_t *, std::size_t) override { return -1; }
    uint32_t inQueue() override { return 0; }
    void clearInput() override {}
    int handle() const override { return -1; }
};

Factory loadFactory()
{
    const std::string path = NetModulePath();
    // Kept loaded for the rest of the program: transports made by it may still exist.
    void *module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        std::fprintf(stderr, "veltra: network ports are not available: %s\n", dlerror());
        return nullptr;
    }
    auto *make = reinterpret_cast<Factory>(dlsym(module, "veltra_make_net_transport"));
    if (!make)
        std::fprintf(stderr, "veltra: %s is not the network module\n", path.c_str());
    return make;
}

}  // namespace

std::string NetModulePath()
{
    return programDirectory() + "/../" VELTRA_NET_MODULE;
}

std::unique_ptr<Transport> MakeNetTransport(const NetAddress &address)
{
    static std::once_flag once;
    static Factory make = nullptr;
    std::call_once(once, [] { make = loadFactory(); });
    if (!make)
        return std::make_unique<UnavailableTransport>();
    return std::unique_ptr<Transport>(make(&address));
}

}  // namespace transport
