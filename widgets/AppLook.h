#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>

namespace qv {

// The colours the panels and buttons are painted with.
inline const QColor kWhite{0xFF, 0xFF, 0xFF};
inline const QColor kSkyBlue{0xA6, 0xCA, 0xF0};
inline const QColor kTeal{0x00, 0x80, 0x80};
// Focus rings: at least 3:1 against teal, sky blue and white alike.
inline const QColor kFocusRing{0x0A, 0x25, 0x40};

// Andika, carried as a resource, at a pixel size of 11, a little narrowed so
// every caption stays inside its control. I, l, 1 and | differ in shape and
// 0 is narrower than O, so a password reads off the screen without mistakes.
QFont appFont();

// The light palette the style is drawn for, whatever the desktop's palette.
QPalette appPalette();

// Gives the whole application the font and the palette above, and keeps the
// palette when the desktop's (a dark theme, say) would replace it.
void applyAppLook();

// Makes the glyphs, the font and the program icon (":/glyphs/...",
// ":/fonts/...", ":/icons/...") available; safe to call more than once.
void initWidgetResources();

} // namespace qv
