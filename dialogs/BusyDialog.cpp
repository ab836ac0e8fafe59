/*
 * Builds a fixed-size modal dialog with a text, a moving bar and a Cancel button. Only rejection
 * is wired here: whoever shows the dialog must connect the end of the work to accept, or it stays
 * up until the user cancels.
 */
#include "dialogs/BusyDialog.h"

#include "dialogs/DialogFlags.h"
#include "dialogs/PassphraseParts.h"
#include "widgets/AppLook.h"
#include "widgets/GlyphButton.h"
#include "widgets/GradientPanel.h"

#include <QLabel>
#include <QProgressBar>

namespace qv {

// The passphrase dialog's size and panels, so one follows the other in place.
BusyDialog::BusyDialog(const QString& title, const QString& text, QWidget* parent) : QDialog(parent, kDialogFlags)
{
    initWidgetResources();
    setObjectName(QStringLiteral("BusyDialog"));
    setWindowTitle(title);
    setFont(appFont());
    setModal(true);

    const auto [prompt, buttons] = addPassphrasePanels(*this);
    prompt->setGeometry(0, 0, 208, 73);
    buttons->setGeometry(0, 73, 208, 37);
    label_ = new QLabel(text, prompt);
    label_->setGeometry(8, 14, 192, 13);
    auto* bar = new QProgressBar(prompt);
    bar->setRange(0, 0); // no end known: the bar moves
    bar->setTextVisible(false);
    bar->setAccessibleName(text);
    bar->setGeometry(8, 34, 192, 17);
    GlyphButton* cancel = addCancelButton(buttons);
    cancel->setGeometry(124, 5, 76, 27);
    cancel->setDefault(true);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // The panels stack to this height, 73 + 37 = 110, so a change to either must be made here too.
    setFixedSize(208, 110);
    holdAppFont(*this);
}

QString BusyDialog::labelText() const { return label_->text(); }

} // namespace qv
