#include "widgets/AppLook.h"

#include <QApplication>
#include <QFontDatabase>
#include <QPointer>
#include <QWidget>

static void initQuorvaneWidgetResources() { Q_INIT_RESOURCE(widgets); }

namespace qv {

namespace {

QString embeddedFamily(const QString& file, const QString& fallback)
{
    initWidgetResources();
    const int id = QFontDatabase::addApplicationFont(file);
    return QFontDatabase::applicationFontFamilies(id).value(0, fallback);
}

QString fontFamily()
{
    static const QString family =
        embeddedFamily(QStringLiteral(":/fonts/Andika-Regular.ttf"), QStringLiteral("Sans Serif"));
    return family;
}

} // namespace

QFont appFont()
{
    QFont font(fontFamily());
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    // Andika is wider than the classic Windows face the layout was measured
    // with; at 94 % the check box caption fits even the default look's
    // larger indicator.
    font.setStretch(94);
    return font;
}

QFont listFont()
{
    static const QString family =
        embeddedFamily(QStringLiteral(":/fonts/Hack-Regular.ttf"), QStringLiteral("Monospace"));
    QFont font(family);
    // No monospace style hint: it costs a fontconfig fallback search of its
    // own at start-up (a third of a bare window's start), and the face is
    // carried, so the hint would only pick the fallback for missing glyphs.
    font.setPixelSize(15);
    font.setKerning(false);
    // Not the controls' narrowing: a stretched face loses its hinting.
    font.setStretch(QFont::Unstretched);
    // The font's own hints snap stems to whole pixels: a one-pixel | or l
    // otherwise smears into two pale columns.
    font.setHintingPreference(QFont::PreferFullHinting);
    return font;
}

QPalette appPalette()
{
    const QColor text(0x1B, 0x27, 0x33);
    const QColor face(0xEE, 0xF3, 0xF8);
    const QColor disabledText(0x6B, 0x77, 0x83);
    QPalette palette(text, face, kWhite, QColor(0x6E, 0x82, 0x96), QColor(0xB4, 0xC3, 0xD2), text, kWhite);
    palette.setColor(QPalette::Base, kWhite);
    palette.setColor(QPalette::AlternateBase, QColor(0xF4, 0xF8, 0xFC));
    palette.setColor(QPalette::Button, face);
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::Highlight, QColor(0x2B, 0x62, 0xA0));
    palette.setColor(QPalette::HighlightedText, kWhite);
    palette.setColor(QPalette::ToolTipBase, QColor(0xFB, 0xFD, 0xFF));
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::PlaceholderText, disabledText);
    palette.setColor(QPalette::Link, QColor(0x1A, 0x4F, 0x8A));
    palette.setColor(QPalette::LinkVisited, QColor(0x5A, 0x3A, 0x8A));
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, disabledText);
    // An unfocused window keeps its selection readable.
    palette.setColor(QPalette::Inactive, QPalette::Highlight, QColor(0x4A, 0x6A, 0x8C));
    palette.setColor(QPalette::Inactive, QPalette::HighlightedText, kWhite);
    return palette;
}

namespace {

// Puts the light palette back whenever something (a desktop theme switched
// to dark, a plugin) replaces the application's palette.
class PaletteKeeper final : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange &&
            QApplication::palette() != appPalette())
            QApplication::setPalette(appPalette());
        return false;
    }
};

} // namespace

void applyAppLook()
{
    QApplication::setFont(appFont());
    QApplication::setPalette(appPalette());
    static QPointer<PaletteKeeper> keeper;
    if (!keeper) {
        keeper = new PaletteKeeper(qApp);
        qApp->installEventFilter(keeper);
    }
}

void holdAppFont(QWidget& root)
{
    const QFont font = appFont();
    for (QWidget* control : root.findChildren<QWidget*>())
        if (!control->isWindow() && !control->testAttribute(Qt::WA_SetFont))
            control->setFont(font);
}

void initWidgetResources()
{
    static const bool done = (initQuorvaneWidgetResources(), true);
    (void)done;
}

} // namespace qv
