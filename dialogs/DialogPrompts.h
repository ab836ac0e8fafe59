#pragma once

#include "dialogs/UserPrompts.h"

#include <QFileDialog>
#include <QMimeData>
#include <QPointer>

#include <memory>

namespace qv {

class ClipboardScrub;

// A file dialog as the commands use it: Open takes a typed name that exists
// as it stands; Save puts the default suffix on a name typed without an
// extension unless it names a device, a FIFO or a link (/dev/stdout).
class FileDialog final : public QFileDialog {
    Q_OBJECT
public:
    FileDialog(const QString& title, AcceptMode mode);

    // The full path chosen at the last run, or empty when it was cancelled.
    QString run(QWidget* over);
    // Sealed when the name chosen ends in ".age" (typed, or supplied by the
    // sealed filter to a name typed without an extension).
    SaveFileType chosenType() const;

    void accept() override;

private:
    // The default suffix follows the selected type.
    void filterChosen(const QString& filter);

    QString chosen_;
};

// The real boxes and dialogs of the desktop. Each stands over the window that
// is active when it opens; the file dialogs are made once and kept for the run.
class DialogPrompts final : public UserPrompts {
public:
    DialogPrompts();
    ~DialogPrompts() override;

    void warning(const QString& text) override;
    void information(const QString& text) override;
    void error(const QString& text) override;
    bool askToProceed(const QString& text, const QString& proceed) override;
    QString inputCustomChars(const QString& current, bool& ok) override;
    QString getSaveFileName(SaveFileType* type = nullptr) override;
    QString getOpenFileName() override;
    int showModal(QDialog& dialog) override;
    void setClipboard(QString text) override;

    QFileDialog* saveDialog();
    QFileDialog* openDialog();

    // The window the boxes and dialogs stand over when no window is active
    // (a Wayland compositor that has not yet activated it, say).
    void setOwner(QWidget* window) { owner_ = window; }

private:
    QWidget* over() const;

    QPointer<QWidget> owner_;
    std::unique_ptr<ClipboardScrub> scrub_;
    std::unique_ptr<FileDialog> dlgSave1_;
    std::unique_ptr<FileDialog> dlgOpen1_;
};

} // namespace qv
