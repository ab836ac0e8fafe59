// What makes the window readable at a glance: look-alike characters drawn
// with different ink, captions whole inside their controls in the default look
// as well, a long path elided in the middle, the custom prompt's title room,
// and an icon that carries its small sizes dark enough to see.

#include "app/AppStyle.h"
#include "dialogs/CustomCharsDialog.h"
#include "tests/app/WindowFixture.h"

#include <QLabel>
#include <QPainter>
#include <QStyleFactory>

#include <cmath>

namespace {

using LegibilityTest = WindowFixture;

// The ink of each glyph of "Il1|O0o" as the list draws it. I, l, 1 and |
// must differ in shape, not only in height: their ink, stretched to one size,
// still differs. 0 must be narrower than O.
TEST_F(LegibilityTest, LookAlikeCharactersDifferInTheirInk) {
    const QString lookAlikes = QStringLiteral("Il1|O0o");
    qv::PasswordList source;
    for (QChar c : lookAlikes)
        source.addLine(QString(c));
    ASSERT_TRUE(const_cast<qv::PasswordList&>(list()).setText(source.text()));
    view()->refresh();
    const QImage image = view()->viewport()->grab().toImage().convertToFormat(QImage::Format_Grayscale8);
    std::vector<QImage> glyphs;
    for (int line = 0; line < lookAlikes.size(); ++line) {
        // Crop to the ink, so only the drawn shape counts.
        const QRect row(0, view()->pointOf({line, 0}).y(), 20, view()->rowHeight());
        QRect ink;
        for (int y = row.top(); y <= row.bottom(); ++y)
            for (int x = row.left(); x <= row.right(); ++x)
                if (qGray(image.pixel(x, y)) < 235)
                    ink |= QRect(x, y, 1, 1);
        ASSERT_TRUE(ink.isValid()) << "no ink for " << lookAlikes[line].toLatin1();
        glyphs.push_back(image.copy(ink));
    }
    const QSize common(8, 16);
    for (int a = 0; a < 4; ++a)
        for (int b = a + 1; b < 4; ++b) {
            const QImage first = glyphs[size_t(a)].scaled(common, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            const QImage second = glyphs[size_t(b)].scaled(common, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            int differing = 0;
            for (int y = 0; y < common.height(); ++y)
                for (int x = 0; x < common.width(); ++x)
                    differing += std::abs(qGray(first.pixel(x, y)) - qGray(second.pixel(x, y))) > 40;
            EXPECT_GE(differing, 3) << lookAlikes[a].toLatin1() << " and " << lookAlikes[b].toLatin1();
        }
    EXPECT_LT(glyphs[5].width(), glyphs[4].width()) << "0 narrower than O";
}

// Captions stay whole in the window's geometry, in the style and in the
// default look that a missing style leaves.
TEST_F(LegibilityTest, CaptionsFitWithAndWithoutTheStyle) {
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

TEST_F(LegibilityTest, LongSavedPathIsElidedInTheMiddle) {
    generate(0, 0, QStringLiteral("1"));
    const QString file = dir.filePath(QString(60, QLatin1Char('d')) + QStringLiteral("/") + QString(40, QLatin1Char('e')) +
                                      QStringLiteral("/the-list-name.txt"));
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

TEST_F(LegibilityTest, CustomPromptShowsTitleRoomAndLabelBesideItsEdit) {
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

TEST_F(LegibilityTest, IconCarriesEverySizeAndItsSmallSizesAreDark) {
    const QIcon icon = window->windowIcon();
    const QList<QSize> sizes = icon.availableSizes();
    for (int side : {16, 24, 32, 48, 64, 128})
        EXPECT_TRUE(sizes.contains(QSize(side, side))) << side;
    for (int side : {16, 24}) {
        SCOPED_TRACE(side);
        const QImage image = icon.pixmap(QSize(side, side)).toImage().convertToFormat(QImage::Format_ARGB32);
        int darkest = 255, covered = 0;
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x)
                if (qAlpha(image.pixel(x, y)) > 200) {
                    ++covered;
                    darkest = std::min(darkest, qGray(image.pixel(x, y)));
                }
        EXPECT_LT(darkest, 70) << "an outline that stands out on white";
        EXPECT_GT(covered, side * side / 4) << "enough of the square drawn to be seen";
    }
}

} // namespace
