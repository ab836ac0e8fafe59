/*
 * Asks for a sealed list's passphrase, once or twice depending on the mode fixed at construction.
 * Changes in either entry lead to entriesChanged, which decides both whether OK is enabled and
 * what the line in lbl3 says. OK copies the entry into accepted_ before closing, because hiding
 * the dialog empties the entries. The caller then collects the passphrase with takePassphrase,
 * which leaves nothing behind in accepted_.
 */
#include "dialogs/SealPassphraseDialog.h"

#include "dialogs/DialogFlags.h"

#include "dialogs/PassphraseParts.h"
#include "widgets/AppLook.h"
#include "widgets/GlyphButton.h"
#include "widgets/GradientPanel.h"

#include <QAccessible>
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

// The passphrase dialog's proportions, one entry row taller for the repeat
// (the Existing mode leaves that row out).
constexpr int kWidth = 240;
// The distance from one entry row to the next, as from lbl1 at y 6 to lbl2 at y 46.
constexpr int kRow = 40;
// Laid out for NewPassphrase, in the order of controls[] in placeControls, which matches the two
// by index.
const Place kPlaces[] = {
    {"gpnl1", {0, 0, 240, 113}}, {"gpnl2", {0, 113, 240, 37}}, {"lbl1", {8, 6, 224, 13}},  {"edt1", {8, 21, 224, 21}},
    {"lbl2", {8, 46, 224, 13}},  {"edt2", {8, 61, 224, 21}},   {"chk1", {8, 89, 110, 17}}, {"lbl3", {120, 89, 112, 17}},
    {"btn1", {8, 5, 84, 27}},    {"image2", {104, 5, 32, 27}}, {"btn2", {148, 5, 84, 27}},
};

} // namespace

SealPassphraseDialog::SealPassphraseDialog(Mode mode, QWidget* parent) : QDialog(parent, kDialogFlags), mode_(mode)
{
    initWidgetResources();
    buildControls();
    placeControls();
    wireEvents();
    holdAppFont(*this);
}

void SealPassphraseDialog::buildControls()
{
    setObjectName(QStringLiteral("SealPassphraseDialog"));
    setWindowTitle(mode_ == Mode::NewPassphrase ? QStringLiteral("Seal the list") : QStringLiteral("Sealed list"));
    setFont(appFont());
    setModal(true);

    std::tie(gpnl1, gpnl2) = addPassphrasePanels(*this);
    lbl1 = new QLabel(mode_ == Mode::NewPassphrase ? QStringLiteral("New passphrase for the sealed list:")
                                                   : QStringLiteral("Passphrase of the sealed list:"),
                      gpnl1);
    edt1 = addPassphraseEntry(gpnl1, lbl1);
    lbl2 = new QLabel(QStringLiteral("Repeat the passphrase:"), gpnl1);
    // Made in both modes, so code that uses edt2 needs no null check; placeControls hides the row
    // for Existing.
    edt2 = addPassphraseEntry(gpnl1, lbl2);
    chk1 = new QCheckBox(QStringLiteral("Show passphrase"), gpnl1);
    // Says why OK stays disabled, or why the dialog asks again. Its text is
    // its accessible name, announced as it appears.
    lbl3 = new QLabel(gpnl1);
    lbl3->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    std::tie(btn1, image2, btn2) = addOkCancelRow(gpnl2);

    setTabOrder(edt1, edt2);
    setTabOrder(edt2, chk1);
    setTabOrder(chk1, btn1);
    setTabOrder(btn1, btn2);
}

