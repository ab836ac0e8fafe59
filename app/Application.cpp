#include "Application.h"

#include "AppLook.h"
#include "AppStyle.h"
#include "DialogPrompts.h"
#include "MainWindow.h"

#include <QApplication>
#include <QIcon>
#include <QScreen>

namespace qv {

int runApplication(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quorvane"));
    QApplication::setApplicationVersion(QStringLiteral("1.0.0.0"));
    QApplication::setDesktopFileName(QStringLiteral("quorvane"));
    QApplication::setFont(appFont());
    initWidgetResources();
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/quorvane.svg")));

    applyStyle(app, QString::fromLatin1(kStyleName), availableStyleResources(), showStyleError);

    DialogPrompts prompts;
    MainWindow Form1(prompts);
    prompts.setParent(&Form1);

    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect desktop = screen->availableGeometry();
        Form1.move(desktop.center() - QPoint(Form1.width() / 2, Form1.height() / 2));
    }
    Form1.show();
    return QApplication::exec();
}

} // namespace qv
