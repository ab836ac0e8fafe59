/*
 * Saves bytes under a name, choosing in the constructor between a temporary file renamed over the
 * target and writing to the target itself. write() feeds whichever descriptor the constructor left
 * in fd_, and commit() finishes according to inPlace_ and truncate_. An object destroyed before
 * commit() closes its descriptor and removes its temporary file. Paths of temporary files also sit
 * in a process-wide table, so that a signal handler and an exit hook can remove them when no
 * destructor runs.
 */
#include "engine/SafeFileWriter.h"

#include "engine/EngineError.h"

#include <QFile>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace qv {
namespace {

// Temporary files alive in the process, kept where a signal handler can
// reach them without allocating: a fixed table of paths.
struct TempSlot {
    std::atomic<bool> used{false};
    char path[PATH_MAX];
};
constexpr int kSlots = 32;
TempSlot tempSlots[kSlots];

// previousActions is indexed in the same order, so a signal's place here finds the action it had
// before.
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction previousActions[3];

void removeTemporaries() noexcept
{
    for (TempSlot& slot : tempSlots)
        if (slot.used.load())
            ::unlink(slot.path);
}

void onSignal(int signal)
{
    // The handler may interrupt code that is about to read errno, so each path that returns to
    // that code restores it.
    const int saved = errno;
    removeTemporaries();
    for (int k = 0; k < 3; ++k) {
        if (kSignals[k] != signal)
            continue;
        const struct sigaction& before = previousActions[k];
        if (!(before.sa_flags & SA_SIGINFO) && before.sa_handler == SIG_IGN) {
            errno = saved;
            return;
        }
        if (!(before.sa_flags & SA_SIGINFO) && before.sa_handler != SIG_DFL) {
            before.sa_handler(signal);
            errno = saved;
            return;
        }
        if ((before.sa_flags & SA_SIGINFO) && before.sa_sigaction) {
            before.sa_sigaction(signal, nullptr, nullptr);
            errno = saved;
            return;
        }
    }
    // The default action, as if nobody had caught it.
    std::signal(signal, SIG_DFL);
    // The signal is blocked while its own handler runs, so the default action strikes once this
    // handler returns.
    std::raise(signal);
}

// Runs its body once per process: a second round would save onSignal as its own previous action,
// and the handler would then call itself.
void installCleanup()
{
    static std::once_flag once;
    std::call_once(once, [] {
        for (int k = 0; k < 3; ++k) {
            struct sigaction action {};
            action.sa_handler = onSignal;
            sigemptyset(&action.sa_mask);
            sigaction(kSignals[k], &action, &previousActions[k]);
        }
        // exit() does not unwind the stack, so writers still alive in some function never reach
        // their destructors.
        std::atexit(removeTemporaries);
    });
}

// Returns the slot taken, or -1 when the path does not fit or all slots are in use. The save goes
// on with -1, but then only the writer itself can remove the file.
int registerTemporary(const QByteArray& path)
{
    if (path.size() >= PATH_MAX)
        return -1;
    installCleanup();
    // The lock keeps two threads from claiming one slot. The signal handler does not take it,
    // since the thread it interrupted might hold it; it relies on the atomic flag alone.
    static std::mutex claim;
    const std::lock_guard lock(claim);
    for (int k = 0; k < kSlots; ++k) {
        TempSlot& slot = tempSlots[k];
        if (slot.used.load())
            continue;
        // The path is in place before a handler can see the slot.
        std::memcpy(slot.path, path.constData(), std::size_t(path.size()) + 1);
        slot.used.store(true);
        return k;
    }
    return -1;
}

void unregisterTemporary(int k) noexcept
{
    if (k < 0)
        return;
    tempSlots[k].used.store(false);
}

QByteArray folderOf(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return QByteArray(".");
    return slash == 0 ? QByteArray("/") : path.left(slash);
}

// Follows symbolic links, dangling ones too, to the path a save must write.
QByteArray resolveLinks(QByteArray path)
{
    // The limit ends a cycle of links. A name that lstat cannot find is returned as it stands,
    // which is how a dangling link yields the file to create.
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (lstat(path.constData(), &st) != 0 || !S_ISLNK(st.st_mode))
            return path;
        char target[PATH_MAX];
        const ssize_t n = readlink(path.constData(), target, sizeof target - 1);
        if (n < 0)
            return path;
        const QByteArray next(target, n);
        // A relative target counts from the link's own folder: /a/link pointing to ../b/f becomes
        // /a/../b/f.
        path = next.startsWith('/') ? next : folderOf(path) + '/' + next;
    }
    return path;
}

// The descriptor a name such as /dev/stdout or /proc/self/fd/3 stands for, or -1.
int namedDescriptor(const QByteArray& path)
{
    if (path == "/dev/stdin")
        return 0;
    if (path == "/dev/stdout")
        return 1;
    if (path == "/dev/stderr")
        return 2;
    const QByteArray own = "/proc/" + QByteArray::number(qint64(getpid())) + "/fd/";
    for (const QByteArray& prefix : {QByteArray("/dev/fd/"), QByteArray("/proc/self/fd/"), own}) {
        if (!path.startsWith(prefix))
            continue;
        // The rest of the name must be a whole number: /dev/fd/3 gives 3, while /dev/fd/3x matches
        // no descriptor and is treated as an ordinary path.
        bool ok = false;
        const int fd = path.mid(prefix.size()).toInt(&ok);
        if (ok && fd >= 0)
            return fd;
    }
    return -1;
}

} // namespace

