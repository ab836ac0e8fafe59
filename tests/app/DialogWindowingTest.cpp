// Every box and dialog the window opens is a modal dialog of the window for
// the window manager or compositor: dialog type, no minimise or maximise
// button, modal, and transient for the main window (on Wayland, the parent
// that centres it over the window), whether or not the window is active.

#include "app/MainWindow.h"
#include "dialogs/DialogPrompts.h"
#include "dialogs/SealPassphraseDialog.h"
#include "engine/generation/PasswordTypes.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

namespace {

void expectDialogOf(QWidget* dialog, QWidget& window, const char* what)
{
    SCOPED_TRACE(what);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowType(), Qt::Dialog);
    EXPECT_FALSE(dialog->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    EXPECT_NE(dialog->windowModality(), Qt::NonModal);
    ASSERT_NE(dialog->windowHandle(), nullptr);
    EXPECT_EQ(dialog->windowHandle()->transientParent(), window.windowHandle());
}

// Checks the next modal widget once it is up, then closes it.
void whenModal(QWidget& window, const char* what, int* seen)
{
    QTimer::singleShot(0, [&window, what, seen] {
        QWidget* modal = QApplication::activeModalWidget();
        expectDialogOf(modal, window, what);
        ++*seen;
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
    });
}

TEST(DialogWindowingTest, EveryDialogIsAModalDialogOfTheWindow)
{
    qv::DialogPrompts prompts;
    qv::MainWindow window(prompts);
    prompts.setOwner(&window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // No window active, as before a compositor activates ours.
    QApplication::setActiveWindow(nullptr);
    const auto press = [&](const char* name) { window.findChild<QPushButton*>(QString::fromLatin1(name))->click(); };
    auto* type = window.findChild<QComboBox*>(QStringLiteral("cbb1"));
    int seen = 0;

    whenModal(window, "the warning box", &seen);
    press("btn3"); // Save with an empty list
    whenModal(window, "the open dialog", &seen);
    press("btn9");
    type->setCurrentIndex(qv::kCustomType);
    whenModal(window, "the custom prompt", &seen);
    press("btn5");
    type->setCurrentIndex(0);
    press("btn5");
    whenModal(window, "the passphrase dialog", &seen);
    press("btn7");
    EXPECT_EQ(seen, 4);

    qv::SealPassphraseDialog seal(qv::SealPassphraseDialog::Mode::Existing, &window);
    seal.show();
    expectDialogOf(&seal, window, "the sealed list's dialog");
}

} // namespace
