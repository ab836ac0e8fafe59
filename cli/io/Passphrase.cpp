#include "cli/io/Passphrase.h"

#include "engine/EngineError.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <termios.h>
#include <unistd.h>

namespace qv::cli {
namespace {

constexpr std::size_t kMaxPassphrase = std::size_t(1) << 20;
constexpr std::uint8_t kBom[] = {0xEF, 0xBB, 0xBF};

// Reads bytes from readSome into line until a line break or the end; false
// when more than the limit came without a break.
template <typename ReadSome>
bool readFirstLine(ReadSome readSome, SecretBytes& line)
{
    SecretBytes block(4096);
    const std::size_t limit = kMaxPassphrase + sizeof kBom;
    while (line.size() <= limit) {
        const qsizetype got = readSome(block.data(), qsizetype(std::min(block.size(), limit + 1 - line.size())));
        if (got <= 0)
            return true;
        const std::uint8_t* end = block.data() + got;
        const std::uint8_t* brk = std::find_if(static_cast<const std::uint8_t*>(block.data()), end,
                                               [](std::uint8_t b) { return b == '\n' || b == '\r'; });
        line.append(block.data(), std::size_t(brk - block.data()));
        if (brk != end)
            return true;
    }
    return false;
}

void decodePassphrase(const SecretBytes& line, const QString& source, SecretText& passphrase)
{
    std::size_t skip = 0;
    if (line.size() >= 3 && std::equal(kBom, kBom + 3, line.data()))
        skip = 3;
    if (line.size() - skip > kMaxPassphrase)
        throw EngineError(ErrorCode::PassphraseTooLong, {source});
    if (!decodeUtf8(line.data() + skip, line.size() - skip, passphrase)) {
        passphrase.clear();
        throw EngineError(ErrorCode::PassphraseNotUtf8, {source});
    }
}

// Echo must come back even when the user interrupts the prompt.
int ttyFd = -1;
termios savedMode{};
termios promptMode{};

void restoreTerminal()
{
    if (ttyFd >= 0)
        tcsetattr(ttyFd, TCSAFLUSH, &savedMode);
}

// The actions in place before the prompt, which a signal then goes on to
// (a save's cleanup, say); an ignored signal is left ignored. Ctrl-\ ends the
// program as Ctrl-C does; Ctrl-Z stops it with the shell's echo back.
constexpr int kPromptSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP};
constexpr int kGuarded = int(std::size(kPromptSignals));
struct sigaction beforePrompt[kGuarded];

void restoreAndReraise(int signal)
{
    const int savedErrno = errno;
    restoreTerminal();
    for (int k = 0; k < kGuarded; ++k)
        if (kPromptSignals[k] == signal)
            sigaction(signal, &beforePrompt[k], nullptr);
    if (signal == SIGTSTP) {
        // Stopped right here, not after the handler; once continued (fg) the
        // shell has put its own mode back, so the prompt hides the typing again.
        sigset_t stop;
        sigemptyset(&stop);
        sigaddset(&stop, SIGTSTP);
        sigprocmask(SIG_UNBLOCK, &stop, nullptr);
        std::raise(SIGTSTP);
        std::signal(SIGTSTP, restoreAndReraise);
        if (ttyFd >= 0)
            tcsetattr(ttyFd, TCSAFLUSH, &promptMode);
    } else {
        std::raise(signal);
    }
    errno = savedErrno;
}

void guardPrompt()
{
    for (int k = 0; k < kGuarded; ++k) {
        sigaction(kPromptSignals[k], nullptr, &beforePrompt[k]);
        if ((beforePrompt[k].sa_flags & SA_SIGINFO) || beforePrompt[k].sa_handler != SIG_IGN)
            std::signal(kPromptSignals[k], restoreAndReraise);
    }
}

void unguardPrompt()
{
    for (int k = 0; k < kGuarded; ++k)
        sigaction(kPromptSignals[k], &beforePrompt[k], nullptr);
}

} // namespace

void readPassphraseFile(const QString& path, SecretText& passphrase)
{
    Input input(path);
    SecretBytes line;
    const QString source = path == u"-" ? QStringLiteral("standard input") : path;
    if (!readFirstLine([&](std::uint8_t* b, qsizetype n) { return input.read(b, n); }, line))
        throw EngineError(ErrorCode::PassphraseTooLong, {source});
    decodePassphrase(line, source, passphrase);
}

void readPassphraseFromTerminal(SecretText& passphrase, const char* prompt)
{
    const int fd = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        throw EngineError(ErrorCode::NoTerminal, {systemReason(errno)});
    termios mode{};
    const bool isTerminal = tcgetattr(fd, &mode) == 0;
    if (isTerminal) {
        savedMode = mode;
        ttyFd = fd;
        guardPrompt();
        mode.c_lflag &= tcflag_t(~ECHO);
        mode.c_lflag |= ECHONL;
        promptMode = mode;
        tcsetattr(fd, TCSAFLUSH, &mode);
    }
    [[maybe_unused]] ssize_t shown = ::write(fd, prompt, std::strlen(prompt));

    // One byte at a time, so nothing after the line is taken from the terminal.
    SecretBytes line;
    bool endOfInput = false;
    const bool complete = readFirstLine(
        [fd, &endOfInput](std::uint8_t* b, qsizetype) {
            ssize_t got;
            do
                got = ::read(fd, b, 1);
            while (got < 0 && errno == EINTR);
            endOfInput = got == 0;
            return qsizetype(got);
        },
        line);
    // Ctrl-D echoes no line break: what follows would share the prompt's line.
    if (endOfInput)
        shown = ::write(fd, "\n", 1);
    if (isTerminal) {
        // A signal held back until the prompt is gone: a stop in between would
        // hide the typing again for good.
        sigset_t guarded, before;
        sigemptyset(&guarded);
        for (int signal : kPromptSignals)
            sigaddset(&guarded, signal);
        sigprocmask(SIG_BLOCK, &guarded, &before);
        restoreTerminal();
        ttyFd = -1;
        unguardPrompt();
        sigprocmask(SIG_SETMASK, &before, nullptr);
    }
    ::close(fd);
    if (!complete)
        throw EngineError(ErrorCode::PassphraseTooLong, {QStringLiteral("/dev/tty")});
    decodePassphrase(line, QStringLiteral("/dev/tty"), passphrase);
}

void readNewPassphraseFromTerminal(SecretText& passphrase)
{
    constexpr int kTries = 3;
    for (int attempt = 1;; ++attempt) {
        readPassphraseFromTerminal(passphrase);
        SecretText repeated;
        readPassphraseFromTerminal(repeated, "Repeat passphrase: ");
        if (repeated.view() == passphrase.view())
            return;
        if (attempt == kTries)
            throw EngineError(ErrorCode::PassphrasesDiffer);
        const int fd = ::open("/dev/tty", O_WRONLY | O_CLOEXEC | O_NOCTTY);
        if (fd >= 0) {
            static const char again[] = "The passphrases differ; try again.\n";
            [[maybe_unused]] ssize_t shown = ::write(fd, again, sizeof again - 1);
            ::close(fd);
        }
    }
}

void readPassphrase(const PassphraseSource& source, SecretText& passphrase, Asked asked)
{
    if (source.file)
        readPassphraseFile(*source.file, passphrase);
    else if (asked == Asked::Twice)
        readNewPassphraseFromTerminal(passphrase);
    else
        readPassphraseFromTerminal(passphrase);
    if (passphrase.size() == 0)
        throw EngineError(ErrorCode::EmptyPassphrase);
}

} // namespace qv::cli
