// What the macro window tests share: controllers on a simulated line (connected as
// START leaves them with support/StartLeaves.h), and small readers of what the
// operator sees.
#pragma once

#include "console/VeltraEditor.h"
#include "link/AxisSelect.h"
#include "link/SerialDriver.h"
#include "link/SharedState.h"
#include "support/SimLine.h"
#include "support/StartLeaves.h"
#include "ui/RadioGroup.h"

#include <QPlainTextEdit>
#include <QtTest>

#include <map>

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
