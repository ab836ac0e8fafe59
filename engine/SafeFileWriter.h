#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <filesystem>

namespace qv {

// Writes a file so that a failed or interrupted write leaves the old one
// whole: through a temporary file ".qvXXXXXX" in the target's folder (short,
// so any legal name can be saved) that commit() fsyncs, renames over the
// target and follows with an fsync of the folder.
// - A new file is owner-only (0600); a replaced file keeps its mode, and its
//   owner and group as far as the process may set them (root always may).
// - Symbolic links are followed, dangling ones included (their target is
//   created, the link stays), but never one that the kernel's protection of
//   sticky world-writable folders would refuse: a link there that belongs to
//   neither the folder's owner nor the user fails with "Permission denied".
// - Written through in place, as renaming over them would replace the node:
//   what is neither a regular file nor a folder (a device, a pipe: a FIFO
//   without a reader fails at once rather than waiting for one), and the
//   file that standard output or error is, however named, or any open
//   descriptor (/dev/fd/N, /proc/self/fd/N), which is written through that
//   very descriptor (so ">> log" keeps appending).
// - Written in place but only once complete: a regular file with more than
//   one hard link (renaming would split it from its other names), and a
//   writable file in a folder that is not writable. The new text first goes
//   to a temporary file (in memory when the folder is not writable); commit()
//   reserves the new size, keeps a copy of the old contents beside the file
//   (in memory when it cannot), overwrites, syncs and drops the copy. Any
//   failure before the overwrite leaves the file untouched; a failure during
//   it puts the old contents back, or names the copy that holds them.
// - Temporary files are removed by the destructor unless committed, and on
//   every signal that ends the process (see SignalCleanup.h) and at exit();
//   only SIGKILL can leave one behind.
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
    // Whether the target is written in place (its node is kept).
    bool inPlace() const { return mode_ != Mode::Replace; }

private:
    enum class Mode { Replace, Through, Staged };
    SafeFileWriter(const QByteArray& name, const QString& shown);
    [[noreturn]] void fail(int error, const QString& more = {}) const;
    void openThrough(int fd);
    bool openTemporary(int& fd, QByteArray& name, int& slot) const;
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