void SealPassphraseDialog::placeControls()
{
    QWidget* controls[] = {gpnl1, gpnl2, lbl1, edt1, lbl2, edt2, chk1, lbl3, btn1, image2, btn2};
    const bool once = mode_ == Mode::Existing;
    for (size_t i = 0; i < std::size(kPlaces); ++i) {
        QRect geometry = kPlaces[i].geometry;
        // Without the repeat row, what lies below it moves up by one row.
        if (once && (controls[i] == chk1 || controls[i] == lbl3 || controls[i] == gpnl2))
            geometry.translate(0, -kRow);
        // The upper panel shrinks from 113 to 73, exactly where gpnl2 starts once moved up.
        if (once && controls[i] == gpnl1)
            geometry.setHeight(geometry.height() - kRow);
        controls[i]->setObjectName(QString::fromLatin1(kPlaces[i].name));
        controls[i]->setGeometry(geometry);
    }
    lbl2->setVisible(!once);
    // Hidden explicitly, the repeat entry stays hidden when the dialog is shown, and Tab skips it.
    edt2->setVisible(!once);
    // QRect::bottom() is the last row inside, hence the 1: the height is 150 with the repeat row
    // and 110 without it.
    setFixedSize(kWidth, gpnl2->geometry().bottom() + 1);
}

void SealPassphraseDialog::wireEvents()
{
    connect(edt1, &QLineEdit::textChanged, this, &SealPassphraseDialog::entriesChanged);
    connect(edt2, &QLineEdit::textChanged, this, &SealPassphraseDialog::entriesChanged);
    connect(chk1, &QCheckBox::clicked, this, &SealPassphraseDialog::showClicked);
    connect(btn1, &QPushButton::clicked, this, &SealPassphraseDialog::okPressed);
    connect(btn2, &QPushButton::clicked, this, &SealPassphraseDialog::reject);
}

QString SealPassphraseDialog::takePassphrase()
{
    QString passphrase;
    // The swap leaves accepted_ empty, so a second call returns an empty string.
    passphrase.swap(accepted_);
    return passphrase;
}

void SealPassphraseDialog::setNotice(const QString& notice)
{
    // Kept apart from the label, because "Entries differ" may cover it for a while and it must
    // come back afterwards.
    notice_ = notice;
    entriesChanged();
}

void SealPassphraseDialog::entriesChanged()
{
    // Existing skips the comparison, since its hidden edt2 stays empty and would block OK for
    // good.
    const bool differ = mode_ == Mode::NewPassphrase && edt1->text() != edt2->text();
    btn1->setEnabled(!edt1->text().isEmpty() && !differ);
    // With "abc" and an empty repeat, OK is off but no mismatch is shown yet; "abc" and "ab" show
    // "Entries differ"; "abc" twice enables OK and brings the notice back.
    showCheck(differ && !edt2->text().isEmpty() ? QStringLiteral("Entries differ") : notice_);
}

void SealPassphraseDialog::showCheck(const QString& text)
{
    // Stops the same message from being announced again at each keystroke.
    if (lbl3->text() == text)
        return;
    lbl3->setText(text);
    // Text set while the dialog is hidden is announced later, by showEvent.
    if (isVisible())
        announceCheck();
}

void SealPassphraseDialog::announceCheck()
{
    if (lbl3->text().isEmpty())
        return;
    QAccessibleEvent alert(lbl3, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
}

void SealPassphraseDialog::showClicked()
{
    const QLineEdit::EchoMode echo = chk1->isChecked() ? QLineEdit::Normal : QLineEdit::Password;
    edt1->setEchoMode(echo);
    edt2->setEchoMode(echo);
}

void SealPassphraseDialog::okPressed()
{
    // Must precede accept(), which hides the dialog and so empties edt1 through hideEvent.
    accepted_ = edt1->text();
    accept();
}

void SealPassphraseDialog::emptyEntries()
{
    // setText, unlike clear(), also drops the undo history.
    edt1->setText(QString());
    // Between the two calls the entries may differ for a moment; once both are empty, OK is off
    // and the line shows the notice again.
    edt2->setText(QString());
}

void SealPassphraseDialog::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // Takes the same path as a click on Cancel, which is connected straight to reject.
        btn2->click();
        return;
    }
    QDialog::keyPressEvent(event);
}

void SealPassphraseDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    edt1->setFocus(Qt::OtherFocusReason);
    // A notice set before showing (why it asks again) is announced with it.
    announceCheck();
}

void SealPassphraseDialog::hideEvent(QHideEvent* event)
{
    // OK, Cancel and the close box all end in hiding, so this one place empties the entries for
    // each of them.
    emptyEntries();
    QDialog::hideEvent(event);
}

} // namespace qv
