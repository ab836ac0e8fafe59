// Renders the windows to PNG files, so their look can be reviewed without a
// display: quorvane-render [--dark] [output folder]. buttons-light.png, the
// command buttons with their names, is the README's docs/buttons.png.
// --dark gives the application a dark palette after start-up, as a desktop
// switched to a dark theme would; the pictures must not change.

#include "app/AppStyle.h"
#include "app/MainWindow.h"
#include "app/PasswordListView.h"
#include "dialogs/BusyDialog.h"
#include "dialogs/CustomCharsDialog.h"
#include "dialogs/DialogPrompts.h"
#include "dialogs/PassphraseDialog.h"
#include "dialogs/SealPassphraseDialog.h"
#include "tools/RenderPrompts.h"
#include "widgets/AppLook.h"

#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QTextStream>
#include <QTimer>

#include <cstdio>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// Grabs the widget as it looks now, so callers set up its state first. The result goes into their
// running ok, and the path is printed either way.
bool save(QWidget& widget, const QDir& folder, const QString& name)
{
    const QString path = folder.filePath(name);
    const bool ok = widget.grab().save(path);
    QTextStream(stdout) << (ok ? "wrote " : "could not write ") << path << '\n';
    return ok;
}

// A palette as a dark desktop theme gives it.
QPalette darkPalette()
{
    QPalette dark(QColor(0xE0, 0xE0, 0xE0), QColor(0x30, 0x30, 0x30), QColor(0x50, 0x50, 0x50),
                  QColor(0x10, 0x10, 0x10), QColor(0x28, 0x28, 0x28), QColor(0xE8, 0xE8, 0xE8),
                  QColor(0x20, 0x20, 0x20));
    dark.setColor(QPalette::Window, QColor(0x24, 0x24, 0x24));
    return dark;
}

// The row of command buttons with each one's command written under it, on
// two staggered lines so the names have room: the README's map of the icons.
bool saveLabelledButtons(QWidget& window, const QDir& folder, const QString& name)
{
    // The row is found by its object name; without it there is no picture and the run counts as
    // failed.
    QWidget* row = window.findChild<QWidget*>(QStringLiteral("gpnl4"));
    if (!row)
        return false;
    // Every icon in its enabled colours, whatever the list's state.
    std::vector<std::pair<QWidget*, bool>> states;
    for (QWidget* button : row->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        states.emplace_back(button, button->isEnabled());
        button->setEnabled(true);
    }
    const QPixmap panel = row->grab();
    // The real states come back right after the grab, so later pictures of the window show the
    // buttons as the list leaves them.
    for (auto [button, enabled] : states)
        button->setEnabled(enabled);
    const QFont font = qv::appFont();
    const QFontMetrics metrics(font);
    const int line = metrics.height() + 2;
    const int margin = 30;
    // The side margins give room to names wider than the outer buttons. The lower text line ends
    // at panel height + 4 + 2 * line, which leaves 10 pixels below it.
    QImage image(panel.width() + 2 * margin, panel.height() + 2 * line + 14, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.drawPixmap(margin, 0, panel);
    painter.setFont(font);
    painter.setPen(QColor(0x1B, 0x27, 0x33));
    // Left to right as they stand in the window.
    const char* const buttons[][2] = {{"btn5", "Generate"},  {"btn4", "Copy"},    {"btn3", "Save"},
                                      {"btn9", "Open"},      {"btn7", "Encrypt"}, {"btn6", "Decrypt"},
                                      {"btn8", "Clear All"}, {"btn2", "About"},   {"btn1", "Exit"}};
    for (int i = 0; i < int(std::size(buttons)); ++i) {
        const QWidget* button = row->findChild<QWidget*>(QString::fromLatin1(buttons[i][0]));
        if (!button)
            return false;
        // geometry() is relative to the button's parent, and the panel was drawn at (margin, 0),
        // so only x needs an offset.
        const int x = margin + button->geometry().center().x();
        const int bottom = button->geometry().bottom() + 1;
        // Even entries go on the upper line and odd ones on the lower: Generate (0) upper, Copy
        // (1) lower, Save (2) upper again.
        const int baseline = panel.height() + 4 + (i % 2 + 1) * line - metrics.descent();
        // A leader line from just below the button to the top of its name, longer for names on the
        // lower line.
        painter.drawLine(x, bottom + 1, x, baseline - metrics.ascent());
        const QString text = QString::fromLatin1(buttons[i][1]);
        painter.drawText(x - metrics.horizontalAdvance(text) / 2, baseline, text);
    }
    painter.end();
    const QString path = folder.filePath(name);
    const bool ok = image.save(path);
    QTextStream(stdout) << (ok ? "wrote " : "could not write ") << path << '\n';
    return ok;
}

// Saves the next modal widget that opens, then closes it.
void grabNextModal(const QDir& folder, const QString& name, bool& ok)
{
    // Call this before the call that opens the modal: that one blocks, and the timer fires inside
    // its event loop. folder and name are copied because this function has returned by then; ok is
    // a reference and must outlive the timer.
    QTimer::singleShot(50, [folder, name, &ok] {
        QWidget* modal = QApplication::activeModalWidget();
        // No modal after 50 ms means a picture is missing, so the run is marked as failed.
        if (!modal) {
            ok = false;
            return;
        }
        ok = save(*modal, folder, name) && ok;
        // Closing it ends the modal's event loop and lets the blocked caller go on.
        modal->close();
    });
}

// Printed to stdout for --help, with exit code 0, and to stderr after an unknown option, with exit
// code 2.
const char kUsage[] = "Usage: quorvane-render [--dark] [FOLDER]\n"
                      "Writes PNG pictures of every window and dialog into FOLDER (default: the current folder).\n"
                      "  --dark      under a dark desktop palette (the pictures must not change)\n"
                      "  -h, --help  show this help\n";

} // namespace

