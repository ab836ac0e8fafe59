#pragma once

#include "crypto/secret.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <sys/stat.h>

namespace qv {

// A file opened for reading. A regular file is read as it is. Anything else
// (a FIFO, a pipe, a device) is opened without waiting for a writer; then,
// with Waiting::AtMostStallSeconds, each read waits at most StallSeconds for
// data: a FIFO nobody writes to, or a terminal nobody types into, fails with
// "Cannot open file "%s". No data arrived within 2 seconds" instead of
// hanging. limitTotal() replaces that wait by a bound on the whole reading.
// Waiting::ForData waits as long as a writer may still come, as command-line
// tools do. A folder fails with "Is a directory".
// Every other failure throws EngineError "Cannot open file "%s". %s" with the
// system's reason.
// A regular file can be read again from its start through the same
// descriptor (rewind()), never by its name, which may by then stand for
// another file.
class FileReader {
public:
    static constexpr int StallSeconds = 2;
    enum class Waiting { AtMostStallSeconds, ForData };

    explicit FileReader(const QString& path, Waiting waiting = Waiting::AtMostStallSeconds);
    // The name's own bytes, for names that are not valid in the locale's
    // encoding (from the command line, say); errors show it decoded.
    explicit FileReader(const std::filesystem::path& path, Waiting waiting = Waiting::AtMostStallSeconds);
    ~FileReader();
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;

    // The size the file had when opened (0 for what is not a regular file).
    qint64 size() const { return size_; }
    bool regular() const { return regular_; }
    // Reads a regular file again from its start. Throws EngineError
    // ""%s" changed while it was being read" when its size, modification
    // time or change time is no longer what it was when opened (a file
    // rewritten in place; one renamed over its name is not this file: it is
    // read as it was).
    void rewind();
    // Whether now is the version of a file that was at the earlier look.
    // The change time counts too: a writer can set the modification time
    // back (touch -r, rsync -t), but no one but the kernel sets ctime. A file
    // whose last name went (renamed over) is the same version.
    static bool sameVersion(const struct stat& earlier, const struct stat& now);
    // Throws that error when the file changed since it was opened.
    void checkUnchanged() const;
    // Up to count further bytes; fewer only at the end of the file. A buffer
    // outgrown on the way is wiped before it is freed.
    QByteArray read(qint64 count);
    QByteArray readAll();
    // Up to count bytes into buffer; returns how many (0 at the end).
    qsizetype readInto(char* buffer, qsizetype count);
    // Bounds the whole reading of what is not a regular file instead of each
    // wait, so a writer may take its time (a program asking for a
    // passphrase first): a wait for data past total from now throws "Cannot
    // open file "%s". No data arrived within %d seconds" when nothing came at
    // all, else "... The file did not end within %d seconds"; and so does one
    // that finds *stop set (checked every tenth of a second), so a reading on
    // another thread can be ended.
    void limitTotal(std::chrono::seconds total, const std::atomic<bool>* stop = nullptr);
    // Hands bytes just read back: the next reads return them first. A FIFO
    // or pipe cannot be read twice, so a look at a file's start goes back here.
    void unread(QByteArrayView bytes);

private:
    FileReader(const QByteArray& name, const QString& shown, Waiting waiting);
    [[noreturn]] void fail(int error) const;
    void awaitData() const;

    QString path_;
    int fd_ = -1;
    Waiting waiting_;
    bool regular_ = true;
    qint64 size_ = 0;
    struct stat opened_ {};
    qint64 position_ = 0;
    bool anyData_ = false; // from the descriptor
    std::optional<std::chrono::steady_clock::time_point> deadline_;
    std::chrono::seconds total_{0};
    const std::atomic<bool>* stop_ = nullptr;
    SecretBytes unread_; // may hold a list's passwords: wiped once read
    std::size_t unreadAt_ = 0;
};

} // namespace qv
