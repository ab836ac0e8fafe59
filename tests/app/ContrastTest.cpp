// Contrast measured from rendered pixels, under the default palette and under
// a dark one that a desktop theme would bring: text at least 4.5:1 against
// its background, focus indicators at least 3:1 and two pixels wide.

#include "dialogs/CustomCharsDialog.h"
#include "dialogs/DialogPrompts.h"
#include "tests/app/WindowFixture.h"

#include <QAbstractScrollArea>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QTimer>

#include <cmath>

namespace {

double luminance(QRgb rgb)
{
    const auto channel = [](int value) {
        const double c = value / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(rgb)) + 0.7152 * channel(qGreen(rgb)) + 0.0722 * channel(qBlue(rgb));
}

double contrast(QRgb a, QRgb b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The strongest contrast of any pixel in rect against the commonest colour
// of its row: the ink of the text against the background it stands on.
double textContrast(const QImage& image, const QRect& rect)
{
    double best = 1;
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        QHash<QRgb, int> counts;
        for (int x = rect.left(); x <= rect.right(); ++x)
            ++counts[image.pixel(x, y)];
        QRgb background = 0;
        int most = -1;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it)
            if (it.value() > most)
                most = it.value(), background = it.key();
        for (int x = rect.left(); x <= rect.right(); ++x)
            best = std::max(best, contrast(image.pixel(x, y), background));
    }
    return best;
}

QImage picture(QWidget* widget) { return widget->grab().toImage().convertToFormat(QImage::Format_RGB32); }

// A widget as its window shows it, so transparent ones stand on their panel.
QImage inWindow(QWidget* widget, QRect* where)
{
    *where = QRect(widget->mapTo(widget->window(), QPoint(0, 0)), widget->size());
    return picture(widget->window());
}

// Along a row from the widget's left edge inward: the first run of pixels that
// taking the focus changed. It counts as the indicator's width only when each
// of its pixels stands at least 3:1 against the pixels just outside and just
// inside the run; 0 otherwise.
int focusRingWidth(QWidget* widget, int row = -1)
{
    widget->clearFocus();
    QRect at;
    const QImage before = inWindow(widget, &at);
    widget->setFocus(Qt::TabFocusReason);
    const QImage after = inWindow(widget, &at);
    const int y = at.top() + (row < 0 ? at.height() / 2 : row);
    int x = at.left();
    while (x < at.center().x() && before.pixel(x, y) == after.pixel(x, y))
        ++x;
    const int first = x;
    while (x < at.center().x() && before.pixel(x, y) != after.pixel(x, y))
        ++x;
    const QRgb inside = after.pixel(x, y);
    for (int i = first; i < x; ++i) {
        // At the window's edge the frame is outside, not ours to measure.
        if (first > 0 && contrast(after.pixel(i, y), after.pixel(first - 1, y)) < 3.0)
            return 0;
        if (contrast(after.pixel(i, y), inside) < 3.0)
            return 0;
    }
    return x - first;
}

QPalette darkPalette()
{
    QPalette dark(QColor(0xE0, 0xE0, 0xE0), QColor(0x30, 0x30, 0x30), QColor(0x50, 0x50, 0x50),
                  QColor(0x10, 0x10, 0x10), QColor(0x28, 0x28, 0x28), QColor(0xE8, 0xE8, 0xE8),
                  QColor(0x20, 0x20, 0x20));
    dark.setColor(QPalette::Window, QColor(0x24, 0x24, 0x24));
    dark.setColor(QPalette::Base, QColor(0x1C, 0x1C, 0x1C));
    return dark;
}

class ContrastTest : public WindowFixture, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        WindowFixture::SetUp();
        if (GetParam())
            QApplication::setPalette(darkPalette()); // as a desktop switched to a dark theme
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    static void expectText(QWidget* widget, const QRect& rect, const char* what)
    {
        QRect at;
        const QImage image = inWindow(widget, &at);
        EXPECT_GE(textContrast(image, rect.translated(at.topLeft())), 4.5) << what;
    }
    static void expectText(QWidget* widget, const char* what) { expectText(widget, widget->rect(), what); }
};

