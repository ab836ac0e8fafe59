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
    // The type chosen at the last run: a name typed without an extension
    // gets the selected type's; where the name says otherwise ("list.txt"
    // under the sealed type, "list.age" under the text one) the user is asked.
    SaveFileType chosenType() const;

    void accept() override;

private:
    // The default suffix follows the selected type.
    void filterChosen(const QString& filter);
    // Settles type_ for name, asking over the given widget when the selected
    // type and the name disagree; sealing adds ".age" to the name when
    // mayRename (and it is no device or link). False when cancelled.
    bool settleType(QString& name, bool special, bool mayRename, QWidget* over);

    QString chosen_;
    SaveFileType type_ = SaveFileType::Text;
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