// Checks the options, sets up the look, then brings the window and each dialog into a state and
// saves it. The order matters, since the pictures share one window and each step builds on the
// state left by the one before.
int main(int argc, char** argv)
{
    // Any other option is a mistake, not a folder to write into.
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg(argv[i]);
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        // This runs before QApplication sees the arguments, so Qt's own options such as -platform
        // are refused too.
        if (arg.starts_with('-') && arg != "--dark") {
            std::fprintf(stderr, "quorvane-render: unknown option %s\n%s", argv[i], kUsage);
            return 2;
        }
    }
    // Qt picks its platform plugin when QApplication is constructed, so this must come first. A
    // platform already set in the environment wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    qv::applyAppLook();
    qv::applyStyle(app, QString::fromLatin1(qv::kStyleName), qv::availableStyleResources(),
                   [](const QString& text) { QTextStream(stderr) << text << '\n'; });
    QStringList args = QApplication::arguments().mid(1);
    const bool dark = args.removeAll(QStringLiteral("--dark")) > 0;
    // Set after applyAppLook(), so its event filter is in place and has a foreign palette to
    // replace.
    if (dark)
        QApplication::setPalette(darkPalette());
    // The suffix lets a light and a dark run write into the same folder and be compared.
    const QString look = dark ? QStringLiteral("-dark") : QStringLiteral("-light");
    const QDir folder(args.isEmpty() ? QDir::currentPath() : args.constFirst());
    QDir().mkpath(folder.path());

    // Declared before the window, so it is destroyed after it; its customAnswer is changed further
    // down while the window is in use.
    RenderPrompts prompts;
    qv::MainWindow window(prompts);
    window.show();
    // From here on save() stands before "&& ok", so a failed picture does not keep the later ones
    // from being taken.
    bool ok = save(window, folder, QStringLiteral("main-opening") + look + QStringLiteral(".png"));
    ok = saveLabelledButtons(window, folder, QStringLiteral("buttons") + look + QStringLiteral(".png")) && ok;

    // The controls are found by object name and used without a null check, so renaming one in the
    // window means changing it here.
    window.findChild<QComboBox*>(QStringLiteral("cbb1"))->setCurrentIndex(5);
    window.findChild<QComboBox*>(QStringLiteral("cbb2"))->setCurrentIndex(6);
    window.findChild<QLineEdit*>(QStringLiteral("lbledt1"))->setText(QStringLiteral("25"));
    window.findChild<QPushButton*>(QStringLiteral("btn5"))->click();
    window.listView().selectAll();
    window.listView().setCursorPosition({3, 4}, true);
    ok = save(window, folder, QStringLiteral("main-generated") + look + QStringLiteral(".png")) && ok;

    // The look-alike characters, one password of them per line.
    window.findChild<QComboBox*>(QStringLiteral("cbb1"))->setCurrentIndex(13);
    // RenderPrompts reports a cancelled prompt while this is empty, so it is filled before the
    // click.
    prompts.customAnswer = QStringLiteral("Il1|O0o5S2Z8B");
    window.findChild<QPushButton*>(QStringLiteral("btn5"))->click();
    window.listView().setFocus();
    ok = save(window, folder, QStringLiteral("main-lookalikes") + look + QStringLiteral(".png")) && ok;

    // The dialogs are opened with show(), not run modally, so the code goes straight on to fill
    // and grab them.
    qv::PassphraseDialog& dialog = window.passphraseDialog();
    dialog.show();
    dialog.findChild<QLineEdit*>(QStringLiteral("edt1"))->setText(QStringLiteral("secret"));
    ok = save(dialog, folder, QStringLiteral("passphrase") + look + QStringLiteral(".png")) && ok;
    dialog.hide();

    qv::SealPassphraseDialog seal(qv::SealPassphraseDialog::Mode::NewPassphrase, &window);
    seal.show();
    seal.findChild<QLineEdit*>(QStringLiteral("edt1"))->setText(QStringLiteral("secret"));
    // One letter short of the first entry, so the picture shows the dialog with two entries that
    // differ.
    seal.findChild<QLineEdit*>(QStringLiteral("edt2"))->setText(QStringLiteral("secre"));
    ok = save(seal, folder, QStringLiteral("seal-passphrase") + look + QStringLiteral(".png")) && ok;
    seal.hide();

    qv::BusyDialog busy(QStringLiteral("Sealed list"), QStringLiteral("Checking the passphrase..."), &window);
    busy.show();
    ok = save(busy, folder, QStringLiteral("busy") + look + QStringLiteral(".png")) && ok;
    busy.hide();

    qv::CustomCharsDialog custom(QStringLiteral("abc"), &window);
    custom.show();
    ok = save(custom, folder, QStringLiteral("custom-prompt") + look + QStringLiteral(".png")) && ok;
    custom.hide();

    // RenderPrompts opens nothing, so the pictures of the message box and the save dialog need the
    // real prompts, each with its grab queued beforehand.
    qv::DialogPrompts real;
    grabNextModal(folder, QStringLiteral("message-box") + look + QStringLiteral(".png"), ok);
    real.warning(QStringLiteral("No passwords to save"));
    grabNextModal(folder, QStringLiteral("save-dialog") + look + QStringLiteral(".png"), ok);
    real.getSaveFileName();

    // The list's context menu, as a right click opens it.
    QWidget* list = window.listView().viewport();
    // A menu is a popup, not a modal widget, so grabNextModal() would not find it; the visible
    // QMenu is looked up among the top-level widgets. The captured references stay valid until
    // main() returns.
    QTimer::singleShot(50, [&ok, &folder, &look] {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* menu = qobject_cast<QMenu*>(top); menu && menu->isVisible()) {
                ok = save(*menu, folder, QStringLiteral("context-menu") + look + QStringLiteral(".png")) && ok;
                menu->close();
            }
    });
    // The event goes straight to the viewport, with the same point given in its own and in screen
    // coordinates.
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(20, 20), list->mapToGlobal(QPoint(20, 20)));
    QApplication::sendEvent(list, &event);
    return ok ? 0 : 1;
}
