/*
 * Reads a passphrase from the first line of a file or from the terminal with echo off, and wipes
 * the byte buffers it passed through. The terminal's mode and descriptor are kept in globals
 * because a signal handler receives only the signal number, so one prompt may run at a time. The
 * returned string is the caller's to wipe.
 */
#include "cli/Passphrase.h"

#include "crypto/wipe.h"
#include "engine/EngineError.h"
#include "engine/ListFile.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace qv::cli {
namespace {

// Stops at CR or LF, so "abc" followed by CR LF gives "abc"; without a break the whole input is
// the line.
QString firstLineAsUtf8(const char* data, std::size_t size)
{
    std::size_t end = 0;
    while (end < size && data[end] != '\n' && data[end] != '\r')
        ++end;
    return QString::fromUtf8(data, qsizetype(end));
}

// Echo must come back even when the user interrupts the prompt.
int ttyFd = -1;
termios savedMode{};

void restoreTerminal()
{
    if (ttyFd >= 0)
        tcsetattr(ttyFd, TCSAFLUSH, &savedMode);
}

void restoreAndReraise(int signal)
{
    restoreTerminal();
    // With the default action back, the raised signal ends the process as if it had not been
    // caught.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

} // namespace

void wipeString(QString& text)
{
    if (!text.isEmpty())
        wipe(text.data(), std::size_t(text.size()) * sizeof(char16_t));
    text.clear();
}

QString readPassphraseFile(const QString& path)
{
    QByteArray bytes = readWholeFile(path);
    QString passphrase = firstLineAsUtf8(bytes.constData(), std::size_t(bytes.size()));
    wipe(bytes.data(), std::size_t(bytes.size()));
    return passphrase;
}

QString readPassphraseFromTerminal()
{
    // Standard input may be carrying the list, so the prompt uses the terminal itself.
    const int fd = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        throw EngineError(ErrorCode::NoTerminal, {systemReason(errno)});
    termios mode{};
    const bool isTerminal = tcgetattr(fd, &mode) == 0;
    if (isTerminal) {
        // Saved before ttyFd is set, as the handler takes a descriptor of 0 or more to mean that
        // savedMode is valid.
        savedMode = mode;
        ttyFd = fd;
        std::signal(SIGINT, restoreAndReraise);
        std::signal(SIGTERM, restoreAndReraise);
        std::signal(SIGHUP, restoreAndReraise);
        mode.c_lflag &= tcflag_t(~ECHO);
        mode.c_lflag |= ECHONL;
        tcsetattr(fd, TCSAFLUSH, &mode);
    }
    static const char prompt[] = "Enter passphrase: ";
    [[maybe_unused]] ssize_t shown = ::write(fd, prompt, sizeof prompt - 1);

    std::string line;
    line.reserve(1024);
    char c = 0;
    for (;;) {
        const ssize_t got = ::read(fd, &c, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0 || c == '\n')
            break;
        if (line.size() == line.capacity()) {
            // Grow by hand so the old buffer is wiped, not just freed.
            std::string bigger;
            bigger.reserve(2 * line.capacity());
            bigger.assign(line);
            wipe(line.data(), line.capacity());
            line.swap(bigger);
        }
        line.push_back(c);
    }
    c = 0;
    if (isTerminal) {
        // Must precede the reset of ttyFd, since restoreTerminal does nothing at -1.
        restoreTerminal();
        ttyFd = -1;
        std::signal(SIGINT, SIG_DFL);
        std::signal(SIGTERM, SIG_DFL);
        std::signal(SIGHUP, SIG_DFL);
    }
    ::close(fd);
    QString passphrase = firstLineAsUtf8(line.data(), line.size());
    wipe(line.data(), line.capacity());
    return passphrase;
}

} // namespace qv::cli
