// Renders the main window (as it opens and after a Generate) and the
// passphrase dialog to PNG files, so their look can be reviewed without a
// display: quorvane-render [output folder]

#include "app/AppStyle.h"
#include "app/MainWindow.h"
#include "app/PasswordListView.h"
#include "dialogs/PassphraseDialog.h"
#include "tests/support/FakePrompts.h"
#include "widgets/AppLook.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTextStream>

namespace {

bool save(QWidget& widget, const QDir& folder, const QString& name) {
    const QString path = folder.filePath(name);
    const bool ok = widget.grab().save(path);
    QTextStream(stdout) << (ok ? "wrote " : "could not write ") << path << '\n';
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    qv::applyAppLook();
    qv::applyStyle(app, QString::fromLatin1(qv::kStyleName), qv::availableStyleResources(),
                   [](const QString& text) { QTextStream(stderr) << text << '\n'; });
    const QDir folder(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath());
    QDir().mkpath(folder.path());

    FakePrompts prompts;
    qv::MainWindow window(prompts);
    window.show();
    bool ok = save(window, folder, QStringLiteral("main-opening.png"));

    window.findChild<QComboBox*>(QStringLiteral("cbb1"))->setCurrentIndex(5);
    window.findChild<QComboBox*>(QStringLiteral("cbb2"))->setCurrentIndex(6);
    window.findChild<QLineEdit*>(QStringLiteral("lbledt1"))->setText(QStringLiteral("25"));
    window.findChild<QPushButton*>(QStringLiteral("btn5"))->click();
    window.listView().selectAll();
    window.listView().setCursorPosition({3, 4}, true);
    ok = save(window, folder, QStringLiteral("main-generated.png")) && ok;

    qv::PassphraseDialog& dialog = window.passphraseDialog();
    dialog.show();
    dialog.findChild<QLineEdit*>(QStringLiteral("edt1"))->setText(QStringLiteral("secret"));
    ok = save(dialog, folder, QStringLiteral("passphrase.png")) && ok;
    return ok ? 0 : 1;
}
