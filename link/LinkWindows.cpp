/*
 * Supplies the do-nothing windows that a line uses until real ones are installed.
 */
#include "link/LinkWindows.h"

namespace {

class NoWindows final : public LinkWindows
{
public:
    void setStatusPanel(int, int, const std::string &) override {}
    bool askError(const std::string &) override { return false; }
    void warn(const std::string &) override {}
    void addReportLine(const std::string &) override {}
    void setAxisCaption(const std::string &) override {}
    int axisSelectorItem() const override { return -1; }
    void setAxisSelectorItem(int) override {}
    void stopPolls() override {}
    void showStartScreen() override {}
};

}  // namespace

LinkWindows &NoLinkWindows()
{
    // Built on the first call, so even a caller running during static initialisation gets a
    // finished object.
    static NoWindows none;
    return none;
}
