#include "link/UnattendedWindows.h"

#include "link/AxisSelect.h"
#include "link/LinkErrorText.h"
#include "link/ResultCodes.h"

#include <string_view>

namespace {

// The driver's code whose text a link question names (its first line); 0 for none.
uint8_t codeOfLinkError(std::string_view text)
{
    for (int code = 1; code < rs::EmptyLine; ++code)
        if (LinkErrorText(static_cast<uint8_t>(code)) == text)
            return static_cast<uint8_t>(code);
    return 0;
}

}  // namespace

bool UnattendedWindows::askError(const std::string &text)
{
    // ReportLinkError asks first whether to close the port, naming the failure.
    if (const auto end = text.find('\n'); end != std::string::npos && m_linkError.empty()) {
        m_linkError = text.substr(0, end);
        m_linkCode = codeOfLinkError(m_linkError);
    }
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
