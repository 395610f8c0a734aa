// What the command path (translate, ReadPosition, SelectAxis, CheckAxis,
// ReportLinkError) needs of the windows, and nothing more.
//
// Each line has its windows (Line::installWindows): the program installs its own on the
// program line at start-up, as it installs the pump and box hooks; a tool or a server
// installs unattended answers (link/UnattendedWindows.h) on each line it makes. The
// command path itself stays free of any window code and is tested against a stand-in.
// With nothing installed every call does nothing and every question is answered No.
#pragma once

#include <cstdint>
#include <string>

class LinkWindows
{
public:
    virtual ~LinkWindows() = default;

    // Writes panel `panel` of the main window's status row of axis 1..StatusRowAxes.
    virtual void setStatusPanel(int axis, int panel, const std::string &text) = 0;

    // Told the driver's code of a link error just before the questions about it (for a
    // client that keeps the code; the program's windows show the questions only).
    virtual void linkErrorReported(uint8_t) {}
    // A modal error box with Yes and No; true when the operator answered Yes.
    virtual bool askError(const std::string &text) = 0;
    // A modal warning box with OK.
    virtual void warn(const std::string &text) = 0;

    // Adds a line at the end of the command editor's report pane and paints it at once.
    virtual void addReportLine(const std::string &text) = 0;
    // The command editor's axis caption bar.
    virtual void setAxisCaption(const std::string &caption) = 0;

    // The command editor's axis selector: item k-1 stands for axis k, -1 for none.
    // Setting an item other than the selected one runs the selector's change handling
    // (which calls SelectAxis) before it returns; setting the selected one does nothing.
    virtual int axisSelectorItem() const = 0;
    virtual void setAxisSelectorItem(int index) = 0;

    // Switches off both timer-driven polls: the position monitor's and the editor's
    // receive timer.
    virtual void stopPolls() = 0;
    // Hides the main window and shows the start screen.
    virtual void showStartScreen() = 0;
};

// The stand-in of a line without windows: every call does nothing and every question is
// answered No. It keeps no state, so all lines may share it.
LinkWindows &NoLinkWindows();

// Installs the program line's windows (Line::installWindows); nullptr puts back the
// stand-in. Defined with the program line.
void InstallLinkWindows(LinkWindows *windows);
