// Network ports are served by a module that is loaded only when the first network port
// is opened: a program that works on local ports never maps gensio or OpenSSL.
#include "link/Line.h"
#include "link/Transport.h"
#include "support/DriverFixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

using namespace veltra::test;

namespace {

bool mapped(const std::string &library)
{
    std::ifstream maps("/proc/self/maps");
    std::stringstream all;
    all << maps.rdbuf();
    return all.str().find(library) != std::string::npos;
}

// One test, so that one process sees the whole sequence (each test runs in its own).
TEST_F(PortTest, TheNetworkModuleIsLoadedWithTheFirstNetworkPortOnly)
{
    ASSERT_FALSE(mapped("veltra_net.so"));
    ASSERT_FALSE(mapped("libgensio"));

    // A local port does not load it.
    ASSERT_EQ(line.init(1, pty.slavePath()), rs::Ok);
    line.close();
    EXPECT_FALSE(mapped("veltra_net.so"));
    EXPECT_FALSE(mapped("libgensio"));

    // A network port does, even one that refuses the connection; the port stays closed
    // and the operator gets the driver's box as for any port that does not open.
    EXPECT_EQ(line.init(1, "tcp://127.0.0.1:1"), rs::InitOpen);
    EXPECT_TRUE(mapped("veltra_net.so"));
    EXPECT_TRUE(mapped("libgensio"));
    EXPECT_EQ(boxes, std::vector<std::string>{"ERROR: invalid handle"});
    EXPECT_EQ(line.portHandle(), -1);
}

TEST(NetModule, IsFoundBesideTheProgramAsInAnInstallation)
{
    const std::string path = transport::NetModulePath();
    EXPECT_NE(path.find("/bin/../"), std::string::npos) << path;
    EXPECT_TRUE(std::ifstream(path).good()) << path;
}

}  // namespace
