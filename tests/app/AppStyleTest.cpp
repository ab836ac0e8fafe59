// Finding the visual style by the name it states, and the start-up box when
// it is missing.

#include "app/AppStyle.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Returns the path of a sheet written into dir, which must outlive its use since QTemporaryDir
// removes its files on destruction. The text is flushed when out closes on return.
QString writeSheet(const QTemporaryDir& dir, const char* file, const QString& text)
{
    const QString path = dir.filePath(QString::fromLatin1(file));
    QFile out(path);
    EXPECT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(text.toUtf8());
    return path;
}

TEST(AppStyleTest, StatedNameIsRead)
{
    EXPECT_EQ(qv::styleSheetName(QStringLiteral("/* Style: Frostline Classic */\nQWidget {}")),
              QStringLiteral("Frostline Classic"));
    // Spaces around the name and before the keyword are dropped, while the one inside the name
    // stays.
    EXPECT_EQ(qv::styleSheetName(QStringLiteral("  /*Style:   Other Look   */")), QStringLiteral("Other Look"));
    // The statement counts only at the start of the sheet; after a rule it yields an empty name.
    EXPECT_EQ(qv::styleSheetName(QStringLiteral("QWidget {} /* Style: Late */")), QString());
}

TEST(AppStyleTest, TheProgramCarriesItsStyle)
{
    const auto sheet = qv::findStyle(qv::availableStyleResources(), QStringLiteral("Frostline Classic"));
    ASSERT_TRUE(sheet.has_value());
    EXPECT_TRUE(sheet->contains(QStringLiteral("QComboBox")));
}

TEST(AppStyleTest, NameComparesWithoutRegardToCase)
{
    QTemporaryDir dir;
    const QStringList resources = {
        writeSheet(dir, "a.qss", QStringLiteral("/* Style: Something Else */ QLabel { color: red; }")),
        writeSheet(dir, "b.qss", QStringLiteral("/* Style: FROSTLINE classic */ QLabel { color: blue; }")),
    };
    // The first sheet states another name, so finding blue shows that the search went on to the
    // second and matched it despite the case.
    const auto sheet = qv::findStyle(resources, QStringLiteral("Frostline Classic"));
    ASSERT_TRUE(sheet.has_value());
    EXPECT_TRUE(sheet->contains(QStringLiteral("blue")));
}

TEST(AppStyleTest, MissingStyleIsReportedAndTheLookStays)
{
    QTemporaryDir dir;
    // No sheets at all, a sheet with another name, and a path with no file behind it: each must
    // give the same single report.
    const QStringList cases[] = {
        {},
        {writeSheet(dir, "other.qss", QStringLiteral("/* Style: Frostline Modern */ QLabel {}"))},
        {dir.filePath(QStringLiteral("absent.qss"))},
    };
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    const QString before = app->styleSheet();
    for (const QStringList& resources : cases) {
        QStringList reported;
        EXPECT_FALSE(qv::applyStyle(*app, QStringLiteral("Frostline Classic"), resources,
                                    [&](const QString& text) { reported << text; }));
        EXPECT_EQ(reported, QStringList({"Style 'Frostline Classic' not found"}));
        EXPECT_EQ(app->styleSheet(), before);
    }
}

TEST(AppStyleTest, RealErrorBoxHasOneCloseButton)
{
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons;
    // Queued before the call below because showStyleError blocks while the box is open; the timer
    // then fires in the box's own event loop.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        title = box->windowTitle();
        text = box->text();
        icon = box->icon();
        for (QAbstractButton* button : box->buttons())
            buttons << button->text();
        // Closes the box, so that showStyleError returns and the checks below can run.
        box->buttons().constFirst()->click();
    });
    qv::showStyleError(QStringLiteral("Style 'Frostline Classic' not found"));
    EXPECT_EQ(title, QStringLiteral("Error"));
    EXPECT_EQ(text, QStringLiteral("Style 'Frostline Classic' not found"));
    EXPECT_EQ(icon, QMessageBox::Critical);
    ASSERT_EQ(buttons.size(), 1);
    // The caption may carry a mnemonic ampersand, which is not part of the visible word.
    EXPECT_EQ(QString(buttons[0]).remove(QLatin1Char('&')), QStringLiteral("Close"));
}

} // namespace
