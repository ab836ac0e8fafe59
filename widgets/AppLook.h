#pragma once

#include <QColor>
#include <QFont>

namespace qv {

// The colours the panels and buttons are painted with.
inline const QColor kWhite{0xFF, 0xFF, 0xFF};
inline const QColor kSkyBlue{0xA6, 0xCA, 0xF0};
inline const QColor kTeal{0x00, 0x80, 0x80};

// The system's sans-serif at a pixel size of 11 (semi-condensed), used by
// every window.
QFont appFont();

// Makes the glyphs and the program icon (":/glyphs/...", ":/icons/...")
// available; safe to call more than once.
void initWidgetResources();

} // namespace qv
