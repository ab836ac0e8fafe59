#pragma once

// Where a command reads: a file or standard input, read once or twice.

#include "engine/EngineError.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>
#include <sys/stat.h>

namespace qv {
class FileReader;
}

namespace qv::cli {

// Called first thing: a closed standard descriptor would be taken by the
// first file opened (a list then read as the passphrase), so /dev/null holds
// its place, and "-" for a closed standard input fails ("Bad file descriptor").
void holdStandardDescriptors();

// A file (read through FileReader, which never waits for good), or standard
// input for "-".
class Input {
public:
    explicit Input(const QString& path);
    ~Input();
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;

    // "standard input", or the path in quotes.
    const QString& name() const { return name_; }
    // Whether rewind() can read the same bytes again without a copy.
    bool seekable() const { return seekable_; }
    // Before the first read: keep a copy of what is read in an unnamed
    // temporary file in $TMPDIR (or /tmp) when the input cannot be read
    // twice. Only for bytes that are no secret (ciphertext).
    void keepForRewind();
    // Reads again from the start: a file through the descriptor it was
    // opened with, never by its name again. A file whose size, modification
    // time or change time changed since it was opened throws EngineError
    // "... changed while it was being read", here and at the end of the
    // second reading.
    void rewind();
    // Up to count bytes; 0 at the end.
    qsizetype read(std::uint8_t* buffer, qsizetype count);
    // Runs reading; when it fails and the file changed since it was opened,
    // the change is the error (what the new bytes made of the reading is not).
    template <typename Reading>
    auto blamingChange(Reading&& reading) -> decltype(reading())
    {
        try {
            return reading();
        } catch (const EngineError&) {
            if (seekable_)
                checkUnchanged();
            throw;
        }
    }

private:
    [[noreturn]] void fail(int error) const;
    [[noreturn]] void failToSpool(int error) const;
    void checkUnchanged() const;

    QString path_;
    QString name_;
    std::unique_ptr<FileReader> file_; // none for standard input
    int spool_ = -1;
    QByteArray spoolFolder_;
    bool seekable_ = false;
    bool replaying_ = false;
    bool rewound_ = false;
    struct stat opened_ {}; // standard input when it is a file
};

} // namespace qv::cli
