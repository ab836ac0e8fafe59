#pragma once

#include <QString>

class QDialog;

namespace qv {

// The file types Save offers: a text file, or a sealed list (age format).
enum class SaveFileType { Text, Sealed };

// Everything the main window asks of the user or hands to the desktop outside
// its own controls: modal boxes, the custom-set prompt, the file dialogs, the
// passphrase dialog's modal run and the clipboard. Tests answer through a fake.
class UserPrompts {
public:
    virtual ~UserPrompts() = default;

    // "Warning", warning icon, one "OK".
    virtual void warning(const QString& text) = 0;
    // "Information", information icon, one "OK".
    virtual void information(const QString& text) = 0;
    // The general error handler's box: error icon, one "OK".
    virtual void error(const QString& text) = 0;
    // "Warning", warning icon, a button named proceed and "Cancel", Cancel the
    // default; true only when proceed is pressed.
    virtual bool askToProceed(const QString& text, const QString& proceed) = 0;
    // The custom-set prompt, opening with current all selected; ok tells
    // whether it was confirmed.
    virtual QString inputCustomChars(const QString& current, bool& ok) = 0;
    // The save and open dialogs; an empty path when cancelled. type, when
    // given, receives the file type settled in the save dialog (which asks
    // when the type selected and the name's extension disagree).
    virtual QString getSaveFileName(SaveFileType* type = nullptr) = 0;
    virtual QString getOpenFileName() = 0;
    // Shows the dialog modally and returns its result (QDialog::Accepted or Rejected).
    virtual int showModal(QDialog& dialog) = 0;
    // Plain text on the system clipboard, marked as a secret for clipboard
    // managers. It stays there until another program takes the clipboard;
    // at exit a clipboard manager, when one runs, takes it over. Pass text by
    // move when it is the caller's alone: the clipboard then keeps that very
    // buffer (and wipes it) rather than a copy.
    virtual void setClipboard(QString text) = 0;
};

} // namespace qv
