#include "dialogs/DialogPrompts.h"

#include "dialogs/CustomCharsDialog.h"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QMessageBox>
#include <QMimeData>

namespace qv {

namespace {

void showBox(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text) {
    QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
    // A file name such as "<b>.txt" in a message is text, not markup.
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::Ok);
    box.exec();
}

QFileDialog* makeFileDialog(QWidget* parent, const QString& title, QFileDialog::AcceptMode mode) {
    auto* dialog = new QFileDialog(parent, title);
    dialog->setObjectName(mode == QFileDialog::AcceptSave ? QStringLiteral("dlgSave1") : QStringLiteral("dlgOpen1"));
    dialog->setAcceptMode(mode);
    dialog->setFileMode(mode == QFileDialog::AcceptSave ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog->setNameFilter(QStringLiteral("Text files (*.txt)"));
    dialog->setDefaultSuffix(QStringLiteral("txt"));
    // One look on every desktop, and reachable for tests driving it by keyboard.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setOption(QFileDialog::DontConfirmOverwrite, false);
    dialog->setSizeGripEnabled(true);
    return dialog;
}

QString runFileDialog(QFileDialog& dialog) {
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    const QString path = QFileInfo(dialog.selectedFiles().constFirst()).absoluteFilePath();
    // Offered again at the next use.
    dialog.setDirectory(QFileInfo(path).absolutePath());
    dialog.selectFile(QFileInfo(path).fileName());
    return path;
}

} // namespace

DialogPrompts::DialogPrompts(QWidget* parent) : parent_(parent) {}

DialogPrompts::~DialogPrompts() {
    delete dlgSave1_;
    delete dlgOpen1_;
}

void DialogPrompts::setParent(QWidget* parent) { parent_ = parent; }

void DialogPrompts::warning(const QString& text) {
    showBox(parent_, QMessageBox::Warning, QStringLiteral("Warning"), text);
}

void DialogPrompts::information(const QString& text) {
    showBox(parent_, QMessageBox::Information, QStringLiteral("Information"), text);
}

void DialogPrompts::error(const QString& text) {
    showBox(parent_, QMessageBox::Critical, QStringLiteral("Error"), text);
}

QString DialogPrompts::inputCustomChars(const QString& current, bool& ok) {
    CustomCharsDialog dialog(current, parent_);
    ok = dialog.exec() == QDialog::Accepted;
    return ok ? dialog.text() : QString();
}

QFileDialog* DialogPrompts::saveDialog() {
    if (!dlgSave1_) {
        dlgSave1_ = makeFileDialog(parent_, QStringLiteral("Save passwords"), QFileDialog::AcceptSave);
        dlgSave1_->selectFile(QStringLiteral("Passwords"));
    }
    return dlgSave1_;
}

QFileDialog* DialogPrompts::openDialog() {
    if (!dlgOpen1_)
        dlgOpen1_ = makeFileDialog(parent_, QStringLiteral("Open saved passwords"), QFileDialog::AcceptOpen);
    return dlgOpen1_;
}

QString DialogPrompts::getSaveFileName() { return runFileDialog(*saveDialog()); }

QString DialogPrompts::getOpenFileName() { return runFileDialog(*openDialog()); }

int DialogPrompts::showModal(QDialog& dialog) { return dialog.exec(); }

void DialogPrompts::setClipboard(const QString& text) {
    auto* data = new QMimeData;
    data->setText(text);
    data->setData(QString::fromLatin1(kPasswordManagerHint), QByteArrayLiteral("secret"));
    QApplication::clipboard()->setMimeData(data);
}

} // namespace qv
