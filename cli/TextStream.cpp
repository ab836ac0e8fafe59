/*
 * Reads a command's input as bytes and cuts it into decoded lines. Input takes a named file or
 * standard input and can start over, by seeking or by replaying a copy. LineReader feeds its
 * chunks to a decoder, which answers through part() and notUtf8(); the text gathers in pending_
 * and next() gives it out line by line. Input without a mark is read as UTF-8 until a line proves
 * otherwise, unless the caller tells the encoding. A bad or overlong line is only noted while
 * decoding, and next() throws for it after the lines before it are given.
 */
#include "cli/TextStream.h"

#include "engine/EngineError.h"
#include "engine/storage/FileReader.h"

#include "cli/Arguments.h"

#include <QFile>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qv::cli {
namespace {

constexpr std::size_t kChunk = std::size_t(1) << 16;

} // namespace

bool decodeUtf8(const std::uint8_t* bytes, std::size_t size, SecretText& line)
{
    const QByteArrayView view(reinterpret_cast<const char*>(bytes), qsizetype(size));
    const Utf8Scan scan = scanUtf8(view);
    // One unit per byte is always enough: three bytes make at most one unit and four make two. The
    // line is cut to its real length after decoding.
    line.resize(qsizetype(size));
    // A sequence cut off at the end is refused too, not only a wrong byte inside.
    if (scan.invalid || scan.complete < view.size()) {
        line.clear();
        return false;
    }
    line.resize(decodeUtf8Into(view, line.data()));
    return true;
}

// ---- Input

namespace {
// Once /dev/null holds descriptor 0, a closed standard input would read as an empty one; this lets
// Input report EBADF instead.
bool standardInputClosed = false;
}

// Fills closed descriptors among 0, 1 and 2, so that a file opened later cannot get one of these
// numbers and be taken for a standard stream. It has to run before other files are opened.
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
        // Only a regular file still at offset 0 counts, since rewind() goes back to 0: had another
        // process read part of it, that would bring in bytes that were not in the first reading.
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

