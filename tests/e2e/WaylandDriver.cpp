// The window on a Wayland compositor, driven from inside: it starts as the
// program starts, then Generate, Copy and Encrypt are pressed (Encrypt's
// passphrase typed into the real dialog). Prints what it saw, one fact a
// line; with WAYLAND_DEBUG=1 the protocol the compositor received goes to the
// same output, so the caller can check how the dialogs were announced.

#include "app/AppStyle.h"
#include "app/MainWindow.h"
#include "dialogs/DialogPrompts.h"
#include "dialogs/PassphraseDialog.h"
#include "widgets/AppLook.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>
#include <QWindow>

#include <cstdio>

#include <unistd.h>

int main(int argc, char** argv)
{
    dup2(STDOUT_FILENO, STDERR_FILENO); // one stream for facts and protocol
    setvbuf(stdout, nullptr, _IONBF, 0);
    QApplication app(argc, argv);
    qv::applyAppLook();
    qv::initAppResources();
    qv::applyStyle(app, QString::fromLatin1(qv::kStyleName), qv::availableStyleResources(), {});
    qv::DialogPrompts prompts;
    qv::MainWindow window(prompts);
    prompts.setOwner(&window);
    window.show();
    std::printf("platform %s\n", qPrintable(QGuiApplication::platformName()));
    std::printf("exposed %d\n", int(QTest::qWaitForWindowExposed(&window, 10000)));

    const auto button = [&](const char* name) { return window.findChild<QPushButton*>(QString::fromLatin1(name)); };
    window.findChild<QLineEdit*>(QStringLiteral("lbledt1"))->setText(QStringLiteral("5"));
    QTest::mouseClick(button("btn5"), Qt::LeftButton);
    std::printf("generated %lld\n", static_cast<long long>(window.list().lineCount()));

    // A box would open over the window and block here: none may.
    bool boxed = false;
    QTimer::singleShot(500, [&] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            boxed = true;
            modal->close();
        }
    });
    QTest::mouseClick(button("btn4"), Qt::LeftButton);
    QTest::qWait(600);
    std::printf("copy %s\n", boxed ? "showed a box" : "without a box");
    const QString copied = QApplication::clipboard()->text();
    std::printf("copied %lld lines, %s\n", static_cast<long long>(copied.count(QLatin1Char('\n'))),
                copied.contains(QLatin1Char('\r')) ? "with CR" : "LF only");

    // The passphrase dialog, once up: its place for the compositor, then the
    // passphrase typed and OK pressed; then the same for its confirmation.
    const QString plain = window.list().text();
    std::function<void(int)> answer = [&](int left) {
        QWidget* modal = QApplication::activeModalWidget();
        auto* dialog = qobject_cast<qv::PassphraseDialog*>(modal);
        std::printf("dialog %s\n", dialog ? "passphrase" : "missing");
        if (!dialog)
            return;
        const bool transient =
            dialog->windowHandle() && dialog->windowHandle()->transientParent() == window.windowHandle();
        std::printf("dialog transient %d modal %d type-dialog %d\n", int(transient),
                    int(dialog->windowModality() != Qt::NonModal), int(dialog->windowType() == Qt::Dialog));
        QTest::keyClicks(dialog->findChild<QLineEdit*>(QStringLiteral("edt1")), QStringLiteral("weston pass"));
        if (left > 1)
            QTimer::singleShot(200, [&answer, left] { answer(left - 1); });
        dialog->findChild<QPushButton*>(QStringLiteral("btn1"))->click();
    };
    QTimer::singleShot(200, [&answer] { answer(2); });
    QTest::mouseClick(button("btn7"), Qt::LeftButton);
    std::printf("encrypted %d\n",
                int(window.list().text() != plain && window.list().lineCount() == 5 && button("btn6")->isEnabled()));
    return 0;
}
