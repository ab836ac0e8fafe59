#pragma once

#include <QByteArray>
#include <QString>

namespace qv {

// A file opened for reading; every failure throws EngineError
// "Cannot open file "%s". %s" with the system's reason.
class FileReader {
public:
    explicit FileReader(const QString& path);
    ~FileReader();
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;

    // The size the file had when opened.
    qint64 size() const { return size_; }
    // Up to count further bytes; fewer only at the end of the file.
    QByteArray read(qint64 count);
    QByteArray readAll();
    // Up to count bytes into buffer; returns how many (0 at the end).
    qsizetype readInto(char* buffer, qsizetype count);

private:
    [[noreturn]] void fail(int error) const;

    QString path_;
    int fd_ = -1;
    qint64 size_ = 0;
    qint64 position_ = 0;
};

} // namespace qv
