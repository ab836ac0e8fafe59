#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <filesystem>

namespace qv {

// Writes a file so that a failed or interrupted write leaves the old one
// whole: through a temporary file in the target's folder that commit()
// fsyncs, renames over the target and follows with an fsync of the folder.
// The temporary file has no name (O_TMPFILE) until commit() links it as
// ".qvXXXXXX" (short, so any legal name can be saved) and at once renames it
// over the target, so even SIGKILL leaves no plaintext behind; only where the
// file system refuses unnamed files is it named from the start, as it is
// when neither linkat(AT_EMPTY_PATH) nor /proc/self/fd can name it (a named
// copy then).
// - A new file is owner-only (0600). A replaced file keeps its owner and
//   group as far as the process may set them (root always may); it keeps its
//   mode when it is the saver's own file, and is otherwise owner-only (the
//   old mode's owner bits): whom another user lets read their file is not
//   whom the saver chose to give the passwords. A file of another user
//   written in place (below) is narrowed the same way where the saver may
//   change its mode (root may).
// - In a sticky world-writable folder (/tmp), nothing that belongs to
//   neither the folder's owner nor the user is used: not the target, not a
//   folder on the way, not a link (as the kernel's fs.protected_symlinks
//   would refuse, even when off). Such a name fails with "Permission denied:
//   "NAME" belongs to another user, in a folder anyone may write to".
// - In any world-writable folder, a name with more than one link may have
//   been made by anyone for any file (fs.protected_hardlinks may be off): it
//   fails the same way unless it is the user's own, and then that name alone
//   is replaced (a link is not followed, a file not written in place).
// - Symbolic links are followed, dangling ones included (their target is
//   created, the link stays), each checked in the folder that holds it.
// - Written through in place, as renaming over them would replace the node:
//   what is neither a regular file nor a folder (a device, a pipe: a FIFO
//   without a reader fails at once rather than waiting for one), and the
//   file that standard output or error is, however named, or any open
//   descriptor (/dev/fd/N, /proc/self/fd/N), which is written through that
//   very descriptor (so ">> log" keeps appending).
// - Written in place but only once complete: a regular file with more than
//   one hard link in a folder not everyone may write to (renaming would
//   split it from its other names), and a writable file in a folder that is
//   not writable. The new text first goes to an unnamed temporary file (in
//   memory when the folder is not writable); commit() reserves the new
//   size, keeps a copy of the old contents beside the file (in memory when
//   it cannot), overwrites, syncs and drops the copy. Any failure before the overwrite leaves the file
//   untouched; a failure during it puts the old contents back, or names the
//   copy that holds them. That copy is what SIGKILL during commit() leaves.
// - Named temporary files are removed by the destructor unless committed,
//   and on every signal that ends the process (see SignalCleanup.h) and at
//   exit().
// Every failure throws EngineError "Cannot create file "%s". %s".
class SafeFileWriter {
public:
    explicit SafeFileWriter(const QString& path);
    // The name's own bytes, for names that are not valid in the locale's
    // encoding (from the command line, say); errors show it decoded.
    explicit SafeFileWriter(const std::filesystem::path& path);
    // Removes the temporary file unless committed.
    ~SafeFileWriter();
    SafeFileWriter(const SafeFileWriter&) = delete;
    SafeFileWriter& operator=(const SafeFileWriter&) = delete;

    void write(QByteArrayView bytes);
    void commit();

private:
    enum class Mode { Replace, Through, Staged };
    SafeFileWriter(const QByteArray& name, const QString& shown);
    [[noreturn]] void fail(int error, const QString& more = {}) const;
    void openThrough(int fd);
    // unnamed: O_TMPFILE where the file system has it.
    bool openTemporary(int& fd, QByteArray& name, int& slot, bool unnamed) const;
    void nameTemporary();
    void startStaged();
    void commitStaged();
    void dropTemporary() noexcept;
    void release() noexcept;

    QString path_;
    int folder_ = -1; // the target's folder (O_PATH)
    QByteArray leaf_; // the target's name in it
    QByteArray temp_; // the temporary file's name in folder_, if any
    int fd_ = -1;     // where write() goes
    int target_ = -1; // Staged: the target itself
    int slot_ = -1;   // the temporary file's place in the signal-time registry
    Mode mode_ = Mode::Replace;
    qint64 written_ = 0;
};

} // namespace qv
