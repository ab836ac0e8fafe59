#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>

class QWidget;

namespace qv {

// The colours the panels and buttons are painted with.
inline const QColor kWhite{0xFF, 0xFF, 0xFF};
inline const QColor kSkyBlue{0xA6, 0xCA, 0xF0};
inline const QColor kTeal{0x00, 0x80, 0x80};
// Focus rings: at least 3:1 against teal, sky blue and white alike.
inline const QColor kFocusRing{0x0A, 0x25, 0x40};

// Andika, carried as a resource, at a pixel size of 11, a little narrowed so
// every caption stays inside its control.
QFont appFont();

// The passwords' font: Hack, carried as a resource, monospaced and hinted, at
// a pixel size of 15, the smallest at which every look-alike pair (8 and B
// the last) keeps a mark of its own. Its zero is dotted, l has a tail, I has
// bars and | reaches below the baseline, so a password reads off the screen
// without mistakes.
QFont listFont();

// The light palette the style is drawn for, whatever the desktop's palette.
QPalette appPalette();

// Gives the whole application the font and the palette above, and keeps them
// when the desktop's (a dark theme, a platform theme's font) would replace them.
void applyAppLook();

// Sets the application's font on every control inside root that has no font
// of its own. Under a style sheet a control takes a platform theme's font for
// its class (qt6ct, KDE, GTK) rather than its window's; set on the control,
// the window's font holds.
void holdAppFont(QWidget& root);

// Makes the glyphs, the font and the program icon (":/glyphs/...",
// ":/fonts/...", ":/icons/...") available; safe to call more than once.
void initWidgetResources();

} // namespace qv
