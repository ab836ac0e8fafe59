#pragma once

// Lists read and written one line at a time, so memory stays flat however
// many lines pass through. Every buffer that holds text is a SecretBytes.

#include "cli/io/Input.h"
#include "crypto/secret.h"
#include "engine/storage/ListFile.h"

#include <QString>
#include <QStringView>

#include <cstdint>
#include <deque>
#include <optional>

namespace qv::cli {

// Code units of one line; old storage is wiped when it grows.
class SecretText {
public:
    QStringView view() const { return {reinterpret_cast<const char16_t*>(bytes_.data()), size()}; }
    char16_t* data() { return reinterpret_cast<char16_t*>(bytes_.data()); }
    qsizetype size() const { return qsizetype(bytes_.size() / 2); }
    void resize(qsizetype units) { bytes_.resize(std::size_t(units) * 2); }
    void append(char16_t unit) { bytes_.append(&unit, 2); }
    void clear() { bytes_.clear(); }

private:
    SecretBytes bytes_;
};

// Strict UTF-8 (no overlong forms, no surrogates) into line; false when the
// bytes are not UTF-8.
bool decodeUtf8(const std::uint8_t* bytes, std::size_t size, SecretText& line);

// The most characters a line of a list may hold: far beyond any password,
// and a bound on the memory a line takes (a file with no line break, or
// /dev/zero, is refused rather than read into memory whole).
constexpr qsizetype kMaxListLine = qsizetype(1) << 20;
// What encrypt makes of such a line: Base64 of its UTF-16 bytes, four for a
// character outside the BMP.
constexpr qsizetype kMaxEncryptedLine = (4 * kMaxListLine + 2) / 3 * 4;
// check's estimate reads the first 256 characters; a line far longer is no
// password.
constexpr qsizetype kMaxCheckedLine = 4096;

// The lines of an input, pulled one at a time from ListFileDecoder: split at
// CR LF, lone CR and lone LF after its byte-order mark. Without a mark the
// text is UTF-8 when its bytes are, else Windows-1252; decided at the first
// line holding a byte above 127 unless given.
class LineReader {
public:
    explicit LineReader(Input& input, std::optional<TextEncoding> unmarked = {}, qsizetype maxLine = kMaxListLine);

    // False at the end. Throws EngineError for text that is not in the
    // encoding the reader settled on, and for a line of more than maxLine
    // characters (read no further than that), once the lines before it were
    // given.
    bool next(SecretText& line);
    TextEncoding encoding() const { return encoding_; }
    bool hasMark() const { return hasMark_; }
    // After next() gave false: whether the last line ended with a break.
    bool endedWithBreak() const { return decoder_.endedWithBreak(); }
    // The encoding of an input without a mark: Utf8 if it holds a non-ASCII
    // character and is valid UTF-8 throughout, else Ansi. Reads to the end.
    static TextEncoding scanUnmarked(Input& input);

private:
    void feed();
    void part(QStringView text, bool lineEnds);
    void notUtf8();
    void checkOpenLength();
    qsizetype pendingUnits() const { return qsizetype(pending_.size() / 2); }
    char16_t* pendingData() { return reinterpret_cast<char16_t*>(pending_.data()); }

    Input& input_;
    SecretBytes chunk_;
    ListFileDecoder decoder_;
    // Lines decoded but not yet given, then the one still open.
    SecretBytes pending_;
    std::deque<qsizetype> lengths_; // of the complete ones
    qsizetype taken_ = 0;           // units of pending_ already given
    qsizetype open_ = 0;            // where the open line starts
    bool ended_ = false;
    bool hasMark_ = false;
    bool settled_ = false; // without a mark: whether the encoding is decided
    TextEncoding encoding_ = TextEncoding::Ansi;
    qint64 lineNumber_ = 0; // lines given
    qint64 badLine_ = 0;    // the line found not to be UTF-8, when one was
    qsizetype maxLine_;
    qint64 longLine_ = 0; // the line found longer than maxLine_, when one was
};

} // namespace qv::cli
