#include "cli/clipowner/ClipWayland.h"

#include "cli/clipowner/Answer.h"
#include "cli/clipowner/ClipLock.h"
#include "cli/clipowner/ClipSpawn.h"
#include "cli/clipowner/ToolProcess_linux.h"
#include "crypto/secret.h"
#include "crypto/wipe.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <poll.h>
#include <sched.h>
#include <string>
#include <string_view>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace qv::cli {
namespace {

constexpr char kTextType[] = "text/plain;charset=utf-8";
constexpr char kBufferPrefix[] = "wl-copy-buffer-";

struct Tools {
    std::string copy, paste;
    bool sensitive = false; // wl-copy can mark the text secret itself
};

// Whether the clipboard holds text; nothing when wl-paste cannot tell (it
// failed, stalled, or there is no text at all), which is never taken for "no".
// An empty answer tells nothing either: weston's own copy of a selection now
// and then answers a paste with no bytes.
std::optional<bool> clipboardHolds(const Tools& tools, const QByteArray& text)
{
    ToolOutput pasted;
    if (!pasted.capture({tools.paste, "--no-newline", "--type", "text"}) || pasted.view().empty())
        return std::nullopt;
    return pasted.view() == std::string_view(text.constData(), std::size_t(text.size()));
}

// The clipboard's text, unless it is marked secret or there is none.
void earlierText(const Tools& tools, QByteArray& earlier)
{
    ToolOutput types, pasted;
    if (!types.capture({tools.paste, "--list-types"}) ||
        types.view().find(kPasswordManagerHint) != std::string_view::npos)
        return;
    if (pasted.capture({tools.paste, "--no-newline", "--type", "text"}))
        earlier.append(pasted.view().data(), qsizetype(pasted.view().size())); // reserved: never grows
}

// A wl-copy serving bytes: in the foreground for the password, so its end
// tells that another program copied; otherwise it goes on in the background
// once it holds the clipboard, and this returns when it does.
pid_t startCopy(const Tools& tools, const QByteArray& bytes, bool password)
{
    std::vector<std::string> argv{tools.copy};
    if (password)
        argv.emplace_back("--foreground");
    argv.insert(argv.end(), {"--type", kTextType});
    if (password && tools.sensitive)
        argv.emplace_back("--sensitive");
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0)
        return -1;
    const pid_t pid = start(argv, pipe[0], -1, !password);
    ::close(pipe[0]);
    if (pid > 0)
        writeAll(pipe[1], QByteArrayView(bytes));
    ::close(pipe[1]);
    if (pid > 0 && !password)
        waitFor(pid);
    return pid;
}

// The files wl-copy keeps what it serves in, overwritten and removed. Only
// ours: the /tmp is this process's own.
void wipeCopyBuffers()
{
    DIR* tmp = ::opendir("/tmp");
    if (!tmp)
        return;
    while (const dirent* entry = ::readdir(tmp)) {
        if (std::strncmp(entry->d_name, kBufferPrefix, sizeof kBufferPrefix - 1) != 0)
            continue;
        const std::string folder = std::string("/tmp/") + entry->d_name;
        if (DIR* buffers = ::opendir(folder.c_str())) {
            while (const dirent* file = ::readdir(buffers)) {
                const std::string path = folder + '/' + file->d_name;
                struct stat info {};
                if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
                    continue;
                const int fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
                if (fd >= 0) {
                    static const char zeros[4096] = {};
                    for (off_t left = info.st_size; left > 0;) {
                        const ssize_t n = ::write(fd, zeros, std::size_t(std::min<off_t>(left, sizeof zeros)));
                        if (n <= 0)
                            break;
                        left -= n;
                    }
                    ::close(fd);
                }
                ::unlink(path.c_str());
            }
            ::closedir(buffers);
        }
        ::rmdir(folder.c_str());
    }
    ::closedir(tmp);
}

} // namespace

bool onWaylandOnly() { return environment("DISPLAY").empty() && !environment("WAYLAND_DISPLAY").empty(); }

namespace {

// A child that takes the password off if the owner ends without doing so
// (killed: its wl-copy dies with it, but the compositor may go on serving
// its own copy). It holds what the owner holds, and the owner's lock.
// Returns its pid and the pipe whose end (the owner's) wakes it.
pid_t startGuard(const Tools& tools, QByteArray& text, QByteArray& earlier, ClipLock& lock, pid_t copying, int& owner)
{
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0)
        return -1;
    // Opened here, while the owner has not reaped it: the pid is still that wl-copy's.
    const int copyEnd = copying > 0 ? int(::syscall(SYS_pidfd_open, copying, 0)) : -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipe[1]);
        lock.leaveListening(); // only the owner answers a newer one
        sigset_t ending;
        sigemptyset(&ending);
        for (int signal : {SIGTERM, SIGHUP, SIGINT})
            sigaddset(&ending, signal);
        const int signalFd = ::signalfd(-1, &ending, SFD_CLOEXEC);
        pollfd wake[2] = {{pipe[0], POLLIN, 0}, {signalFd, POLLIN, 0}};
        while (::poll(wake, 2, -1) < 0 && errno == EINTR) {
        }
        // The owner's end kills its wl-copy, but not at once: a wl-paste
        // asked meanwhile may get the dying copy's empty answer and leave
        // the compositor's copy of the password served. Read once it is gone.
        if (wake[0].revents != 0 && copyEnd >= 0) {
            pollfd gone{copyEnd, POLLIN, 0};
            for (const long long end = nowMs() + kToolMilliseconds;
                 ::poll(&gone, 1, int(std::max(0LL, end - nowMs()))) < 0 && errno == EINTR;) {
            }
        }
        // Asked again while it cannot be told; still untold, the password
        // may be what is served, so it is taken off.
        std::optional<bool> holds = clipboardHolds(tools, text);
        for (const long long end = nowMs() + kToolMilliseconds; !holds && nowMs() < end;
             holds = clipboardHolds(tools, text))
            sleepMs(100);
        lock.takeOff([&] { return holds != false; },
                     [&] {
                         wipeCopyBuffers();
                         startCopy(tools, earlier, false);
                     });
        wipe(text.data(), std::size_t(text.size()));
        wipe(earlier.data(), std::size_t(earlier.size()));
        _exit(0);
    }
    ::close(pipe[0]);
    if (copyEnd >= 0)
        ::close(copyEnd);
    owner = pid > 0 ? pipe[1] : -1;
    if (pid <= 0)
        ::close(pipe[1]);
    return pid;
}

} // namespace

