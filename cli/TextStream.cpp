#include "cli/TextStream.h"

#include "engine/EngineError.h"
#include "engine/storage/FileReader.h"

#include "cli/Arguments.h"

#include <QFile>

#include <algorithm>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qv::cli {
namespace {

constexpr std::size_t kChunk = std::size_t(1) << 16;

bool isAscii(const std::uint8_t* p, std::size_t n)
{
    return std::all_of(p, p + n, [](std::uint8_t b) { return b < 0x80; });
}

} // namespace

bool decodeUtf8(const std::uint8_t* bytes, std::size_t size, SecretText& line)
{
    const QByteArrayView view(reinterpret_cast<const char*>(bytes), qsizetype(size));
    const Utf8Scan scan = scanUtf8(view);
    line.resize(qsizetype(size));
    if (scan.invalid || scan.complete < view.size()) {
        line.clear();
        return false;
    }
    line.resize(decodeUtf8Into(view, line.data()));
    return true;
}

// ---- Input

namespace {
bool standardInputClosed = false;
}

void holdStandardDescriptors()
{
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
    if (seekable_ || spool_ >= 0)
        return;
    const char* folder = std::getenv("TMPDIR");
    spoolFolder_ = folder && *folder ? folder : "/tmp";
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
    if (st.st_size != opened_.st_size || st.st_mtim.tv_sec != opened_.st_mtim.tv_sec ||
        st.st_mtim.tv_nsec != opened_.st_mtim.tv_nsec)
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
    if (spool_ < 0 || lseek(spool_, 0, SEEK_SET) != 0)
        fail(spool_ < 0 ? ESPIPE : errno);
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

// ---- LineReader

LineReader::LineReader(Input& input, std::optional<TextEncoding> unmarked) : input_(input)
{
    chunk_.resize(kChunk);
    // The mark is at most three bytes; read until three are there or the end.
    while (end_ < 3 && fill()) {
    }
    qsizetype markLength = 0;
    encoding_ =
        detectListFileMark(QByteArrayView(reinterpret_cast<const char*>(chunk_.data()), qsizetype(end_)), &markLength);
    hasMark_ = markLength > 0;
    pos_ = std::size_t(markLength);
    decided_ = hasMark_ || unmarked.has_value();
    if (!hasMark_ && unmarked)
        encoding_ = *unmarked;
}

// Appends what the input gives to the chunk; false at the end.
bool LineReader::fill()
{
    if (eof_)
        return false;
    if (pos_ > 0 && pos_ == end_)
        pos_ = end_ = 0;
    if (end_ == chunk_.size()) {
        // Only the mark test reads into a chunk that still holds bytes.
        return false;
    }
    const qsizetype got = input_.read(chunk_.data() + end_, qsizetype(chunk_.size() - end_));
    if (got == 0) {
        eof_ = true;
        return false;
    }
    end_ += std::size_t(got);
    return true;
}

bool LineReader::next(SecretText& line)
{
    const bool wide = encoding_ == TextEncoding::Utf16LE || encoding_ == TextEncoding::Utf16BE;
    const std::size_t unit = wide ? 2 : 1;
    const auto unitAt = [&](const std::uint8_t* p) -> char16_t {
        if (!wide)
            return p[0];
        return encoding_ == TextEncoding::Utf16LE ? char16_t(p[0] | p[1] << 8) : char16_t(p[0] << 8 | p[1]);
    };
    raw_.clear();
    for (;;) {
        if (end_ - pos_ < unit) {
            // A lone byte at the end of a UTF-16 chunk waits for its partner.
            const bool carry = end_ - pos_ == 1;
            if (carry)
                chunk_.data()[0] = chunk_.data()[pos_];
            pos_ = 0;
            end_ = carry ? 1 : 0;
            if (!fill()) {
                // An odd last byte of UTF-16 is dropped.
                pos_ = end_ = 0;
                if (raw_.empty()) {
                    line.clear();
                    return false;
                }
                endedWithBreak_ = false;
                decode(line);
                return true;
            }
            continue;
        }
        const std::uint8_t* p = chunk_.data() + pos_;
        const std::size_t avail = (end_ - pos_) / unit * unit;
        if (skipLF_) {
            skipLF_ = false;
            if (unitAt(p) == u'\n') {
                pos_ += unit;
                continue;
            }
        }
        std::size_t k = 0;
        while (k < avail && unitAt(p + k) != u'\r' && unitAt(p + k) != u'\n')
            k += unit;
        raw_.append(p, k);
        pos_ += k;
        if (k < avail) {
            skipLF_ = unitAt(p + k) == u'\r';
            pos_ += unit;
            endedWithBreak_ = true;
            decode(line);
            return true;
        }
    }
}

void LineReader::decode(SecretText& line)
{
    ++lineNumber_;
    const std::uint8_t* p = raw_.data();
    const std::size_t n = raw_.size();
    line.clear();
    switch (encoding_) {
    case TextEncoding::Utf16LE:
    case TextEncoding::Utf16BE:
        line.resize(qsizetype(n / 2));
        for (std::size_t k = 0; k < n / 2; ++k)
            line.data()[k] = encoding_ == TextEncoding::Utf16LE ? char16_t(p[2 * k] | p[2 * k + 1] << 8)
                                                                : char16_t(p[2 * k] << 8 | p[2 * k + 1]);
        break;
    default:
        if (!decided_ && !isAscii(p, n)) {
            decided_ = true;
            encoding_ = decodeUtf8(p, n, line) ? TextEncoding::Utf8 : TextEncoding::Ansi;
        }
        if (encoding_ == TextEncoding::Utf8) {
            if (!decodeUtf8(p, n, line))
                throw EngineError(ErrorCode::InputNotUtf8, {input_.name(), QString::number(lineNumber_)});
        } else {
            line.resize(qsizetype(n));
            decodeCodePageInto(QByteArrayView(reinterpret_cast<const char*>(p), qsizetype(n)), line.data());
        }
        break;
    }
    raw_.clear();
}

TextEncoding LineReader::scanUnmarked(Input& input)
{
    LineReader reader(input);
    if (reader.hasMark())
        return reader.encoding();
    SecretText line;
    try {
        while (reader.next(line)) {
        }
    } catch (const EngineError& error) {
        if (error.code() != ErrorCode::InputNotUtf8)
            throw;
        return TextEncoding::Ansi;
    }
    return reader.decided_ ? reader.encoding() : TextEncoding::Ansi;
}

} // namespace qv::cli
