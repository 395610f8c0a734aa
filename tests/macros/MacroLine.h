// What the macro window tests share: controllers on a simulated line, found and made
// ready the way START leaves them, and small readers of what the operator sees.
#pragma once

#include "console/VeltraEditor.h"
#include "link/AxisSelect.h"
#include "link/SerialDriver.h"
#include "link/SharedState.h"
#include "support/SimLine.h"
#include "ui/RadioGroup.h"

#include <QPlainTextEdit>
#include <QtTest>

#include <map>

// Opens the port to the simulated axes, marks them found, switches their echo off
// (as START does) and leaves axis `active` addressed through the editor's selector.
inline void connectAxes(SimLine &line, std::initializer_list<int> axes, bool network, int active)
{
    QVERIFY(line.open());
    NetworkMode = network ? 1 : 0;
    for (int a : axes) {
        AxisConnected[a] = 1;
        SendSelection(static_cast<uint8_t>(a));
        RS_sendString("EF\r");
    }
    QVERIFY(line->waitIdle(3000));
    Frm_editor->RG_axis->setItemIndex(active - 1);
    QCOMPARE(int(ActiveAxis), active);
    QVERIFY(line->waitIdle(3000));
    RS_clearInput();
    line->clearLog();
}

// The macros the simulated controller holds, slot by slot (empty slots left out).
inline std::map<int, std::string> heldMacros(SimLine &line, int axis)
{
    line->waitIdle(3000);
    std::map<int, std::string> m;
    for (int n = 0; n < 32; ++n)
        if (std::string text = line->macro(axis, n); !text.empty())
            m[n] = text;
    return m;
}

inline QStringList memoLines(const QPlainTextEdit *memo)
{
    return memo->toPlainText().split('\n');
}