int serveOnWayland(QByteArray& text, int seconds, ClipLock& lock)
{
    QByteArray earlier;
    earlier.reserve(ClipLock::kMaxText + 1);
    const auto finish = [&](int status) {
        wipe(text.data(), std::size_t(text.size()));
        wipe(earlier.data(), std::size_t(earlier.size()));
        return status;
    };
    Tools tools{findTool("wl-copy"), findTool("wl-paste")};
    if (tools.copy.empty() || tools.paste.empty()) {
        answer("wl-copy and wl-paste are needed on Wayland (Debian's package wl-clipboard)\n");
        return finish(1);
    }
    ::signal(SIGPIPE, SIG_IGN);
    ::setenv("TMPDIR", "/tmp", 1); // where newer wl-copy keeps its buffer: our own /tmp
    {
        ToolOutput help;
        tools.sensitive =
            help.capture({tools.copy, "--help"}) && help.view().find("--sensitive") != std::string_view::npos;
    }
    const ClipLock::Turn turn = lock.waitTurn(earlier);
    if (turn == ClipLock::Turn::Failed) {
        answer("another --clip did not let go of the clipboard\n");
        return finish(1);
    }
    if (turn == ClipLock::Turn::First && !lock.lastEndedUnclean())
        earlierText(tools, earlier);

    // TERM, HUP and INT (blocked since the start) take the password off first.
    sigset_t watched;
    sigemptyset(&watched);
    for (int signal : {SIGCHLD, SIGTERM, SIGHUP, SIGINT})
        sigaddset(&watched, signal);
    ::sigprocmask(SIG_BLOCK, &watched, nullptr);
    const int signalFd = ::signalfd(-1, &watched, SFD_CLOEXEC | SFD_NONBLOCK);
    pid_t copying = startCopy(tools, text, true);
    bool ours = false;
    for (const long long end = nowMs() + kToolMilliseconds; copying > 0 && !ours && nowMs() < end;) {
        if (::waitpid(copying, nullptr, WNOHANG) == copying) {
            copying = 0;
            break;
        }
        ours = clipboardHolds(tools, text) == true;
        if (!ours)
            sleepMs(50);
    }
    if (!ours) {
        if (copying > 0) {
            ::kill(copying, SIGTERM);
            waitFor(copying);
        }
        wipeCopyBuffers();
        // The owner before, if any, goes on serving its own.
        answer("wl-copy could not take the clipboard\n");
        return finish(1);
    }
    lock.becomeOwner();
    answer("ok\n");
    // After the answer: the guard must not hold the caller's pipe open.
    int guardPipe = -1;
    const pid_t guard = startGuard(tools, text, earlier, lock, copying, guardPipe);

    const auto stopCopying = [&] {
        if (copying > 0) {
            ::kill(copying, SIGTERM);
            waitFor(copying);
            copying = 0;
        }
    };
    const auto done = [&] {
        if (guard > 0) {
            ::kill(guard, SIGKILL);
            ::waitpid(guard, nullptr, 0);
        }
        return finish(0);
    };
    // Our wl-copy still serving is proof enough that the password is ours;
    // wl-paste is asked only when the compositor may serve it in its place.
    const auto takeOff = [&] {
        lock.takeOff([&] { return copying > 0 || clipboardHolds(tools, text) == true; },
                     [&] {
                         stopCopying();
                         wipeCopyBuffers();
                         // The earlier text, or an empty one: clearing would let a
                         // compositor that keeps copies bring the password back.
                         startCopy(tools, earlier, false);
                     });
        return done();
    };

    const long long end = nowMs() + seconds * 1000LL;
    for (;;) {
        const long long left = end - nowMs();
        if (seconds > 0 && left <= 0)
            return takeOff();
        pollfd ready[2] = {{signalFd, POLLIN, 0}, {lock.listener(), POLLIN, 0}};
        if (::poll(ready, 2, seconds > 0 ? int(std::min(left, 60000LL)) : -1) < 0 && errno != EINTR)
            sleepMs(50);
        if (ready[1].revents & POLLIN && lock.handOn(earlier)) {
            // The newer owner's password is on: ours goes without a word.
            stopCopying();
            wipeCopyBuffers();
            return done();
        }
        bool ending = false;
        for (signalfd_siginfo info{}; ::read(signalFd, &info, sizeof info) == sizeof info;)
            ending = ending || info.ssi_signo != SIGCHLD;
        if (ending)
            return takeOff();
        if (copying > 0 && ::waitpid(copying, nullptr, WNOHANG) == copying) {
            copying = 0;
            // Another program copied: ours no more, unless the compositor
            // goes on serving the text by itself (or wl-paste cannot tell:
            // the time-out looks again).
            if (seconds == 0 || clipboardHolds(tools, text) == false) {
                lock.release();
                return done();
            }
        }
    }
}

} // namespace qv::cli
