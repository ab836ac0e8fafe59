#include "app/Application.h"

#include "app/AppStyle.h"
#include "app/MainWindow.h"
#include "dialogs/DialogPrompts.h"
#include "widgets/AppLook.h"

#include <QApplication>
#include <QIcon>
#include <QScreen>

namespace qv {

int runApplication(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quorvane"));
    QApplication::setApplicationVersion(QStringLiteral(QV_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("quorvane"));
    // A light style: the desktop's palette, dark or not, must not leak in.
    applyAppLook();
    initAppResources();
    QApplication::setWindowIcon(programIcon());

    applyStyle(app, QString::fromLatin1(kStyleName), availableStyleResources(), showStyleError);

    DialogPrompts prompts;
    MainWindow Form1(prompts);

    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect desktop = screen->availableGeometry();
        Form1.move(desktop.center() - QPoint(Form1.width() / 2, Form1.height() / 2));
    }
    Form1.show();
    return QApplication::exec();
}

} // namespace qv
