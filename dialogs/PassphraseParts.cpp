#include "dialogs/PassphraseParts.h"

#include "widgets/AppLook.h"
#include "widgets/GlyphButton.h"
#include "widgets/GradientPanel.h"

#include <QDialog>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QProxyStyle>

#include <limits>

namespace qv {
namespace {

class AsteriskMaskStyle final : public QProxyStyle {
public:
    explicit AsteriskMaskStyle(QObject* owner) : QProxyStyle() { setParent(owner); }
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        if (hint == SH_LineEdit_PasswordCharacter)
            return '*';
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

GlyphButton* addGlyphButton(QWidget* panel, const QString& caption, const QString& glyph) {
    auto* button = new GlyphButton(panel);
    button->setText(caption);
    button->setGlyph(glyph);
    button->setAutoDefault(true);
    return button;
}

} // namespace

std::pair<GradientPanel*, GradientPanel*> addPassphrasePanels(QDialog& dialog) {
    auto* prompt = new GradientPanel(&dialog);
    prompt->setGradient(kWhite, kSkyBlue, GradientPanel::Direction::VerticalMirrored);
    auto* buttons = new GradientPanel(&dialog);
    buttons->setGradient(kWhite, dialog.palette().color(QPalette::Button), GradientPanel::Direction::Vertical);
    return {prompt, buttons};
}

QLineEdit* addPassphraseEntry(QWidget* parent, QLabel* label) {
    auto* edit = new QLineEdit(parent);
    edit->setEchoMode(QLineEdit::Password);
    edit->setMaxLength(std::numeric_limits<int>::max());
    edit->setStyle(new AsteriskMaskStyle(edit));
    label->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    label->setBuddy(edit);
    edit->setAccessibleName(label->text());
    return edit;
}

std::tuple<GlyphButton*, QLabel*, GlyphButton*> addOkCancelRow(QWidget* panel) {
    GlyphButton* ok = addGlyphButton(panel, QStringLiteral("OK"), QStringLiteral(":/glyphs/ok.svg"));
    ok->setEnabled(false);
    ok->setDefault(true);
    auto* padlock = new QLabel(panel);
    padlock->setAlignment(Qt::AlignCenter);
    padlock->setPixmap(QIcon(QStringLiteral(":/glyphs/passphrase.svg")).pixmap(QSize(24, 24), panel->devicePixelRatio()));
    GlyphButton* cancel = addGlyphButton(panel, QStringLiteral("Cancel"), QStringLiteral(":/glyphs/cancel.svg"));
    return {ok, padlock, cancel};
}

} // namespace qv
