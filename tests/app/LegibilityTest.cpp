// What makes the window readable at a glance: look-alike characters drawn
// with features that tell them apart, captions whole inside their controls in
// the default look and under a theme's font, a long path elided in the middle,
// the custom prompt's title room, and an icon whose small sizes stand out on
// light and dark panels.

#include "app/AppStyle.h"
#include "dialogs/CustomCharsDialog.h"
#include "dialogs/SealPassphraseDialog.h"
#include "tests/app/WindowFixture.h"
#include "widgets/AppLook.h"

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QStyleFactory>

#include <cmath>

namespace {

using LegibilityTest = WindowFixture;

// Look-alike characters as the list draws them, one per line so each stands
// at the same place in its row, at 1x and 2x. Each confusable pair must differ
// in a feature a reader sees (a dot, a tail, a bar, a longer stroke): a
// connected patch of at least two pixels (eight at 2x) whose shades differ by
// more than a third of the way from paper to ink. Stray antialiasing does not
// count.
QImage listAtRatio(qv::PasswordListView& view, int ratio)
{
    QImage image(view.viewport()->size() * ratio, QImage::Format_RGB32);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::white);
    view.viewport()->render(&image);
    return image.convertToFormat(QImage::Format_Grayscale8);
}

// The largest connected patch of pixels that clearly differ between two cells.
int largestDifference(const QImage& image, QRect first, QRect second)
{
    const int w = first.width(), h = first.height();
    std::vector<char> differs(size_t(w * h), 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int a = qGray(image.pixel(first.x() + x, first.y() + y));
            const int b = qGray(image.pixel(second.x() + x, second.y() + y));
            differs[size_t(y * w + x)] = std::abs(a - b) >= 96;
        }
    int largest = 0;
    std::vector<int> stack;
    for (int start = 0; start < w * h; ++start) {
        if (!differs[size_t(start)])
            continue;
        int size = 0;
        differs[size_t(start)] = 0;
        stack.push_back(start);
        while (!stack.empty()) {
            const int at = stack.back();
            stack.pop_back();
            ++size;
            const int x = at % w, y = at / w;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int nx = x + dx, ny = y + dy;
                    if (nx >= 0 && ny >= 0 && nx < w && ny < h && differs[size_t(ny * w + nx)]) {
                        differs[size_t(ny * w + nx)] = 0;
                        stack.push_back(ny * w + nx);
                    }
                }
        }
        largest = std::max(largest, size);
    }
    return largest;
}

TEST_F(LegibilityTest, ConfusablePairsDifferInAFeatureAtOneAndTwoTimes)
{
    const QString lookAlikes = QStringLiteral("Il1|O0o5S2Z8B");
    qv::PasswordList source;
    for (QChar c : lookAlikes)
        source.addLine(QString(c));
    ASSERT_TRUE(const_cast<qv::PasswordList&>(list()).setText(source.text()));
    view()->refresh();
    // Every line in sight at once.
    view()->resize(view()->width(), view()->rowHeight() * int(lookAlikes.size() + 2));
    const char* const pairs[] = {"Il", "I1", "l1", "I|", "l|", "1|", "O0", "0o", "Oo", "5S", "2Z", "8B"};
    for (int ratio : {1, 2}) {
        SCOPED_TRACE(ratio);
        const QImage image = listAtRatio(*view(), ratio);
        if (const QByteArray folder = qgetenv("QV_LEGIBILITY_PICTURES"); !folder.isEmpty())
            image.save(QString::fromLocal8Bit(folder) + QStringLiteral("/list-lookalikes-%1x.png").arg(ratio));
        const auto cell = [&](char c) {
            const int line = int(lookAlikes.indexOf(QLatin1Char(c)));
            const QPoint origin = view()->pointOf({line, 0});
            return QRect(0, origin.y() * ratio, 24 * ratio, view()->rowHeight() * ratio);
        };
        for (const char* pair : pairs)
            EXPECT_GE(largestDifference(image, cell(pair[0]), cell(pair[1])), 2 * ratio * ratio)
                << pair[0] << " and " << pair[1];
    }
}

// Captions stay whole in the window's geometry, in the style and in the
// default look that a missing style leaves.
TEST_F(LegibilityTest, CaptionsFitWithAndWithoutTheStyle)
{
    const auto check = [this](const char* look) {
        SCOPED_TRACE(look);
        for (const char* name : {"lbl1", "lbl2", "lbledt1Label"}) {
            auto* label = control<QLabel>(name);
            const QFontMetrics metrics(label->font());
            EXPECT_LE(metrics.horizontalAdvance(label->text()), label->width()) << name;
            EXPECT_LE(metrics.tightBoundingRect(label->text()).height(), label->height()) << name;
        }
        EXPECT_LE(chk1()->sizeHint().width(), chk1()->width());
    };
    check("style");
    const QString sheet = qApp->styleSheet();
    qApp->setStyleSheet(QString());
    check("default look");
    qApp->setStyleSheet(sheet);
}

