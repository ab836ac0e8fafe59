#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace qv {

// Writes a file so that a failed or interrupted write leaves the old one
// whole: through a temporary file ".qvXXXXXX" in the target's folder (short,
// so any legal name can be saved) that commit() fsyncs, renames over the
// target and follows with an fsync of the folder.
// - A new file is owner-only (0600); a replaced file keeps its mode, and its
//   owner and group as far as the process may set them (root always may).
// - A symbolic link is followed, a dangling one included: its target is
//   created, the link stays.
// - Written in place instead, as renaming over them would replace the node
//   or split it from its other names: what is neither a regular file nor a
//   folder (a device, a pipe: a FIFO without a reader fails at once rather
//   than waiting for one), a regular file with more than one hard link, and
//   an open descriptor named as /dev/stdout, /dev/stderr, /dev/stdin,
//   /dev/fd/N or /proc/self/fd/N, which is written through that very
//   descriptor (so ">> log" keeps appending).
// - The temporary file is removed by the destructor unless committed, and on
//   SIGINT, SIGTERM and SIGHUP (then the signal goes on to the handler that
//   was there before, or to its default action) and at exit(); only SIGKILL
//   can leave one behind.
// Every failure throws EngineError "Cannot create file "%s". %s".
class SafeFileWriter {
public:
    explicit SafeFileWriter(const QString& path);
    // Removes the temporary file unless committed.
    ~SafeFileWriter();
    SafeFileWriter(const SafeFileWriter&) = delete;
    SafeFileWriter& operator=(const SafeFileWriter&) = delete;

    void write(QByteArrayView bytes);
    void commit();
    // Whether the target is written in place (no temporary file).
    bool inPlace() const { return inPlace_; }

private:
    [[noreturn]] void fail(int error) const;
    void openInPlace(int flags);
    void dropTemporary() noexcept;

    QString path_;
    QByteArray target_;
    QByteArray temp_;
    int fd_ = -1;
    int slot_ = -1;      // the temporary file's place in the signal-time registry
    bool inPlace_ = false;
    bool truncate_ = false; // a regular file written in place ends where the new text does
    qint64 written_ = 0;
};

} // namespace qv
