// The windows the command path reaches (LinkWindows), answered without a person: for
// the command-line tool and the Python module, which tell a failure in their own way.
#pragma once

#include "link/Line.h"
#include "link/LinkWindows.h"

#include <cstdint>
#include <functional>
#include <string>

// What the command path asks of the windows, answered without a person: a link question
// is answered No (the port stays open; the caller reports the failure, which is kept
// here), warnings and report lines go to the callbacks, and the axis selector is a
// number that selects its axis when it changes, as the editor's selector does.
class UnattendedWindows final : public LinkWindows
{
public:
    // The answers for `line`: the selector selects its axes on it. Install them with
    // line.installWindows; the line must outlive them.
    explicit UnattendedWindows(Line &line) : m_line(line) {}

    std::function<void(const std::string &)> onWarn, onReport;

    void setStatusPanel(int, int, const std::string &) override {}
    void linkErrorReported(uint8_t code) override;
    bool askError(const std::string &text) override;
    void warn(const std::string &text) override;
    void addReportLine(const std::string &text) override;
    void setAxisCaption(const std::string &) override {}
    int axisSelectorItem() const override { return m_selectorItem; }
    void setAxisSelectorItem(int index) override;
    void stopPolls() override {}
    void showStartScreen() override {}

    // The first link error reported since the last `forgetLinkError`: its driver code
    // and text ("ERROR[getChar]:timeout"); code 0 when none was.
    uint8_t linkErrorCode() const { return m_linkCode; }
    const std::string &linkError() const { return m_linkError; }
    void forgetLinkError();

    // Makes axis n the one the line addresses on a network line: it counts as connected,
    // and its selection goes out through the selector unless the line addresses it already.
    void address(uint8_t n);

private:
    Line &m_line;
    int m_selectorItem = -1;
    uint8_t m_linkCode = 0;
    std::string m_linkError;
};
