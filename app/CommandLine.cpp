/*
 * Turns the arguments into one decision and hands a file named there to the window's first Open.
 * Parsing prints nothing: the help, version and error texts travel back in the result for the
 * caller to write out. StartupPrompts gives the path out once, then passes later requests on to
 * the desktop's prompts.
 */
#include "app/CommandLine.h"

#include <QDir>
#include <QFileInfo>

namespace qv {

namespace {

QString usage()
{
    return QStringLiteral("Usage: quorvane [FILE]\n"
                          "Generates random passwords in a window, keeps them as a list, encrypts the\n"
                          "list's lines and saves it as plain text or as a sealed list (age format).\n"
                          "\n"
                          "FILE opens at start as Open would open it: a list saved as text, or a\n"
                          "sealed list, which asks for its passphrase first.\n"
                          "\n"
                          "  -h, --help     show this help and exit\n"
                          "  -v, --version  show the version and exit\n"
                          "\n"
                          "The options Qt takes (-platform, -style, ...) are understood too.\n"
                          "quorvane-cli does the same work without a window.\n");
}

} // namespace

CommandLine parseCommandLine(const QStringList& arguments)
{
    CommandLine line;
    QStringList files;
    bool options = true;
    // The first unknown option is only noted here, since a later --help must still win: "--bad
    // --help" gives the help, not an error.
    QString unknown;
    for (const QString& argument : arguments) {
        if (options && argument == QStringLiteral("--")) {
            options = false;
        } else if (options && (argument == QStringLiteral("-h") || argument == QStringLiteral("--help"))) {
            return {CommandLine::Action::Help, {}, usage()};
        } else if (options && (argument == QStringLiteral("-v") || argument == QStringLiteral("--version"))) {
            return {CommandLine::Action::Version, {}, QStringLiteral("quorvane " QV_VERSION "\n")};
        } else if (options && argument.startsWith(QLatin1Char('-')) && argument != QStringLiteral("-")) {
            if (unknown.isEmpty())
                unknown = argument;
        } else {
            // A lone "-" is taken as a file name, and so is everything after "--", even "-h" or a
            // second "--".
            files << argument;
        }
    }
    if (!unknown.isEmpty())
        return {CommandLine::Action::Error,
                {},
                QStringLiteral("quorvane: unknown option %1\nTry 'quorvane --help'.\n").arg(unknown)};
    if (files.size() > 1)
        return {CommandLine::Action::Error,
                {},
                QStringLiteral("quorvane: one file at a time, not %1\nTry 'quorvane --help'.\n").arg(files.size())};
    // Made absolute against the current directory; whether the file exists is not checked here.
    if (!files.isEmpty())
        line.file = QFileInfo(files.constFirst()).absoluteFilePath();
    return line;
}

QString StartupPrompts::getOpenFileName()
{
    if (file_) {
        // Copied out before the reset destroys it; with file_ empty, the next Open reaches the
        // desktop's dialog.
        const QString file = *file_;
        file_.reset();
        return file;
    }
    return desktop_.getOpenFileName();
}

} // namespace qv
