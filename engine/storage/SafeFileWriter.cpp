#include "engine/storage/SafeFileWriter.h"

#include "engine/EngineError.h"
#include "engine/storage/SignalCleanup.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace qv {
namespace {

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
        bool ok = false;
        const int fd = path.mid(prefix.size()).toInt(&ok);
        if (ok && fd >= 0)
            return fd;
    }
    return -1;
}

// The descriptor number when folder is this process's own /proc/…/fd, or -1.
int ownDescriptor(int folder, const QByteArray& leaf)
{
    char where[PATH_MAX];
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(folder);
    const ssize_t n = readlink(self.constData(), where, sizeof where);
    if (n <= 0 || n == sizeof where)
        return -1;
    const QByteArray folderPath(where, n);
    const QByteArray pid = "/proc/" + QByteArray::number(qint64(getpid())) + '/';
    if (!folderPath.startsWith(pid) || !folderPath.endsWith("/fd"))
        return -1;
    bool ok = false;
    const int fd = leaf.toInt(&ok);
    return ok && fd >= 0 ? fd : -1;
}

bool sameFile(const struct stat& st, int fd)
{
    struct stat other {};
    return fstat(fd, &other) == 0 && other.st_dev == st.st_dev && other.st_ino == st.st_ino;
}

// Whether anyone may add names to the folder (/tmp).
bool openToAll(int folder)
{
    struct stat dir {};
    return fstat(folder, &dir) != 0 || (dir.st_mode & S_IWOTH);
}

// A name with other names elsewhere: in a folder open to all, anyone may
// have made it for any file (fs.protected_hardlinks may be off), so its
// owner says nothing of who put it there. A folder's link count is its
// subfolders'.
bool linkedElsewhere(const struct stat& entry, int folder)
{
    return !S_ISDIR(entry.st_mode) && entry.st_nlink > 1 && openToAll(folder);
}

// What another user may have planted: an entry of a sticky world-writable
// folder (/tmp) that belongs to neither the folder's owner nor the saver, or
// a second name there of a file that is not the saver's own. The kernel's
// fs.protected_symlinks refuses to follow such a link (checked here as that
// setting may be off); such a file would receive the passwords, and such a
// folder, whose owner may plant anything in it, would too.
bool planted(const struct stat& entry, int folder)
{
    struct stat dir {};
    if (fstat(folder, &dir) != 0)
        return true;
    if (entry.st_uid == geteuid())
        return false;
    if (linkedElsewhere(entry, folder))
        return true;
    const bool shared = (dir.st_mode & S_ISVTX) && (dir.st_mode & S_IWOTH);
    return shared && entry.st_uid != dir.st_uid;
}

