/*
 * Runs a modal passphrase prompt whose controls persist from one showing to the next. The
 * constructor builds the controls, places them from a table and then connects their signals. Text
 * changes in edt1 switch OK on or off; OK copies the text into edt2 and empties the entry, while
 * Cancel empties the entry and leaves edt2 as it was. passphrase() reads edt2, so it has meaning
 * after an accepted run.
 */
#include "dialogs/PassphraseDialog.h"

#include "dialogs/DialogFlags.h"

#include "dialogs/PassphraseParts.h"
#include "widgets/AppLook.h"
#include "widgets/GlyphButton.h"
#include "widgets/GradientPanel.h"

#include <QCheckBox>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

#include <tuple>

namespace qv {

namespace {

struct Place {
    const char* name;
    QRect geometry;
};

// Client area 208 x 110: the prompt panel above, the button panel below.
constexpr int kWidth = 208;
constexpr int kHeight = 110;
// Positions are relative to the parent panel: btn1 at y 5 in gpnl2, which starts at y 73, appears
// at y 78 of the dialog.
const Place kPlaces[] = {
    {"gpnl1", {0, 0, 208, 73}}, {"gpnl2", {0, 73, 208, 37}}, {"lbl1", {8, 6, 192, 13}},   {"edt1", {8, 21, 192, 21}},
    {"chk1", {8, 49, 192, 17}}, {"btn1", {8, 5, 76, 27}},    {"image2", {88, 5, 32, 27}}, {"btn2", {124, 5, 76, 27}},
};

} // namespace

PassphraseDialog::PassphraseDialog(QWidget* parent) : QDialog(parent, kDialogFlags)
{
    initWidgetResources();
    buildControls();
    placeControls();
    wireEvents();
    holdAppFont(*this);
}

void PassphraseDialog::buildControls()
{
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("Passphrase"));
    setFont(appFont());
    setModal(true);

    std::tie(gpnl1, gpnl2) = addPassphrasePanels(*this);
    lbl1 = new QLabel(QStringLiteral("Enter passphrase:"), gpnl1);
    edt1 = addPassphraseEntry(gpnl1, lbl1);
    chk1 = new QCheckBox(QStringLiteral("Show password"), gpnl1);
    std::tie(btn1, image2, btn2) = addOkCancelRow(gpnl2);

    setTabOrder(edt1, chk1);
    setTabOrder(chk1, btn1);
    setTabOrder(btn1, btn2);
}

void PassphraseDialog::placeControls()
{
    // Paired with kPlaces by index, so both lists must keep the same order and length.
    QWidget* controls[] = {gpnl1, gpnl2, lbl1, edt1, chk1, btn1, image2, btn2};
    for (size_t i = 0; i < std::size(kPlaces); ++i) {
        controls[i]->setObjectName(QString::fromLatin1(kPlaces[i].name));
        controls[i]->setGeometry(kPlaces[i].geometry);
    }
    setFixedSize(kWidth, kHeight);
}

void PassphraseDialog::wireEvents()
{
    connect(edt1, &QLineEdit::textChanged, this, &PassphraseDialog::edt1Change);
    connect(chk1, &QCheckBox::clicked, this, &PassphraseDialog::chk1Click);
    connect(btn1, &QPushButton::clicked, this, &PassphraseDialog::okPressed);
    connect(btn2, &QPushButton::clicked, this, &PassphraseDialog::cancelPressed);
}

QString PassphraseDialog::passphrase() const { return edt2.text(); }

void PassphraseDialog::setConfirming(bool confirming)
{
    lbl1->setText(confirming ? QStringLiteral("Confirm passphrase:") : QStringLiteral("Enter passphrase:"));
    // addPassphraseEntry took the label's text once, so the accessible name has to be renewed
    // along with it.
    edt1->setAccessibleName(lbl1->text());
}

bool PassphraseDialog::showsPassphrase() const { return chk1->isChecked(); }

void PassphraseDialog::setShowingPassphrase(bool show)
{
    chk1->setChecked(show);
    // clicked is emitted for the user's clicks but not for setChecked, so the echo mode is brought
    // into line here.
    chk1Click();
}

// Runs on setText too, so emptying the entry also disables OK for the next showing.
void PassphraseDialog::edt1Change() { btn1->setEnabled(!edt1->text().isEmpty()); }

void PassphraseDialog::chk1Click() { edt1->setEchoMode(chk1->isChecked() ? QLineEdit::Normal : QLineEdit::Password); }

void PassphraseDialog::btn1Click()
{
    // The copy must come first, as emptyEntry leaves nothing to copy.
    edt2.setText(edt1->text());
    emptyEntry();
}

void PassphraseDialog::btn2Click() { emptyEntry(); }

void PassphraseDialog::emptyEntry()
{
    // setText, unlike clear(), also drops the undo history, which would
    // otherwise keep the passphrase for Ctrl+Z to bring back.
    edt1->setText(QString());
}

void PassphraseDialog::okPressed()
{
    // The result is set before the handler runs, as the button's kind does.
    setResult(Accepted);
    btn1Click();
    // Hides the dialog and ends its modal run; by then edt2 is filled.
    done(Accepted);
}

void PassphraseDialog::cancelPressed()
{
    setResult(Rejected);
    btn2Click();
    done(Rejected);
}

void PassphraseDialog::keyPressEvent(QKeyEvent* event)
{
    // Esc presses Cancel, with its handler; the close box rejects without it.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        btn2->click();
        return;
    }
    // Other keys keep QDialog's handling, such as Enter pressing the default button.
    QDialog::keyPressEvent(event);
}

void PassphraseDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The dialog is reused, so focus could otherwise stay where the last use left it.
    edt1->setFocus(Qt::OtherFocusReason);
}

} // namespace qv
