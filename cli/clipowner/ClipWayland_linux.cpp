#include "cli/clipowner/ClipWayland.h"

#include "cli/clipowner/Answer.h"
#include "cli/clipowner/ClipSpawn.h"
#include "cli/clipowner/ToolProcess_linux.h"
#include "crypto/wipe.h"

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
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace qv::cli {
namespace {

constexpr char kTextType[] = "text/plain;charset=utf-8";
constexpr char kSecretHint[] = "x-kde-passwordManagerHint";
constexpr char kBufferPrefix[] = "wl-copy-buffer-";

struct Tools {
    std::string copy, paste;
    bool sensitive = false; // wl-copy can mark the text secret itself
};

// Whether the clipboard holds text; nothing when wl-paste cannot tell (it
// failed, stalled, or there is no text at all), which is never taken for "no".
std::optional<bool> clipboardHolds(const Tools& tools, const QByteArray& text)
{
    ToolOutput pasted;
    if (!pasted.capture({tools.paste, "--no-newline", "--type", "text"}))
        return std::nullopt;
    return pasted.view() == std::string_view(text.constData(), std::size_t(text.size()));
}

// The clipboard's text, unless it is marked secret or there is none.
void earlierText(const Tools& tools, QByteArray& earlier)
{
    ToolOutput types, pasted;
    if (!types.capture({tools.paste, "--list-types"}) || types.view().find(kSecretHint) != std::string_view::npos)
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
    const pid_t pid = start(argv, pipe[0], -1);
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

// Held shared while a password of ours may be on the clipboard: wl-copy
// cannot always mark it secret, and a newer --clip must not take it for the
// text to put back. Returns whether no other owner holds it.
bool lockAsOwner()
{
    const std::string runtime = environment("XDG_RUNTIME_DIR");
    if (runtime.empty())
        return false;
    const int fd = ::open((runtime + "/quorvane-clip.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    const bool alone = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::flock(fd, LOCK_SH); // kept until this process ends
    return alone;
}

} // namespace

bool onWaylandOnly() { return environment("DISPLAY").empty() && !environment("WAYLAND_DISPLAY").empty(); }

int serveOnWayland(QByteArray& text, int seconds)
{
    Tools tools{findTool("wl-copy"), findTool("wl-paste")};
    if (tools.copy.empty() || tools.paste.empty()) {
        wipe(text.data(), std::size_t(text.size()));
        answer("wl-copy and wl-paste are needed on Wayland (Debian's package wl-clipboard)\n");
        return 1;
    }
    ::signal(SIGPIPE, SIG_IGN);
    ::setenv("TMPDIR", "/tmp", 1); // where newer wl-copy keeps its buffer: our own /tmp
    {
        ToolOutput help;
        tools.sensitive =
            help.capture({tools.copy, "--help"}) && help.view().find("--sensitive") != std::string_view::npos;
    }
    QByteArray earlier;
    earlier.reserve(qsizetype(kMaxPaste) + 1);
    if (lockAsOwner())
        earlierText(tools, earlier);

    sigset_t childEnded;
    sigemptyset(&childEnded);
    sigaddset(&childEnded, SIGCHLD);
    ::sigprocmask(SIG_BLOCK, &childEnded, nullptr);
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
    const auto finish = [&](int status) {
        wipe(text.data(), std::size_t(text.size()));
        wipe(earlier.data(), std::size_t(earlier.size()));
        return status;
    };
    if (!ours) {
        if (copying > 0) {
            ::kill(copying, SIGTERM);
            waitFor(copying);
        }
        wipeCopyBuffers();
        answer("wl-copy could not take the clipboard\n");
        return finish(1);
    }
    answer("ok\n");

    const long long end = nowMs() + seconds * 1000LL;
    for (;;) {
        if (copying > 0 && ::waitpid(copying, nullptr, WNOHANG) == copying) {
            copying = 0;
            // Another program copied, or a newer --clip: ours no more,
            // unless the compositor goes on serving the text by itself (or
            // wl-paste cannot tell: the time-out looks again).
            if (seconds == 0 || clipboardHolds(tools, text) == false)
                return finish(0);
        }
        const long long left = end - nowMs();
        if (seconds > 0 && left <= 0)
            break;
        if (copying > 0) {
            const timespec wait{time_t(left / 1000), long(left % 1000) * 1000000};
            ::sigtimedwait(&childEnded, nullptr, seconds > 0 ? &wait : nullptr);
        } else {
            sleepMs(left);
        }
    }
    // Our wl-copy still serving is proof enough; wl-paste is asked only when
    // the compositor may serve the password in its place.
    if (copying > 0 || clipboardHolds(tools, text) == true) {
        if (copying > 0) {
            ::kill(copying, SIGTERM);
            waitFor(copying);
        }
        wipeCopyBuffers();
        // The earlier text, or an empty one: clearing would let a compositor
        // that keeps copies bring the password back.
        startCopy(tools, earlier, false);
    }
    return finish(0);
}

} // namespace qv::cli