TEST_P(ContrastTest, MainWindowText)
{
    generate(5, 6, QStringLiteral("3"));
    for (const char* name : {"lbl1", "lbl2", "lbledt1Label", "chk1", "cbb1", "cbb2", "lbledt1", "stsbr1"})
        expectText(control(name), name);
    expectText(view()->viewport(), "mmo1");
    view()->selectAll();
    view()->setFocus();
    expectText(view()->viewport(), QRect(0, 0, 20, view()->rowHeight()), "selected text");
}

TEST_P(ContrastTest, FocusIndicatorsAreTwoPixelsAtThreeToOne)
{
    for (const char* name : {"btn5", "btn1", "cbb1", "cbb2", "lbledt1", "mmo1"})
        EXPECT_GE(focusRingWidth(control(name)), 2) << name;
    EXPECT_GE(focusRingWidth(chk1(), chk1()->height() / 2), 2) << "chk1";
}

TEST_P(ContrastTest, PassphraseDialogAndCustomPrompt)
{
    qv::PassphraseDialog& dialog = window->passphraseDialog();
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    for (const char* name : {"lbl1", "chk1", "btn2"})
        expectText(dialog.findChild<QWidget*>(QString::fromLatin1(name)), name);
    auto* edt1 = dialog.findChild<QLineEdit*>(QStringLiteral("edt1"));
    edt1->setText(QStringLiteral("secret"));
    expectText(edt1, "edt1");
    for (const char* name : {"edt1", "btn1", "btn2"})
        EXPECT_GE(focusRingWidth(dialog.findChild<QWidget*>(QString::fromLatin1(name))), 2) << name;
    dialog.hide();

    qv::CustomCharsDialog custom(QStringLiteral("abc"), window.get());
    custom.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&custom));
    for (QLabel* label : custom.findChildren<QLabel*>())
        expectText(label, "prompt");
    for (QPushButton* button : custom.findChildren<QPushButton*>()) {
        expectText(button, "button");
        EXPECT_GE(focusRingWidth(button), 2) << button->text().toStdString();
    }
}

TEST_P(ContrastTest, MessageBoxAndContextMenu)
{
    qv::DialogPrompts real;
    double boxText = 0;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        for (QLabel* label : box->findChildren<QLabel*>())
            if (!label->text().isEmpty()) {
                QRect at;
                boxText = textContrast(inWindow(label, &at), at);
            }
        box->accept();
    });
    real.warning(QStringLiteral("No passwords to save"));
    EXPECT_GE(boxText, 4.5) << "message box";

    // The file dialog's names in its list, its labels and its name field.
    write("list.txt", "x");
    real.saveDialog()->setDirectory(dir.path());
    QTimer::singleShot(200, [&] {
        QWidget* dialog = QApplication::activeModalWidget();
        ASSERT_NE(dialog, nullptr);
        for (const char* name : {"treeView", "fileNameEdit", "fileNameLabel", "lookInLabel"}) {
            auto* part = dialog->findChild<QWidget*>(QString::fromLatin1(name));
            ASSERT_NE(part, nullptr) << name;
            QWidget* shown =
                qobject_cast<QAbstractScrollArea*>(part) ? qobject_cast<QAbstractScrollArea*>(part)->viewport() : part;
            expectText(shown, name);
        }
        dialog->close();
    });
    real.getSaveFileName();

    generate(0, 0, QStringLiteral("2"));
    view()->selectAll();
    double menuText = 0;
    QTimer::singleShot(0, [&] {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* menu = qobject_cast<QMenu*>(top); menu && menu->isVisible()) {
                menuText = textContrast(picture(menu), menu->rect().adjusted(2, 2, -2, -2));
                menu->close();
            }
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), view()->viewport()->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(view()->viewport(), &event);
    EXPECT_GE(menuText, 4.5) << "context menu";
}

INSTANTIATE_TEST_SUITE_P(Palettes, ContrastTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Dark" : "Default"; });

} // namespace
