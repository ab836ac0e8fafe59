/*
 * Passes the clipboard from owner to owner with two flock files and a Unix socket in one folder of
 * the user's. A newcomer takes the turn file first, then either gets the lock file itself or
 * connects to the owner's socket and receives the earlier text. That connection stays open while
 * the newcomer copies; one byte back sends the old owner away. The lock file's first byte outlives
 * its owner and tells whether the password was taken off. Calls go open(), waitTurn(),
 * becomeOwner(), then handOn() or takeOff().
 */
#include "cli/clipowner/ClipLock.h"

#include "crypto/wipe.h"

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace qv::cli {
namespace {

// A newcomer may queue behind many others started in the same instant.
constexpr int kTurnMilliseconds = 30000;
// How long an owner waits for the one after it to copy (a stuck wl-copy
// takes 5 s, its check as long again).
constexpr int kCopySeconds = 15;
constexpr char kCopied = 'c';

long long nowMs()
{
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000LL + t.tv_nsec / 1000000;
}

void sleepMs(long ms)
{
    const timespec t{0, ms * 1000000};
    ::nanosleep(&t, nullptr);
}

// Loops because a stream may deliver fewer bytes than asked. End of file, an error or a time-out
// gives false, and into may then be partly filled.
bool readExact(int fd, char* into, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::read(fd, into, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        into += n;
        size -= std::size_t(n);
    }
    return true;
}

bool writeExact(int fd, const char* from, std::size_t size)
{
    while (size > 0) {
        // With MSG_NOSIGNAL a peer that has gone makes this fail instead of raising SIGPIPE.
        const ssize_t n = ::send(fd, from, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        from += n;
        size -= std::size_t(n);
    }
    return true;
}

// The limit holds for a single receive or send, not for a whole transfer.
void setTimeouts(int fd, int seconds)
{
    const timeval t{seconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &t, sizeof t);
}

void closeFd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    // Marked as closed, so a second call does nothing and cannot close a reused number.
    fd = -1;
}

// A folder only this user may write to.
bool ownFolder(int fd)
{
    struct stat info {};
    // Group and others may not write: 0700 & 022 is 0 and passes, 0775 & 022 is 020 and fails.
    return fd >= 0 && ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::getuid() &&
           (info.st_mode & 022) == 0;
}

} // namespace

ClipLock::~ClipLock()
{
    for (int* fd : {&next_, &previous_, &listener_, &lock_, &turn_, &folder_})
        closeFd(*fd);
}

QString ClipLock::open(const std::string& display)
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime) {
        // O_PATH is enough for openat() and unlinkat(), and the descriptor goes on naming this
        // folder when another /tmp is mounted over it.
        folder_ = ::open(runtime, O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (!ownFolder(folder_))
            closeFd(folder_);
    }
    if (folder_ < 0) {
        const std::string path = "/tmp/quorvane-clip-" + std::to_string(::getuid());
        ::mkdir(path.c_str(), 0700);
        folder_ = ::open(path.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (!ownFolder(folder_)) {
            closeFd(folder_);
            return QStringLiteral("no folder of the user's own for the clipboard's lock (%1)")
                .arg(QString::fromLocal8Bit(path.c_str()));
        }
    }
    std::string name;
    // ":0" becomes "_0", while "wayland-0" stays as it is; no slash can get into the file name.
    for (char c : display)
        name += std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' ? c : '_';
    if (name.size() > 40) // a socket's path is short
        name = std::to_string(std::hash<std::string>{}(display));
    key_ = "quorvane-clip-" + name;
    return {};
}

ClipLock::Turn ClipLock::waitTurn(QByteArray& earlier)
{
    // Opened without O_TRUNC, so the mark left by the last owner can still be read.
    const auto file = [&](const char* suffix) {
        return ::openat(folder_, (key_ + suffix).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    };
    turn_ = file(".turn");
    lock_ = file(".lock");
    if (turn_ < 0 || lock_ < 0)
        return Turn::Failed;
    const long long end = nowMs() + kTurnMilliseconds;
    while (::flock(turn_, LOCK_EX | LOCK_NB) != 0)
        if (nowMs() > end)
            return Turn::Failed;
        else
            sleepMs(10);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Going through the folder's descriptor keeps the path short and independent of what /tmp now
    // is.
    const std::string path = "/proc/self/fd/" + std::to_string(folder_) + '/' + key_ + ".sock";
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    while (nowMs() < end) {
        // The kernel drops a flock with the last descriptor sharing it, so success means the owner
        // and its children are gone. A '1' still in the file means release() was not reached; a
        // new, empty file counts as clean.
        if (::flock(lock_, LOCK_EX | LOCK_NB) == 0) {
            char mark = 0;
            unclean_ = ::pread(lock_, &mark, 1, 0) == 1 && mark == '1';
            return Turn::First;
        }
        // An owner serves: ask it for the earlier text. It may be taking its
        // password off instead (not listening); then it soon lets go.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
            setTimeouts(fd, kCopySeconds);
            std::uint32_t size = 0;
            // The size is checked before the resize, which must stay within the caller's reserve.
            if (readExact(fd, reinterpret_cast<char*>(&size), sizeof size) && size <= std::uint32_t(kMaxText)) {
                earlier.resize(qsizetype(size)); // within its reserve: never moved
                if (readExact(fd, earlier.data(), size)) {
                    // Kept open: the owner before is waiting in handOn() for the byte that
                    // becomeOwner() sends.
                    previous_ = fd;
                    return Turn::HandedOn;
                }
                wipe(earlier.data(), std::size_t(earlier.size()));
                earlier.clear();
            }
        }
        if (fd >= 0)
            ::close(fd);
        sleepMs(20);
    }
    return Turn::Failed;
}

void ClipLock::becomeOwner()
{
    if (previous_ >= 0) {
        // Told to go; its end closes the connection.
        char ignored = 0;
        // No byte is expected back: the read ends when the old owner's exit closes the connection,
        // or at the time-out.
        if (writeExact(previous_, &kCopied, 1))
            readExact(previous_, &ignored, 1);
        closeFd(previous_);
        for (const long long end = nowMs() + kCopySeconds * 1000LL; ::flock(lock_, LOCK_EX | LOCK_NB) != 0;)
            if (nowMs() > end)
                break;
            else
                sleepMs(10);
    }
    // Stays '1' until release() writes '0', so an owner killed in between is noticed by the next
    // one.
    [[maybe_unused]] const ssize_t marked = ::pwrite(lock_, "1", 1, 0);
    // A killed owner leaves its socket's name behind, and bind() fails on a name that exists.
    const std::string name = key_ + ".sock";
    ::unlinkat(folder_, name.c_str(), 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = "/proc/self/fd/" + std::to_string(folder_) + '/' + name;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ >= 0 && (::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
                           ::listen(listener_, 64) != 0))
        closeFd(listener_);
    // Given up last: the next newcomer then finds the lock held and the socket, if it could be
    // made, listening.
    closeFd(turn_);
}

// Sends the size in four bytes, then the text, then waits for kCopied: "hello" goes out as 5 and
// five bytes. On false the newcomer did not finish, and this owner goes on serving.
bool ClipLock::handOn(const QByteArray& earlier)
{
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0)
        return false;
    setTimeouts(fd, kCopySeconds);
    const std::uint32_t size = std::uint32_t(earlier.size());
    char copied = 0;
    if (writeExact(fd, reinterpret_cast<const char*>(&size), sizeof size) &&
        writeExact(fd, earlier.constData(), std::size_t(earlier.size())) && readExact(fd, &copied, 1) &&
        copied == kCopied) {
        next_ = fd; // open until this process ends, which the next one waits for
        return true;
    }
    ::close(fd);
    return false;
}

void ClipLock::stopListening()
{
    if (listener_ < 0)
        return;
    // A child that called leaveListening() returns above, so it never removes the socket's name.
    closeFd(listener_);
    ::unlinkat(folder_, (key_ + ".sock").c_str(), 0);
}

void ClipLock::leaveListening() { closeFd(listener_); }

// Only changes the mark; the lock itself is held until its descriptors are closed.
void ClipLock::release()
{
    if (lock_ >= 0) [[maybe_unused]]
        const ssize_t marked = ::pwrite(lock_, "0", 1, 0);
}

} // namespace qv::cli
