// Network ports live in a module of their own (NetTransport.cpp, see ProgramModule.h),
// loaded the first time a network port is opened: a program that only uses local ports
// never maps gensio and the Kerberos and OpenSSL libraries it pulls in.
#include "link/ProgramModule.h"
#include "link/Transport.h"

#include <mutex>

namespace transport {

namespace {

using Factory = Transport *(*)(const NetAddress *);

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
    return reinterpret_cast<Factory>(
        program_module::Entry("veltra_net.so", "veltra_make_net_transport", "network ports"));
}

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
    if (!make)
        return std::make_unique<UnavailableTransport>();
    return std::unique_ptr<Transport>(make(&address));
}

}  // namespace transport
