// Helpers shared by the console's window tests: the simulated line as COM1 (connected
// as START leaves it with support/StartLeaves.h), and the editor's report pane as lines.
#pragma once

#include "console/VeltraEditor.h"
#include "link/SerialDriver.h"
#include "link/SharedState.h"
#include "link/Translator.h"
#include "support/SimLine.h"
#include "support/StartLeaves.h"
#include "ui/RadioGroup.h"

#include <QPlainTextEdit>
#include <QStringList>
#include <QtTest>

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