SafeFileWriter::SafeFileWriter(const QString& path) : path_(path)
{
    const QByteArray name = QFile::encodeName(path);
    if (name.isEmpty())
        fail(ENOENT);
    if (const int fd = namedDescriptor(name); fd >= 0) {
        inPlace_ = true;
        // A duplicate shares the offset and append mode of the original, and closing it leaves the
        // caller's descriptor open.
        fd_ = fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (fd_ < 0)
            fail(errno);
        return;
    }
    target_ = resolveLinks(name);
    // Renaming over a file needs only the folder's permission; a file its
    // owner made read-only must refuse the save as writing it in place would.
    if (access(target_.constData(), F_OK) == 0 && access(target_.constData(), W_OK) != 0)
        fail(errno);
    struct stat existing {};
    const bool exists = stat(target_.constData(), &existing) == 0;
    // A folder passes this test and gets a temporary file like a regular target; the rename in
    // commit() is what fails for it.
    if (exists && !S_ISREG(existing.st_mode) && !S_ISDIR(existing.st_mode)) {
        openInPlace(O_NONBLOCK);
        return;
    }
    if (exists && S_ISREG(existing.st_mode) && existing.st_nlink > 1) {
        // The file is opened without O_TRUNC, so its old length stays until commit() cuts it to
        // written_.
        truncate_ = true;
        openInPlace(0);
        return;
    }
    temp_ = folderOf(target_) + "/.qvXXXXXX";
    // mkostemp creates the file with mode 0600.
    fd_ = mkostemp(temp_.data(), O_CLOEXEC);
    if (fd_ < 0)
        fail(errno);
    slot_ = registerTemporary(temp_);
    if (exists && S_ISREG(existing.st_mode)) {
        // Taking over another user's file would lock its owner out; a group
        // the process may not give is left as it comes.
        if (fchown(fd_, existing.st_uid, existing.st_gid) != 0)
            (void)!fchown(fd_, existing.st_uid, gid_t(-1));
        // The mode is set after the owner because changing the owner can clear the set-user and
        // set-group bits. A throwing constructor runs no destructor, hence the explicit
        // dropTemporary().
        if (fchmod(fd_, existing.st_mode & 07777) != 0) {
            const int error = errno;
            dropTemporary();
            fail(error);
        }
    }
}

SafeFileWriter::~SafeFileWriter()
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
        if (!inPlace_)
            dropTemporary();
    }
}

void SafeFileWriter::openInPlace(int flags)
{
    inPlace_ = true;
    fd_ = ::open(target_.constData(), O_WRONLY | O_CLOEXEC | flags);
    if (fd_ < 0)
        fail(errno);
    // O_NONBLOCK served only to keep the open from waiting for a reader; left on, a full pipe
    // would make write() fail with EAGAIN.
    if ((flags & O_NONBLOCK) && fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) & ~O_NONBLOCK) != 0) {
        const int error = errno;
        ::close(fd_);
        fd_ = -1;
        fail(error);
    }
}

// Callers store errno first, because close and unlink may overwrite it. The slot is given up only
// after the unlink, so a signal in between still finds the path.
void SafeFileWriter::dropTemporary() noexcept
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    ::unlink(temp_.constData());
    unregisterTemporary(slot_);
    slot_ = -1;
}

void SafeFileWriter::fail(int error) const
{
    throw EngineError(ErrorCode::CannotCreateFile, {path_, systemReason(error)});
}

void SafeFileWriter::write(QByteArrayView bytes)
{
    const char* data = bytes.data();
    qsizetype left = bytes.size();
    // The system may take fewer bytes than offered, so the loop continues after the part that was
    // written and retries a call that a signal interrupted.
    while (left > 0) {
        const ssize_t written = ::write(fd_, data, std::size_t(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            fail(errno);
        }
        data += written;
        left -= written;
        written_ += written;
    }
}

void SafeFileWriter::commit()
{
    if (inPlace_) {
        const int fd = fd_;
        // With fd_ at -1 the destructor neither closes the descriptor again nor touches any file.
        fd_ = -1;
        int error = 0;
        // If 100 old bytes were overwritten by 60 new ones, written_ is 60 and the last 40 are cut
        // off here.
        if (truncate_ && (ftruncate(fd, written_) != 0 || fsync(fd) != 0))
            error = errno;
        if (::close(fd) != 0 && error == 0)
            error = errno;
        if (error != 0)
            fail(error);
        return;
    }
    // The data must be on the disk before the name points at it.
    if (fsync(fd_) != 0) {
        const int error = errno;
        dropTemporary();
        fail(error);
    }
    const int fd = fd_;
    // Cleared before the close, so that dropTemporary() on the failure path only unlinks and does
    // not close a second time.
    fd_ = -1;
    if (::close(fd) != 0 || ::rename(temp_.constData(), target_.constData()) != 0) {
        const int error = errno;
        dropTemporary();
        fail(error);
    }
    unregisterTemporary(slot_);
    slot_ = -1;
    // The rename itself must be on the disk too.
    const int folder = ::open(folderOf(target_).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        const int synced = fsync(folder);
        const int error = errno;
        ::close(folder);
        // EINVAL and EROFS are tolerated as signs that the folder cannot be synced. For other
        // errors the save is reported as failed although the target already holds the new
        // contents.
        if (synced != 0 && error != EINVAL && error != EROFS)
            fail(error);
    }
}

} // namespace qv
