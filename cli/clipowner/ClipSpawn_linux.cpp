/*
 * Starts the clipboard owner as a detached process and talks to it over two pipes, one for the
 * text and one for its answer. The caller is held until the answer pipe ends, which is how it
 * learns that the clipboard is taken or why not.
 */
#include "cli/clipowner/ClipSpawn.h"

#include <QByteArray>

#include <cerrno>
#include <cstring>
#include <climits>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace qv::cli {
namespace {

// Beside this program (the build tree, or quorvane-clip itself), else where
// the package installs it.
std::string ownerPath()
{
    char self[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return {};
    std::string dir(self, std::size_t(n));
    // "/usr/bin/quorvane-cli" leaves "/usr/bin"; the first candidate that may be executed wins.
    dir.resize(dir.rfind('/'));
    for (const char* relative : {"/quorvane-clip", "/../libexec/quorvane/quorvane-clip"})
        if (::access((dir + relative).c_str(), X_OK) == 0)
            return dir + relative;
    return {};
}

} // namespace

bool writeAll(int fd, QByteArrayView bytes)
{
    const char* next = bytes.data();
    // A pipe may take only part of the bytes, so the rest is offered again.
    for (qsizetype left = bytes.size(); left > 0;) {
        const ssize_t n = ::write(fd, next, std::size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        next += n;
        left -= n;
    }
    return true;
}

QString spawnClipOwner(QByteArrayView text, bool plain, int seconds)
{
    const std::string path = ownerPath();
    if (path.empty())
        return QStringLiteral("the helper quorvane-clip is not installed");
    const std::string argument = plain ? "--plain" : std::to_string(seconds);
    int in[2], out[2];
    // Close-on-exec matters here: an owner that inherited in[1] would never see its own input end.
    if (::pipe2(in, O_CLOEXEC) != 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        return QString::fromLocal8Bit(std::strerror(errno));
    }
    const pid_t child = ::fork();
    if (child == 0) {
        // Twice, so the owner is nobody's child and outlives this process.
        ::setsid();
        if (::fork() != 0)
            _exit(0);
        ::dup2(in[0], STDIN_FILENO);
        ::dup2(out[1], STDOUT_FILENO);
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, STDERR_FILENO); // Qt's warnings would reach the user's terminal later
        ::signal(SIGPIPE, SIG_DFL);
        sigset_t none; // an owner blocks the signals it reads
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::execl(path.c_str(), "quorvane-clip", argument.c_str(), static_cast<char*>(nullptr));
        // Reached only when exec failed; the answer pipe then closes with nothing in it.
        _exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    int status = 0;
    // Reaps the middle process, which exits right after the second fork.
    if (child > 0)
        ::waitpid(child, &status, 0);
    // The owner reads until end of file, so closing in[1] afterwards is what completes the text.
    if (child > 0)
        writeAll(in[1], text);
    ::close(in[1]);
    QByteArray answer;
    char buffer[256];
    for (;;) {
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        // Checked before appending, so the answer holds at most 4096 + 256 = 4352 bytes.
        if (n <= 0 || answer.size() > 4096)
            break;
        answer.append(buffer, n);
    }
    ::close(out[0]);
    if (child < 0)
        return QStringLiteral("cannot start quorvane-clip");
    if (answer == "ok\n")
        return {};
    // An empty answer means the owner ended without a word, a failed exec included.
    return answer.isEmpty() ? QStringLiteral("quorvane-clip could not reach the display")
                            : QString::fromLocal8Bit(answer.trimmed());
}

} // namespace qv::cli
