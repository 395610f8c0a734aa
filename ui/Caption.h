// Captions as people read them.
#pragma once

#include <QString>

namespace ui {

// A control's caption without its mnemonic markers, as a screen reader should say it:
// "&&" is a literal "&", a lone "&" only marks the next letter ("clear && copy" is
// "clear & copy", "E &X I T" is "E X I T"). Blanks around it are dropped.
QString PlainCaption(const QString &caption);

}  // namespace ui
