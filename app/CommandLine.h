#pragma once

#include "dialogs/UserPrompts.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace qv {

// What the window program was asked on its command line.
struct CommandLine {
    enum class Action { Run, Help, Version, Error };
    Action action = Action::Run;
    QString file;    // Run: a file to open at start, absolute; empty for none
    QString message; // Help and Version: the text for stdout; Error: for stderr
};

// Reads the arguments after the program's name (Qt's own options already
// taken out): --help or --version anywhere wins; otherwise at most one file,
// "--" ending the options.
CommandLine parseCommandLine(const QStringList& arguments);

// The window's prompts, with a file chosen ahead: the first Open asks no file
// dialog and takes that file, so a file on the command line opens exactly as
// Open would open it (a sealed file asks its passphrase).
class StartupPrompts final : public UserPrompts {
public:
    // An empty file: every Open asks the desktop.
    StartupPrompts(UserPrompts& desktop, const QString& file) : desktop_(desktop)
    {
        if (!file.isEmpty())
            file_ = file;
    }

    void warning(const QString& text) override { desktop_.warning(text); }
    void information(const QString& text) override { desktop_.information(text); }
    void error(const QString& text) override { desktop_.error(text); }
    bool askToProceed(const QString& text, const QString& proceed) override
    {
        return desktop_.askToProceed(text, proceed);
    }
    QString inputCustomChars(const QString& current, bool& ok) override
    {
        return desktop_.inputCustomChars(current, ok);
    }
    QString getSaveFileName(SaveFileType* type = nullptr) override { return desktop_.getSaveFileName(type); }
    QString getOpenFileName() override;
    int showModal(QDialog& dialog) override { return desktop_.showModal(dialog); }
    void setClipboard(QString text) override { desktop_.setClipboard(std::move(text)); }

private:
    UserPrompts& desktop_;
    std::optional<QString> file_;
};

} // namespace qv
