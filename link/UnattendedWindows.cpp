#include "link/UnattendedWindows.h"

#include "link/AxisSelect.h"

void UnattendedWindows::linkErrorReported(uint8_t code)
{
    if (m_linkCode == 0 && m_linkError.empty())
        m_linkCode = code;
}

bool UnattendedWindows::askError(const std::string &text)
{
    // ReportLinkError asks first whether to close the port, naming the failure.
    if (const auto end = text.find('\n'); end != std::string::npos && m_linkError.empty())
        m_linkError = text.substr(0, end);
    return false;
}

void UnattendedWindows::warn(const std::string &text)
{
    if (onWarn)
        onWarn(text);
}

void UnattendedWindows::addReportLine(const std::string &text)
{
    if (onReport)
        onReport(text);
}

void UnattendedWindows::setAxisSelectorItem(int index)
{
    if (index == m_selectorItem)
        return;
    m_selectorItem = index;
    if (index >= 0)
        SelectAxis(m_line, static_cast<uint8_t>(index + 1));
}

void UnattendedWindows::forgetLinkError()
{
    m_linkCode = 0;
    m_linkError.clear();
}

void UnattendedWindows::address(uint8_t n)
{
    m_line.networkMode = 1;
    m_line.axisConnected[n] = 1;
    if (m_line.activeAxis == n && m_selectorItem == n - 1)
        return;
    // Through the selector, as START's end of search does: one selection on the line.
    m_selectorItem = -1;
    CheckAxis(m_line, n);
}
