#pragma once

#include <QByteArrayView>
#include <QString>

namespace qv {

// Writes a file through a temporary file in the same folder that is renamed
// over the target only by commit(), so a failed write leaves the old file
// whole. A new file is owner-only (0600); a replaced file keeps its mode.
// A target that is neither a regular file nor a folder (a device, a pipe) is
// written in place: renaming over it would replace the node itself.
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

private:
    [[noreturn]] void fail(int error) const;

    QString path_;
    QByteArray target_;
    QByteArray temp_;
    int fd_ = -1;
    bool inPlace_ = false;
};

} // namespace qv
