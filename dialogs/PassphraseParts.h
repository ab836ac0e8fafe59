#pragma once

// What the passphrase dialogs share, so both look and behave alike: the
// gradient panels, a masked entry without a length limit, and the row of OK,
// padlock and Cancel.

#include <QString>

#include <tuple>
#include <utility>

class QDialog;
class QLabel;
class QLineEdit;
class QWidget;

namespace qv {

class GlyphButton;
class GradientPanel;

// The panel of the entries, above, and of the button row, below.
std::pair<GradientPanel*, GradientPanel*> addPassphrasePanels(QDialog& dialog);

// A label and its masked entry on parent: "*" whatever the style, no length
// limit (a passphrase set elsewhere may be longer than Qt's 32767), the label
// as buddy and its text as the entry's accessible name.
QLineEdit* addPassphraseEntry(QWidget* parent, QLabel* label);

// OK (the default button, disabled until the entries allow it), the padlock
// and Cancel.
std::tuple<GlyphButton*, QLabel*, GlyphButton*> addOkCancelRow(QWidget* panel);
// Cancel alone, as that row has it.
GlyphButton* addCancelButton(QWidget* panel);

} // namespace qv