// Must be called before the first read(), because the copy holds only what is read from then on.
// It does nothing for a seekable input or on a second call.
void Input::keepForRewind()
{
    if (seekable_ || spool_ >= 0)
        return;
    const char* folder = std::getenv("TMPDIR");
    spoolFolder_ = folder && *folder ? folder : "/tmp";
    // O_TMPFILE makes a file without a name, so closing the descriptor is all the cleanup it
    // needs.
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

// A seekable input is read again from its source, and rewound_ makes read() check at the end that
// it did not change. Other input is replayed from the spool, which gives back only the bytes read
// so far, so the first reading has to reach the end. Without a spool this fails with ESPIPE.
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

// Gives up to count bytes, perhaps fewer, and 0 at the end. During the first reading of a spooled
// input each chunk is also copied to the spool before it is returned.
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
            // A write may take only part of the chunk: if 4096 of 65536 bytes went out, the next
            // one starts at 4096.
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

namespace {

std::optional<ListFileForm> toldForm(std::optional<TextEncoding> unmarked)
{
    if (!unmarked)
        return std::nullopt;
    const bool utf8 = *unmarked == TextEncoding::Utf8 || *unmarked == TextEncoding::Utf8Unmarked;
    return ListFileForm{utf8 ? TextEncoding::Utf8Unmarked : TextEncoding::Ansi};
}

} // namespace

LineReader::LineReader(Input& input, std::optional<TextEncoding> unmarked, qsizetype maxLine)
    : input_(input), chunk_(kChunk), decoder_([this](QStringView text, bool lineEnds) { part(text, lineEnds); },
                                              toldForm(unmarked), [this] { notUtf8(); }),
      maxLine_(maxLine)
{
    settled_ = unmarked.has_value();
    if (unmarked)
        encoding_ = *unmarked;
    // Whether there is a mark may take more than one chunk to tell; lines decoded meanwhile wait
    // in lengths_.
    while (!decoder_.markKnown())
        feed();
    const TextEncoding marked = decoder_.form().encoding;
    hasMark_ = marked == TextEncoding::Utf8 || marked == TextEncoding::Utf16LE || marked == TextEncoding::Utf16BE;
    if (hasMark_)
        encoding_ = marked;
}

// Hands the decoder the input's next bytes, or tells it the end.
void LineReader::feed()
{
    // Every complete line was given: the open one moves to the front.
    const qsizetype open = pendingUnits() - taken_;
    // Sizes are in units and pending_ is in bytes, two to a unit: with 10 units held and 7 taken,
    // 6 bytes move from offset 14 to the front.
    if (open > 0) // an empty buffer may have no storage at all
        std::memmove(pending_.data(), pending_.data() + 2 * taken_, std::size_t(open) * 2);
    pending_.resize(std::size_t(open) * 2);
    open_ -= taken_;
    taken_ = 0;
    const qsizetype got = input_.read(chunk_.data(), qsizetype(chunk_.size()));
    if (got == 0) {
        // finish() comes after the last bytes so that the decoder can still hand over an open
        // line; next() therefore looks at lengths_ before ended_.
        ended_ = true;
        decoder_.finish();
        return;
    }
    decoder_.write(QByteArrayView(reinterpret_cast<const char*>(chunk_.data()), got));
}

// Called by the decoder from within feed() with a piece of the open line. A finished line stays in
// pending_ and only its length is queued. After a bad or overlong line everything further is
// dropped.
void LineReader::part(QStringView text, bool lineEnds)
{
    if (badLine_ || longLine_)
        return;
    pending_.append(text.utf16(), std::size_t(text.size()) * 2);
    checkOpenLength();
    if (!lineEnds || longLine_)
        return;
    const QStringView line(pendingData() + open_, pendingUnits() - open_);
    // Decoded as UTF-8 while nothing is settled: a line above 127 settles it.
    if (!settled_ && std::any_of(line.begin(), line.end(), [](QChar c) { return c.unicode() >= 0x80; })) {
        settled_ = true;
        encoding_ = TextEncoding::Utf8;
    }
    lengths_.push_back(line.size());
    open_ = pendingUnits();
}

// Past the bound the open line is dropped and nothing more is kept, so a
// line without end takes no more memory than the bound.
void LineReader::checkOpenLength()
{
    // With a bound of 3, four units that include one surrogate pair are three characters and pass.
    const QStringView open(pendingData() + open_, pendingUnits() - open_);
    // Units first: a pair is two of them but one character.
    if (open.size() <= maxLine_ ||
        open.size() - std::count_if(open.begin(), open.end(), [](QChar c) { return c.isLowSurrogate(); }) <= maxLine_)
        return;
    longLine_ = lineNumber_ + qint64(lengths_.size()) + 1;
    pending_.resize(std::size_t(open_) * 2);
}

// The open line is not UTF-8: the first line above 127, read as the code
// page after all, or one after the encoding was settled.
void LineReader::notUtf8()
{
    if (longLine_)
        return;
    // Nothing before this line went above 127, so only the open line needs reading again. Encoding
    // it back to UTF-8 restores its bytes, which are then decoded by the code page.
    if (decoder_.form().encoding != TextEncoding::Utf8 && !settled_) {
        settled_ = true;
        encoding_ = TextEncoding::Ansi;
        const QStringView open(pendingData() + open_, pendingUnits() - open_);
        // Three bytes per unit is the most UTF-8 needs; a surrogate pair takes four for its two
        // units.
        SecretBytes bytes(std::size_t(open.size()) * 3);
        const qsizetype n = encodeInto(open, TextEncoding::Utf8, reinterpret_cast<char*>(bytes.data()));
        pending_.resize(std::size_t(open_ + n) * 2);
        decodeCodePageInto(QByteArrayView(reinterpret_cast<const char*>(bytes.data()), n), pendingData() + open_);
        // The line may have grown: a character of two UTF-8 bytes was one unit and is now two.
        checkOpenLength();
        return;
    }
    badLine_ = lineNumber_ + qint64(lengths_.size()) + 1;
    pending_.resize(std::size_t(open_) * 2);
}

// Feeds only when no finished line is queued, which lets feed() drop all text before the open
// line. Errors are thrown only then too, so the lines before a bad one still come out.
bool LineReader::next(SecretText& line)
{
    while (lengths_.empty()) {
        if (badLine_)
            throw EngineError(ErrorCode::InputNotUtf8, {input_.name(), QString::number(badLine_)});
        if (longLine_)
            throw EngineError(ErrorCode::LineTooLong,
                              {input_.name(), QString::number(longLine_), QString::number(maxLine_)});
        if (ended_) {
            line.clear();
            return false;
        }
        feed();
    }
    const qsizetype length = lengths_.front();
    lengths_.pop_front();
    line.resize(length);
    std::copy(pendingData() + taken_, pendingData() + taken_ + length, line.data());
    taken_ += length;
    ++lineNumber_;
    return true;
}

// Reads the input to its end unless a mark or an error settles it sooner, so the caller has to
// rewind before reading lines.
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
        // Here this error is an answer: a line that is not UTF-8, even after others that were,
        // makes the whole input code page text. A reader that was told nothing would throw at that
        // line.
        if (error.code() != ErrorCode::InputNotUtf8)
            throw;
        return TextEncoding::Ansi;
    }
    // Never settled means no character above 127 was seen.
    return reader.settled_ ? reader.encoding() : TextEncoding::Ansi;
}

} // namespace qv::cli
