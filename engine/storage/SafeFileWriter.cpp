#include "engine/storage/SafeFileWriter.h"

#include "engine/EngineError.h"
#include "engine/storage/SaveTarget.h"
#include "engine/storage/SignalCleanup.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qv {
namespace {

bool sameFile(const struct stat& st, int fd)
{
    struct stat other {};
    return fstat(fd, &other) == 0 && other.st_dev == st.st_dev && other.st_ino == st.st_ino;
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
        SaveTarget target;
        QByteArray plantedName;
        if (const int error = resolveSaveTarget(name, target, plantedName); error != 0)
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