bool onProc(int folder)
{
    struct statfs fs {};
    return fstatfs(folder, &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
}

struct Target {
    int folder = -1; // O_PATH
    QByteArray leaf;
    bool exists = false;
    bool procLink = false; // a link in /proc: only the kernel can follow it
    // The saver's own file (or link) with other names, in a folder open to
    // all: only this name is replaced, as any other may be someone else's.
    bool nameOnly = false;
};

constexpr int kMaxLinks = 40;

// Opens the folder path (relative to base) one name at a time, following
// links itself, so that every entry on the way is checked where it lies.
// Returns the folder (O_PATH) or -errno; names the planted entry met.
int openFolder(int base, const QByteArray& path, int& links, QByteArray& plantedName)
{
    int dir = ::openat(path.startsWith('/') ? AT_FDCWD : base, path.startsWith('/') ? "/" : ".",
                       O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return -errno;
    for (const QByteArray& name : path.split('/')) {
        if (name.isEmpty() || name == ".")
            continue;
        int next = -1;
        struct stat st {};
        if (name == "..") {
            next = ::openat(dir, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
            next = next < 0 ? -errno : next;
        } else if (fstatat(dir, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            next = -errno;
        } else if (planted(st, dir)) {
            plantedName = name;
            next = -EACCES;
        } else if (!S_ISLNK(st.st_mode)) {
            next = ::openat(dir, name.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            next = next < 0 ? -errno : next;
        } else if (++links > kMaxLinks) {
            next = -ELOOP;
        } else if (onProc(dir)) {
            // /proc/self/cwd and the like: only the kernel can follow them.
            next = ::openat(dir, name.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            next = next < 0 ? -errno : next;
        } else {
            char to[PATH_MAX];
            const ssize_t n = readlinkat(dir, name.constData(), to, sizeof to);
            next = n < 0            ? -errno
                   : n == sizeof to ? -ENAMETOOLONG
                                    : openFolder(dir, QByteArray(to, n), links, plantedName);
        }
        ::close(dir);
        if (next < 0)
            return next;
        dir = next;
    }
    return dir;
}

// Follows the links of the last component one at a time, each relative to
// the folder that holds it, so that every link is checked where it lies.
// Returns 0 or an errno; names the planted entry met, if that is the cause.
int resolve(const QByteArray& name, Target& out, QByteArray& plantedName)
{
    int base = AT_FDCWD;
    QByteArray path = name;
    int links = 0;
    for (;;) {
        const qsizetype slash = path.lastIndexOf('/');
        const QByteArray folder = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : path.left(slash);
        const QByteArray leaf = path.mid(slash + 1);
        const int dir = openFolder(base, folder, links, plantedName);
        if (base != AT_FDCWD)
            ::close(base);
        if (dir < 0)
            return -dir;
        const auto failWith = [dir](int error) {
            ::close(dir);
            return error;
        };
        if (leaf.isEmpty() || leaf == "." || leaf == "..")
            return failWith(EISDIR);
        struct stat st {};
        if (fstatat(dir, leaf.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT)
                return failWith(errno);
            out = {dir, leaf, false, false};
            return 0;
        }
        if (planted(st, dir)) {
            plantedName = leaf;
            return failWith(EACCES);
        }
        if (linkedElsewhere(st, dir)) {
            out = {dir, leaf, true, false, true};
            return 0;
        }
        if (!S_ISLNK(st.st_mode)) {
            out = {dir, leaf, true, false};
            return 0;
        }
        if (onProc(dir)) {
            out = {dir, leaf, true, true};
            return 0;
        }
        if (++links > kMaxLinks)
            return failWith(ELOOP);
        char next[PATH_MAX];
        const ssize_t n = readlinkat(dir, leaf.constData(), next, sizeof next);
        if (n < 0)
            return failWith(errno);
        if (n == sizeof next)
            return failWith(ENAMETOOLONG);
        path = QByteArray(next, n);
        base = dir;
    }
}

// Copies the first size bytes of from over the start of to. Returns 0 or an errno.
int copyAll(int from, int to, qint64 size)
{
    if (lseek(to, 0, SEEK_SET) != 0)
        return errno;
    off_t offset = 0;
    while (offset < size) {
        const ssize_t n = sendfile(to, from, &offset, std::size_t(std::min<qint64>(size - offset, 1 << 30)));
        if (n > 0)
            continue;
        if (n == 0)
            return EIO;
        if (errno == EINTR)
            continue;
        if (errno != EINVAL && errno != ENOSYS)
            return errno;
        // No sendfile between these two: through a buffer.
        char buffer[65536];
        while (offset < size) {
            const ssize_t got =
                pread(from, buffer, std::size_t(std::min<qint64>(size - offset, sizeof buffer)), offset);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return got < 0 ? errno : EIO;
            for (ssize_t done = 0; done < got;) {
                const ssize_t put = pwrite(to, buffer + done, std::size_t(got - done), offset + done);
                if (put < 0 && errno == EINTR)
                    continue;
                if (put < 0)
                    return errno;
                done += put;
            }
            offset += got;
        }
        explicit_bzero(buffer, sizeof buffer);
    }
    return 0;
}

// Reserves room for size bytes without changing the file's contents.
// Returns 0 or an errno.
int reserve(int fd, qint64 oldSize, qint64 size)
{
    if (size <= 0 || fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, size) == 0)
        return 0;
    if (errno != EOPNOTSUPP && errno != ENOSYS)
        return errno;
    if (size <= oldSize)
        return 0;
    // Only beyond the old end: the old contents stay as they are.
    if (const int error = posix_fallocate(fd, oldSize, size - oldSize); error != 0) {
        (void)!ftruncate(fd, oldSize);
        return error;
    }
    return 0;
}

bool cannotCreateIn(int error) { return error == EACCES || error == EPERM || error == EROFS; }

// The mode of the saved file: the old one when it is the saver's own, else
// its owner's part only, as whom the other user lets read their files is no
// choice the saver made for the passwords.
mode_t keptMode(const struct stat& old) { return old.st_uid == geteuid() ? old.st_mode & 07777 : old.st_mode & 0700; }

// Where a file system has no unnamed files (O_TMPFILE), or an old kernel.
bool noUnnamedFiles(int error) { return error == EOPNOTSUPP || error == EISDIR || error == EINVAL; }

QByteArray randomName()
{
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char random[6] = {};
    if (getrandom(random, sizeof random, 0) != sizeof random)
        for (unsigned char& c : random)
            c = static_cast<unsigned char>(std::rand());
    QByteArray name = ".qv";
    for (unsigned char c : random)
        name += kLetters[c % 62];
    return name;
}

} // namespace

SafeFileWriter::SafeFileWriter(const QString& path) : SafeFileWriter(QFile::encodeName(path), path) {}

SafeFileWriter::SafeFileWriter(const std::filesystem::path& path)
    : SafeFileWriter(QByteArray::fromStdString(path.native()),
                     QFile::decodeName(QByteArray::fromStdString(path.native())))
{
}

SafeFileWriter::SafeFileWriter(const QByteArray& name, const QString& shown) : path_(shown)
{
    try {
        if (name.isEmpty())
            fail(ENOENT);
        if (const int fd = namedDescriptor(name); fd >= 0) {
            openThrough(fd);
            return;
        }
        Target target;
        QByteArray plantedName;
        if (const int error = resolve(name, target, plantedName); error != 0)
            fail(error, plantedName.isEmpty() ? QString()
                                              : QStringLiteral(": \"%1\" belongs to another user, in a folder anyone "
                                                               "may write to")
                                                    .arg(QFile::decodeName(plantedName)));
        folder_ = target.folder;
        leaf_ = target.leaf;
        struct stat existing {};
        if (target.nameOnly) {
            // Never written through, nor followed if a link: replaced.
            if (fstatat(folder_, leaf_.constData(), &existing, AT_SYMLINK_NOFOLLOW) != 0)
                fail(errno);
            if (S_ISREG(existing.st_mode) && faccessat(folder_, leaf_.constData(), W_OK, 0) != 0)
                fail(errno);
            if (!openTemporary(fd_, temp_, slot_, true))
                fail(errno);
            if (S_ISREG(existing.st_mode)) {
                (void)!fchown(fd_, uid_t(-1), existing.st_gid);
                if (fchmod(fd_, keptMode(existing)) != 0)
                    fail(errno);
            }
            return;
        }
        if (target.exists) {
            // The kernel's own view, through a /proc link too.
            if (fstatat(folder_, leaf_.constData(), &existing, 0) != 0)
                fail(errno);
            for (int fd : {STDOUT_FILENO, STDERR_FILENO})
                if (sameFile(existing, fd)) {
                    openThrough(fd);
                    return;
                }
            if (target.procLink) {
                if (const int fd = ownDescriptor(folder_, leaf_); fd >= 0) {
                    openThrough(fd);
                    return;
                }
            } else if (S_ISDIR(existing.st_mode)) {
                fail(EISDIR);
            }
            if (target.procLink || !S_ISREG(existing.st_mode)) {
                mode_ = Mode::Through;
                fd_ = ::openat(folder_, leaf_.constData(),
                               O_WRONLY | O_NONBLOCK | O_CLOEXEC | (target.procLink ? 0 : O_NOFOLLOW));
                if (fd_ < 0 || fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) & ~O_NONBLOCK) != 0)
                    fail(errno);
                return;
            }
            // Renaming over a file needs only the folder's permission; a file
            // its owner made read-only must refuse the save as writing it in
            // place would.
            if (faccessat(folder_, leaf_.constData(), W_OK, 0) != 0)
                fail(errno);
            if (existing.st_nlink > 1) {
                startStaged();
                return;
            }
        }
        if (!openTemporary(fd_, temp_, slot_, true)) {
            const int error = errno;
            if (target.exists && cannotCreateIn(error)) {
                startStaged();
                return;
            }
            fail(error);
        }
        if (target.exists) {
            // Taking over another user's file would lock its owner out; a
            // group the process may not give is left as it comes.
            if (fchown(fd_, existing.st_uid, existing.st_gid) != 0)
                (void)!fchown(fd_, existing.st_uid, gid_t(-1));
            if (fchmod(fd_, keptMode(existing)) != 0)
                fail(errno);
        }
    } catch (...) {
        release();
        throw;
    }
}

SafeFileWriter::~SafeFileWriter() { release(); }

void SafeFileWriter::release() noexcept
{
    if (mode_ == Mode::Through) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    } else {
        dropTemporary();
    }
    if (target_ >= 0)
        ::close(target_);
    target_ = -1;
    if (folder_ >= 0)
        ::close(folder_);
    folder_ = -1;
}

void SafeFileWriter::openThrough(int fd)
{
    mode_ = Mode::Through;
    fd_ = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (fd_ < 0)
        fail(errno);
}

bool SafeFileWriter::openTemporary(int& fd, QByteArray& name, int& slot, bool unnamed) const
{
    name.clear();
    slot = -1;
    if (unnamed) {
        fd = ::openat(folder_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (fd >= 0)
            return true;
        if (!noUnnamedFiles(errno))
            return false;
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = randomName();
        fd = ::openat(folder_, name.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            slot = registerTemporaryFile(folder_, name.constData());
            return true;
        }
        if (errno != EEXIST)
            break;
    }
    name.clear();
    return false;
}

void SafeFileWriter::startStaged()
{
    mode_ = Mode::Staged;
    target_ = ::openat(folder_, leaf_.constData(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat st {};
    if (target_ < 0 || fstat(target_, &st) != 0)
        fail(errno);
    // Swapped for something else since it was looked at.
    if (!S_ISREG(st.st_mode))
        fail(EAGAIN);
    if (openTemporary(fd_, temp_, slot_, true))
        return;
    if (!cannotCreateIn(errno))
        fail(errno);
    // No room in the folder: the new text waits in memory.
    fd_ = memfd_create("quorvane-save", MFD_CLOEXEC);
    if (fd_ < 0)
        fail(errno);
}

void SafeFileWriter::dropTemporary() noexcept
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temp_.isEmpty())
        ::unlinkat(folder_, temp_.constData(), 0);
    temp_.clear();
    unregisterTemporaryFile(slot_);
    slot_ = -1;
}

void SafeFileWriter::fail(int error, const QString& more) const
{
    throw EngineError(ErrorCode::CannotCreateFile, {path_, systemReason(error) + more});
}

void SafeFileWriter::write(QByteArrayView bytes)
{
    const char* data = bytes.data();
    qsizetype left = bytes.size();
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
    if (mode_ == Mode::Through) {
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0)
            fail(errno);
        return;
    }
    if (mode_ == Mode::Staged) {
        commitStaged();
        return;
    }
    // The data must be on the disk before the name points at it.
    if (fsync(fd_) != 0)
        fail(errno);
    {
        const SignalHold hold;
        if (temp_.isEmpty())
            nameTemporary();
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0)
            fail(errno);
        if (::renameat(folder_, temp_.constData(), folder_, leaf_.constData()) != 0)
            fail(errno);
        unregisterTemporaryFile(slot_);
        slot_ = -1;
        temp_.clear();
    }
    // The rename itself must be on the disk too.
    const int folder = ::openat(folder_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        const int synced = fsync(folder);
        const int error = errno;
        ::close(folder);
        if (synced != 0 && error != EINVAL && error != EROFS)
            fail(error);
    }
}

