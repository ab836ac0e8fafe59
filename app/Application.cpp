/*
 * Starts the program and runs it until its event loop ends. Help and version are answered before
 * any QApplication exists, and wrong arguments end with exit code 2. Otherwise look, resources,
 * icon and style are set before the main window is built and shown.
 */
#include "app/Application.h"

#include "app/AppStyle.h"
#include "app/CommandLine.h"
#include "app/MainWindow.h"
#include "dialogs/DialogPrompts.h"
#include "widgets/AppLook.h"

#include <QApplication>
#include <QIcon>
#include <QScreen>
#include <QTimer>

#include <cstdio>

namespace qv {

namespace {

// Help and version need no display: answered before Qt connects to one.
std::optional<int> answerWithoutWindow(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const CommandLine line = parseCommandLine(arguments);
    // An error is not reported yet: the argument may be one of Qt's own, which QApplication
    // removes before the second parse.
    if (line.action != CommandLine::Action::Help && line.action != CommandLine::Action::Version)
        return std::nullopt;
    std::fputs(line.message.toLocal8Bit().constData(), stdout);
    return 0;
}

} // namespace

int runApplication(int argc, char** argv)
{
    if (const std::optional<int> answered = answerWithoutWindow(argc, argv))
        return *answered;
    QApplication app(argc, argv);
    const CommandLine line = parseCommandLine(QApplication::arguments().mid(1));
    if (line.action == CommandLine::Action::Error) {
        std::fputs(line.message.toLocal8Bit().constData(), stderr);
        return 2;
    }
    QApplication::setApplicationName(QStringLiteral("Quorvane"));
    QApplication::setApplicationVersion(QStringLiteral(QV_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("quorvane"));
    // A light style: the desktop's palette, dark or not, must not leak in.
    applyAppLook();
    initAppResources();
    QApplication::setWindowIcon(programIcon());

    applyStyle(app, QString::fromLatin1(kStyleName), availableStyleResources(), showStyleError);

    // Declared in this order so that the window is destroyed first and the prompts it was given
    // outlive it.
    DialogPrompts desktop;
    StartupPrompts prompts(desktop, line.file);
    MainWindow Form1(prompts);
    desktop.setOwner(&Form1);

    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect desktop = screen->availableGeometry();
        // On a free area of 1920 by 1040 at the origin, an 800 by 600 window moves to (559, 219).
        Form1.move(desktop.center() - QPoint(Form1.width() / 2, Form1.height() / 2));
    }
    Form1.show();
    if (!line.file.isEmpty())
        QTimer::singleShot(0, &Form1, [&Form1] { Form1.runCommand(&MainWindow::btn9Click); });
    return QApplication::exec();
}

} // namespace qv