// A platform theme (qt6ct, KDE's, GTK's) gives the application its own font,
// and fonts for labels and check boxes by class, at start and again whenever
// its settings change. The captions keep the window's font and stay whole,
// in a window made before the theme spoke and in one made after.
TEST_F(LegibilityTest, CaptionsHoldUnderAPlatformThemesFont)
{
    QFont themed(QStringLiteral("DejaVu Sans"));
    themed.setPointSize(12);
    // The application's font, then the theme's fonts by class over it, as
    // qt6ct leaves them.
    const auto forceThemeFont = [&] {
        QApplication::setFont(themed);
        QApplication::setFont(themed, "QLabel");
        QApplication::setFont(themed, "QCheckBox");
        QApplication::setFont(themed, "QComboBox");
        QCoreApplication::processEvents();
    };
    forceThemeFont();
    const auto check = [](QWidget& window) {
        for (const char* name : {"lbl1", "lbl2", "lbledt1Label"}) {
            auto* label = window.findChild<QLabel*>(QString::fromLatin1(name));
            ASSERT_NE(label, nullptr);
            EXPECT_EQ(label->font().family(), qv::appFont().family()) << name;
            const QFontMetrics metrics(label->font());
            EXPECT_LE(metrics.horizontalAdvance(label->text()), label->width()) << name;
            EXPECT_LE(metrics.tightBoundingRect(label->text()).height(), label->height()) << name;
        }
        auto* box = window.findChild<QCheckBox*>(QStringLiteral("chk1"));
        EXPECT_EQ(box->font().family(), qv::appFont().family());
        EXPECT_LE(box->sizeHint().width(), box->width());
    };
    {
        SCOPED_TRACE("window made before the theme's font");
        check(*window);
    }
    {
        SCOPED_TRACE("window made under the theme's font");
        FakePrompts later;
        qv::MainWindow made(later);
        made.show();
        forceThemeFont();
        check(made);
    }
    // So do the passphrase dialogs.
    qv::SealPassphraseDialog seal(qv::SealPassphraseDialog::Mode::NewPassphrase, window.get());
    seal.show();
    for (QLabel* label : seal.findChildren<QLabel*>()) {
        if (label->text().isEmpty())
            continue;
        SCOPED_TRACE(label->text().toStdString());
        EXPECT_EQ(label->font().family(), qv::appFont().family());
        EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->width());
    }
    qv::applyAppLook();
}

TEST_F(LegibilityTest, LongSavedPathIsElidedInTheMiddle)
{
    generate(0, 0, QStringLiteral("1"));
    const QString file = dir.filePath(QString(60, QLatin1Char('d')) + QStringLiteral("/") +
                                      QString(40, QLatin1Char('e')) + QStringLiteral("/the-list-name.txt"));
    QDir().mkpath(QFileInfo(file).absolutePath());
    save(file);
    ASSERT_EQ(status()->simpleText(), QStringLiteral("Passwords saved to: ") + file);
    const QString shown =
        status()->fontMetrics().elidedText(status()->simpleText(), Qt::ElideMiddle, status()->width() - 8);
    EXPECT_TRUE(shown.startsWith(QStringLiteral("Passwords saved to: ")));
    EXPECT_TRUE(shown.endsWith(QStringLiteral("the-list-name.txt")));
    // The bar draws that elision: its pixels are those of the elided text,
    // which fits and is drawn whole.
    const QImage drawn = status()->grab().toImage();
    status()->setSimpleText(shown);
    EXPECT_EQ(drawn, status()->grab().toImage());
}

TEST_F(LegibilityTest, CustomPromptShowsTitleRoomAndLabelBesideItsEdit)
{
    qv::CustomCharsDialog prompt(QStringLiteral("abc"));
    prompt.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&prompt));
    auto* label = prompt.findChild<QLabel*>();
    auto* edit = prompt.findChild<QLineEdit*>(QStringLiteral("customChars"));
    ASSERT_NE(label, nullptr);
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(label->text(), QStringLiteral("Characters:"));
    EXPECT_LT(label->geometry().right(), edit->geometry().left()) << "beside, not above";
    EXPECT_TRUE(label->geometry().intersects(QRect(0, edit->y(), prompt.width(), edit->height())));
    // Room for the title in a title font half as large again, beside three buttons.
    EXPECT_GE(prompt.width(), prompt.fontMetrics().horizontalAdvance(prompt.windowTitle()) * 3 / 2 + 100);
}

// The small sizes sit on light and dark panels alike: a filled shape whose
// pixels stand out (contrast of 3:1 or more against the panel) over two fifths
// of the square on white and on near black; 32 pixels included, which must not
// be faint on white.
double luminance(QRgb c)
{
    const auto channel = [](int v) {
        const double s = v / 255.0;
        return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
}

TEST_F(LegibilityTest, IconCarriesEverySizeAndStandsOutOnLightAndDarkPanels)
{
    const QIcon icon = window->windowIcon();
    const QList<QSize> sizes = icon.availableSizes();
    for (int side : {16, 22, 24, 32, 48, 64, 128, 256})
        EXPECT_TRUE(sizes.contains(QSize(side, side))) << side;
    EXPECT_EQ(icon.pixmap(QSize(256, 256)).size(), QSize(256, 256));
    for (int side : {16, 22, 24, 32})
        for (const QColor panel : {QColor(Qt::white), QColor(0x20, 0x20, 0x20)}) {
            SCOPED_TRACE(testing::Message() << side << " px on " << panel.name().toStdString());
            QImage image(side, side, QImage::Format_RGB32);
            image.fill(panel);
            QPainter painter(&image);
            icon.paint(&painter, image.rect());
            painter.end();
            const double background = luminance(panel.rgb());
            int standing = 0;
            for (int y = 0; y < side; ++y)
                for (int x = 0; x < side; ++x) {
                    const double l = luminance(image.pixel(x, y));
                    const double ratio = (std::max(l, background) + 0.05) / (std::min(l, background) + 0.05);
                    standing += ratio >= 3.0;
                }
            EXPECT_GT(standing * 5, side * side * 2) << "a filled shape, two fifths of the square, that stands out";
        }
}

} // namespace
