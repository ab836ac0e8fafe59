#pragma once

#include <QByteArray>

namespace qv {

// Where a save goes, found one name at a time: every folder and link on the
// way is opened relative to the folder that holds it and checked there, so
// nothing another user planted in a folder anyone may write to is used.
// Planted: in a sticky world-writable folder (/tmp), an entry that belongs to
// neither the folder's owner nor the saver (the kernel's fs.protected_symlinks
// refuses such a link, checked here as that setting may be off); in any
// world-writable folder, a second name of a file (or link) that is not the
// saver's own, as anyone may make one when fs.protected_hardlinks is off.
struct SaveTarget {
    int folder = -1; // O_PATH, the caller's to close
    QByteArray leaf;
    bool exists = false;
    bool procLink = false; // a link in /proc: only the kernel can follow it
    // The saver's own file (or link) with other names, in a folder open to
    // all: only this name may be replaced, as any other may be someone else's.
    bool nameOnly = false;
};

// The descriptor a name such as /dev/stdout or /proc/self/fd/3 stands for, or -1.
int namedDescriptor(const QByteArray& path);

// The descriptor number when folder is this process's own /proc/…/fd, or -1.
int ownDescriptor(int folder, const QByteArray& leaf);

// Follows the links of name one at a time, each relative to the folder that
// holds it. Returns 0 or an errno; names the planted entry met, if that is
// the cause.
int resolveSaveTarget(const QByteArray& name, SaveTarget& out, QByteArray& plantedName);

} // namespace qv