void SafeFileWriter::nameTemporary()
{
    // A new name, as linkat() replaces none; renamed over the target at once.
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd_);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray name = randomName();
        // AT_EMPTY_PATH needs CAP_DAC_READ_SEARCH (before Linux 6.10); /proc does not.
        int linked = linkat(fd_, "", folder_, name.constData(), AT_EMPTY_PATH);
        if (linked != 0 && errno != EEXIST)
            linked = linkat(AT_FDCWD, self.constData(), folder_, name.constData(), AT_SYMLINK_FOLLOW);
        if (linked == 0) {
            temp_ = name;
            slot_ = registerTemporaryFile(folder_, temp_.constData());
            return;
        }
        if (errno != EEXIST)
            break;
    }
    // Neither way works (no /proc): a named copy, given what the unnamed
    // file was given.
    int named = -1;
    if (!openTemporary(named, temp_, slot_, false))
        fail(errno);
    struct stat given {};
    int error = fstat(fd_, &given) == 0 ? 0 : errno;
    if (error == 0 && fchown(named, given.st_uid, given.st_gid) != 0)
        (void)!fchown(named, given.st_uid, gid_t(-1));
    if (error == 0 && fchmod(named, given.st_mode & 07777) != 0)
        error = errno;
    if (error == 0)
        error = copyAll(fd_, named, written_);
    if (error == 0 && fsync(named) != 0)
        error = errno;
    ::close(fd_);
    fd_ = named;
    if (error != 0)
        fail(error);
}

