/*
 * Reads a file or standard input, with a second pass over the same bytes where wanted. A seekable
 * source is simply rewound; any other needs keepForRewind before the first read, so that read
 * copies what it returns into a spool for rewind to replay. Seekable sources are also checked for
 * changes since opening.
 */
#include "cli/io/Input.h"

#include "cli/io/Arguments.h"
#include "engine/EngineError.h"
#include "engine/storage/FileReader.h"

#include <QFile>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qv::cli {

namespace {
// Stays true after /dev/null has taken descriptor 0, when the descriptor itself no longer shows
// that it was closed.
bool standardInputClosed = false;
}

void holdStandardDescriptors()
{
    // Upward, because open takes the lowest free descriptor: with 0 and 2 closed, 0 must be filled
    // before 2.
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        standardInputClosed = standardInputClosed || fd == 0;
        // The lowest free descriptor: fd itself.
        if (::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY) != fd)
            _exit(1);
    }
}

Input::Input(const QString& path) : path_(path)
{
    struct stat st {};
    if (path == u"-") {
        name_ = QStringLiteral("standard input");
        if (standardInputClosed)
            fail(EBADF);
        if (fstat(0, &st) != 0)
            fail(errno);
        if (S_ISDIR(st.st_mode))
            fail(EISDIR);
        // A regular file counts only from its start: handed over at offset 100, a rewind to 0
        // would bring bytes the first reading never saw.
        seekable_ = S_ISREG(st.st_mode) && lseek(0, 0, SEEK_CUR) == 0;
        opened_ = st;
        return;
    }
    name_ = u'"' + path + u'"';
    file_ = std::make_unique<FileReader>(argumentPath(path), FileReader::Waiting::ForData);
    seekable_ = file_->regular();
}

Input::~Input()
{
    if (spool_ >= 0)
        ::close(spool_);
}

void Input::fail(int error) const
{
    if (!file_)
        throw EngineError(ErrorCode::CannotReadInput, {systemReason(error)});
    throw EngineError(ErrorCode::CannotOpenFile, {path_, systemReason(error)});
}

void Input::failToSpool(int error) const
{
    throw EngineError(ErrorCode::SpoolFailed, {QFile::decodeName(spoolFolder_), systemReason(error)});
}

void Input::keepForRewind()
{
    // A second call keeps the spool already in use.
    if (seekable_ || spool_ >= 0)
        return;
    const char* folder = std::getenv("TMPDIR");
    spoolFolder_ = folder && *folder ? folder : "/tmp";
    // O_TMPFILE gives a file without a name, which vanishes when the destructor closes it.
    spool_ = ::open(spoolFolder_.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (spool_ < 0)
        failToSpool(errno);
}

void Input::checkUnchanged() const
{
    if (file_) {
        file_->checkUnchanged();
        return;
    }
    struct stat st {};
    if (fstat(0, &st) != 0)
        fail(errno);
    if (!FileReader::sameVersion(opened_, st))
        throw EngineError(ErrorCode::InputChanged, {name_});
}

void Input::rewind()
{
    if (seekable_ && file_) {
        file_->rewind();
        rewound_ = true;
        return;
    }
    if (seekable_) {
        checkUnchanged();
        if (lseek(0, 0, SEEK_SET) != 0)
            fail(errno);
        rewound_ = true;
        return;
    }
    // Without a spool there is nothing to replay, and ESPIPE is what seeking on a pipe reports.
    if (spool_ < 0 || lseek(spool_, 0, SEEK_SET) != 0)
        fail(spool_ < 0 ? ESPIPE : errno);
    // From here read takes the spool alone, which ends where the first reading stopped; that
    // reading must therefore have reached the end.
    replaying_ = true;
}

qsizetype Input::read(std::uint8_t* buffer, qsizetype count)
{
    for (;;) {
        ssize_t got;
        if (file_ && !replaying_) {
            got = file_->readInto(reinterpret_cast<char*>(buffer), count);
        } else {
            got = ::read(replaying_ ? spool_ : 0, buffer, std::size_t(count));
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                fail(errno);
        }
        // Copied before the bytes are returned, so the spool holds all the caller has seen. A
        // write may take less than asked: after 3000 of 4096 bytes the loop goes on with the other
        // 1096.
        if (spool_ >= 0 && !replaying_) {
            for (ssize_t done = 0; done < got;) {
                const ssize_t put = ::write(spool_, buffer + done, std::size_t(got - done));
                if (put < 0 && errno == EINTR)
                    continue;
                if (put < 0)
                    failToSpool(errno);
                done += put;
            }
        }
        // Changed while read the second time: what was read may not be what
        // the first reading checked.
        if (got == 0 && rewound_)
            checkUnchanged();
        return qsizetype(got);
    }
}

} // namespace qv::cli
