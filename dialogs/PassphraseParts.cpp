/*
 * Builds the panels, masked entries and button row for the passphrase dialogs, and keeps typed
 * text out of accessibility events. Each entry gets its own asterisk style and one shared event
 * filter. When an entry is shown, that filter installs a process-wide accessibility handler, which
 * rewrites the text events of masked line edits and forwards the rest unchanged. Forwarding goes
 * to the handler that was there before, or to Qt's own delivery if there was none.
 */
#include "dialogs/PassphraseParts.h"

#include "widgets/AppLook.h"
#include "widgets/GlyphButton.h"
#include "widgets/GradientPanel.h"

#include <QAccessible>
#include <QDialog>
#include <QEvent>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QProxyStyle>
#include <QStyle>

#include <limits>

namespace qv {
namespace {

// Answers the one style hint that picks the mask character and leaves the rest to the
// application's style.
class AsteriskMaskStyle final : public QProxyStyle {
public:
    // QWidget::setStyle does not take ownership, so the style is made a child of its owner and is
    // deleted with it.
    explicit AsteriskMaskStyle(QObject* owner) : QProxyStyle() { setParent(owner); }
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override
    {
        if (hint == SH_LineEdit_PasswordCharacter)
            return '*';
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

// Qt's line edit sends every character typed into it, and on emptying its
// whole text, with its accessibility events, masked or not; the desktop's
// bus hands them to any listener. This handler passes on a masked entry's
// text events with its mask in place of each character. It is put back in
// front whenever an entry shows, so a handler installed later still sees
// the events only through it.
class MaskedTextEvents final : public QObject {
public:
    static void guard()
    {
        const QAccessible::UpdateHandler old = QAccessible::installUpdateHandler(&MaskedTextEvents::filter);
        // Installing twice returns our own filter; storing that in next_ would make forward call
        // filter without end.
        if (old != &MaskedTextEvents::filter)
            next_ = old;
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show)
            guard();
        // The base returns false, so the entry still receives its Show event.
        return QObject::eventFilter(watched, event);
    }

private:
    static void forward(QAccessibleEvent* event)
    {
        if (next_) {
            next_(event);
            return;
        }
        // No handler before ours: the platform's bridge takes the event.
        QAccessible::installUpdateHandler(nullptr);
        // updateAccessibility would call filter again if it were still installed, so it is taken
        // out for this one call and put back after it.
        QAccessible::updateAccessibility(event);
        QAccessible::installUpdateHandler(&MaskedTextEvents::filter);
    }

    static void filter(QAccessibleEvent* event)
    {
        auto* edit = qobject_cast<QLineEdit*>(event->object());
        // Events of other objects, and of entries whose text is shown openly, pass through
        // unchanged.
        if (!edit || edit->echoMode() == QLineEdit::Normal) {
            forward(event);
            return;
        }
        // A null mask stands for NoEcho, where even the length stays hidden and the text is sent
        // as empty.
        const QChar mask = edit->echoMode() == QLineEdit::NoEcho
                               ? QChar()
                               : QChar(edit->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, edit));
        // The length is kept so that positions still fit: "abc" inserted at 5 goes out as "***" at
        // 5.
        const auto masked = [mask](const QString& text) {
            return mask.isNull() ? QString() : QString(text.size(), mask);
        };
        switch (event->type()) {
        case QAccessible::TextInserted: {
            const auto* typed = static_cast<QAccessibleTextInsertEvent*>(event);
            // A substitute on the stack is enough, because forward returns before it goes out of
            // scope.
            QAccessibleTextInsertEvent safe(edit, typed->changePosition(), masked(typed->textInserted()));
            forward(&safe);
            return;
        }
        case QAccessible::TextRemoved: {
            const auto* removed = static_cast<QAccessibleTextRemoveEvent*>(event);
            QAccessibleTextRemoveEvent safe(edit, removed->changePosition(), masked(removed->textRemoved()));
            forward(&safe);
            return;
        }
        case QAccessible::TextUpdated: {
            const auto* updated = static_cast<QAccessibleTextUpdateEvent*>(event);
            // Old and new text are masked separately as their lengths may differ: four characters
            // replaced by one give "****" and "*".
            QAccessibleTextUpdateEvent safe(edit, updated->changePosition(), masked(updated->textRemoved()),
                                            masked(updated->textInserted()));
            forward(&safe);
            return;
        }
        default: forward(event);
        }
    }

    // The handler displaced by guard, shared by all entries; null means Qt's own delivery is used.
    static inline QAccessible::UpdateHandler next_ = nullptr;
};

GlyphButton* addGlyphButton(QWidget* panel, const QString& caption, const QString& glyph)
{
    auto* button = new GlyphButton(panel);
    button->setText(caption);
    button->setGlyph(glyph);
    // Lets Enter press this button while it has the focus, instead of the dialog's default one.
    button->setAutoDefault(true);
    return button;
}

} // namespace

// The dialog owns both panels; they get no geometry here, so the caller must place them.
std::pair<GradientPanel*, GradientPanel*> addPassphrasePanels(QDialog& dialog)
{
    auto* prompt = new GradientPanel(&dialog);
    prompt->setGradient(kWhite, kSkyBlue, GradientPanel::Direction::VerticalMirrored);
    auto* buttons = new GradientPanel(&dialog);
    buttons->setGradient(kWhite, dialog.palette().color(QPalette::Button), GradientPanel::Direction::Vertical);
    return {prompt, buttons};
}

QLineEdit* addPassphraseEntry(QWidget* parent, QLabel* label)
{
    auto* edit = new QLineEdit(parent);
    edit->setEchoMode(QLineEdit::Password);
    edit->setMaxLength(std::numeric_limits<int>::max());
    edit->setStyle(new AsteriskMaskStyle(edit));
    label->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    label->setBuddy(edit);
    // A copy made once: a caller that changes the label later must set this name again.
    edit->setAccessibleName(label->text());
    // One filter object serves every entry, as it keeps no state of its own for any of them.
    static MaskedTextEvents masking;
    edit->installEventFilter(&masking);
    return edit;
}

std::tuple<GlyphButton*, QLabel*, GlyphButton*> addOkCancelRow(QWidget* panel)
{
    GlyphButton* ok = addGlyphButton(panel, QStringLiteral("OK"), QStringLiteral(":/glyphs/ok.svg"));
    // A new entry is empty and has sent no textChanged yet, so OK has to start disabled.
    ok->setEnabled(false);
    ok->setDefault(true);
    auto* padlock = new QLabel(panel);
    padlock->setAlignment(Qt::AlignCenter);
    // The size is in logical pixels: at a device ratio of 2 the 24 x 24 icon is drawn from 48 x 48
    // pixels.
    padlock->setPixmap(
        QIcon(QStringLiteral(":/glyphs/passphrase.svg")).pixmap(QSize(24, 24), panel->devicePixelRatio()));
    return {ok, padlock, addCancelButton(panel)};
}

GlyphButton* addCancelButton(QWidget* panel)
{
    return addGlyphButton(panel, QStringLiteral("Cancel"), QStringLiteral(":/glyphs/cancel.svg"));
}

} // namespace qv
