// Helpers shared by the console's window tests: the simulated line as COM1 with the
// found axes marked as START leaves them, and the editor's report pane as lines.
#pragma once

#include "console/VeltraEditor.h"
#include "link/SerialDriver.h"
#include "link/SharedState.h"
#include "link/Translator.h"
#include "support/SimLine.h"
#include "ui/RadioGroup.h"

#include <QPlainTextEdit>
#include <QStringList>
#include <QtTest>

// Opens the port, marks the axes connected, and makes `active` the active axis through
// the editor's selector with its echo switched off (as START's probe leaves it).
inline bool ConnectAxes(SimLine &line, std::initializer_list<int> axes, bool network, int active)
{
    if (!line.open())
        return false;
    for (int a : axes)
        AxisConnected[a] = 1;
    NetworkMode = network ? 1 : 0;
    for (int a : axes) {
        Frm_editor->RG_axis->setItemIndex(a - 1);
        translate("EF");
    }
    Frm_editor->RG_axis->setItemIndex(active - 1);
    // The echo of "EF" itself is not a reply anybody asked for.
    const bool idle = line->waitIdle(3000);
    RS_clearInput();
    return ActiveAxis == active && idle;
}

// Forgets what the line carried so far, once the simulator has caught up with it.
inline void ClearLineLog(SimLine &line)
{
    line->waitIdle(3000);
    line->clearLog();
}

inline QStringList ReportLines()
{
    return Frm_editor->Memo_rep->toPlainText().split('\n');
}

inline QString LastCommand(SimLine &line, int axis)
{
    const auto cmds = line.commands(axis);
    return cmds.empty() ? QString() : QString::fromStdString(cmds.back());
}
