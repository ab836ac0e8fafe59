#include "engine/storage/SaveTarget.h"

#include <QList>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace qv {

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

namespace {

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

// What another user may have planted, by the rule in SaveTarget.h: such a
// file would receive the passwords, and such a folder, whose owner may plant
// anything in it, would too.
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

} // namespace

int resolveSaveTarget(const QByteArray& name, SaveTarget& out, QByteArray& plantedName)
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
            out = {dir, leaf, false, false, false};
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
            out = {dir, leaf, true, false, false};
            return 0;
        }
        if (onProc(dir)) {
            out = {dir, leaf, true, true, false};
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

} // namespace qv