void SafeFileWriter::commitStaged()
{
    struct stat old {};
    if (fstat(target_, &old) != 0)
        fail(errno);
    const qint64 oldSize = old.st_size;
    // Written in place, another user's file becomes owner-only as a
    // replaced one would, where the saver may say so (root may): a group
    // member saving a shared file leaves it shared.
    if (const mode_t mode = keptMode(old); mode != (old.st_mode & 07777))
        (void)!fchmod(target_, mode);

    // The old contents, beside the file where a crash leaves them findable.
    int backup = -1;
    int backupSlot = -1;
    QByteArray backupName;
    if (!openTemporary(backup, backupName, backupSlot, false)) {
        if (!cannotCreateIn(errno))
            fail(errno);
        backup = memfd_create("quorvane-old", MFD_CLOEXEC);
        if (backup < 0)
            fail(errno);
    }
    const auto dropBackup = [&] {
        ::close(backup);
        if (!backupName.isEmpty())
            ::unlinkat(folder_, backupName.constData(), 0);
        unregisterTemporaryFile(backupSlot);
        backupSlot = -1;
    };
    int error = copyAll(target_, backup, oldSize);
    if (error == 0 && !backupName.isEmpty() && fsync(backup) != 0)
        error = errno;
    if (error == 0)
        error = reserve(target_, oldSize, written_);
    if (error != 0) {
        dropBackup();
        fail(error);
    }

    // From here the copy is what a crash must leave behind: no signal
    // removes it (another thread may take one that this thread holds back).
    unregisterTemporaryFile(backupSlot);
    backupSlot = -1;
    {
        // A signal now would cut the overwrite short; it waits for the end.
        const SignalHold hold;
        error = copyAll(fd_, target_, written_);
        if (error == 0 && ftruncate(target_, written_) != 0)
            error = errno;
        if (error == 0 && fsync(target_) != 0)
            error = errno;
        if (error != 0) {
            int restored = copyAll(backup, target_, oldSize);
            if (restored == 0 && ftruncate(target_, oldSize) != 0)
                restored = errno;
            if (restored == 0 && fsync(target_) != 0)
                restored = errno;
            if (restored == 0 || backupName.isEmpty()) {
                dropBackup();
                fail(error, restored == 0 ? QString() : QStringLiteral(". The file is damaged"));
            }
            // The copy stays: it is all that is left of the old contents.
            ::close(backup);
            char where[PATH_MAX];
            const QByteArray self = "/proc/self/fd/" + QByteArray::number(folder_);
            const ssize_t n = readlink(self.constData(), where, sizeof where);
            const QByteArray folder = n > 0 && n < ssize_t(sizeof where) ? QByteArray(where, n) : QByteArray(".");
            fail(error,
                 QStringLiteral(". The old contents are in \"%1\"").arg(QFile::decodeName(folder + '/' + backupName)));
        }
        dropBackup();
    }
    dropTemporary();
    ::close(target_);
    target_ = -1;
}

} // namespace qv
