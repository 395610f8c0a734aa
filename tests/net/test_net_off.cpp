// A build without network ports (VELTRA_NET=OFF): a network port fails to open as any
// port that cannot be opened does (result 90 and the driver's box), and the operator is
// told first that this build has no network ports.
#include "link/Line.h"
#include "link/LinkWindows.h"
#include "support/DriverFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace veltra::test;

namespace {

// Warnings and driver boxes in the order the operator sees them.
class ShownWindows final : public LinkWindows
{
public:
    explicit ShownWindows(std::vector<std::string> &shown) : m_shown(shown) {}
    void setStatusPanel(int, int, const std::string &) override {}
    bool askError(const std::string &text) override
    {
        m_shown.push_back("? " + text);
        return false;
    }
    void warn(const std::string &text) override { m_shown.push_back("! " + text); }
    void addReportLine(const std::string &) override {}
    void setAxisCaption(const std::string &) override {}
    int axisSelectorItem() const override { return -1; }
    void setAxisSelectorItem(int) override {}
    void stopPolls() override {}
    void showStartScreen() override {}

private:
    std::vector<std::string> &m_shown;
};

class NetOff : public PortTest
{
protected:
    void SetUp() override
    {
        PortTest::SetUp();
        line.setBoxHook([this](const std::string &text) { shown.push_back("box " + text); });
        line.installWindows(&windows);
    }

    std::vector<std::string> shown;
    ShownWindows windows{shown};
};

TEST_F(NetOff, ANetworkPortFailsToOpenAndSaysThisBuildHasNone)
{
    const struct {
        const char *name;
        const char *said;
    } cases[] = {
        {"tcp://127.0.0.1:4001", "tcp://127.0.0.1:4001"},
        {"rfc2217://ser2net.lab:2217", "rfc2217://ser2net.lab:2217"},
        {"tls://[::1]:4443", "tls://[::1]:4443"},
        {"tcp://no-port", "tcp://"},  // not HOST:PORT: the scheme alone
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        shown.clear();
        EXPECT_EQ(line.init(1, c.name), rs::InitOpen);
        EXPECT_EQ(line.comOpen, 0);
        EXPECT_EQ(line.portHandle(), -1);
        EXPECT_EQ(shown, (std::vector<std::string>{"! This build has no network ports: " + std::string(c.said) +
                                                       " cannot be opened.",
                                                   "box ERROR: invalid handle"}));
    }

    // Local ports are not affected.
    shown.clear();
    EXPECT_EQ(line.init(1, pty.slavePath()), rs::Ok);
    EXPECT_TRUE(shown.empty());
}

}  // namespace
