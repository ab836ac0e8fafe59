#pragma once

// The saved-list file: an optional byte-order mark, then the text. This is
// the one codec of the format; the list's loader and saver stream through the
// same primitives that decodeListFile and encodeListFile use whole.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include "crypto/secret.h"

#include <cstddef>
#include <functional>
#include <optional>

namespace qv {

// Ansi is the 8-bit code page, Windows-1252 here. Utf8Unmarked is a file
// without a mark whose bytes are valid UTF-8 holding a non-ASCII character:
// read as UTF-8 and saved back the same way, without a mark.
enum class TextEncoding { None, Ansi, Utf8, Utf16LE, Utf16BE, Utf8Unmarked };
enum class LineBreak { CrLf, Lf };

struct DecodedText {
    QString text;          // line breaks as in the file
    TextEncoding encoding; // by the mark, else Utf8Unmarked or Ansi by the bytes
};

// Mark tested in the order EF BB BF, FF FE, FE FF. Invalid UTF-8 after a
// UTF-8 mark gives the empty text; an odd last byte of UTF-16 is dropped.
DecodedText decodeListFile(QByteArrayView bytes);
// The mark of encoding (none for Ansi/None/Utf8Unmarked) followed by the text
// in exactly that encoding, whatever it loses: characters Windows-1252 lacks
// and a lone surrogate in UTF-8 become "?". SaveEncodingChooser picks an
// encoding that loses nothing; this is the raw converter.
QByteArray encodeListFile(QStringView text, TextEncoding encoding);

// The byte-order mark Save writes for encoding (empty for the unmarked ones).
QByteArrayView listFileMark(TextEncoding encoding);
// The encoding a file's first bytes name (Ansi when none), and its mark's length.
TextEncoding detectListFileMark(QByteArrayView bytes, qsizetype* markLength = nullptr);

// The most bytes one code unit takes in encoding.
constexpr qsizetype maxBytesPerUnit(TextEncoding encoding)
{
    return encoding == TextEncoding::Utf8 || encoding == TextEncoding::Utf8Unmarked ? 3
           : encoding == TextEncoding::Utf16LE || encoding == TextEncoding::Utf16BE ? 2
                                                                                    : 1;
}
// Writes text in encoding to out, which has room for maxBytesPerUnit bytes per
// unit; returns the bytes written. Converts in place, no temporary copies.
qsizetype encodeInto(QStringView text, TextEncoding encoding, char* out);
// Appends text in encoding, without a mark, to out.
void appendEncoded(QStringView text, TextEncoding encoding, QByteArray& out);

// Windows-1252, one code unit per byte; the five bytes it leaves undefined
// stand for the C1 controls of the same value, both ways.
void decodeCodePageInto(QByteArrayView bytes, char16_t* out);
QString decodeCodePage(QByteArrayView bytes);
// Whether every unit of text has a Windows-1252 byte.
bool codePageHolds(QStringView text);
// Whether text has no lone surrogate, so UTF-8 holds it exactly.
bool isValidUtf16(QStringView text);

// UTF-8 checked strictly (no overlong forms, no surrogates, nothing past
// U+10FFFF). complete is the length of the prefix made of whole valid
// sequences; the rest is either the start of a sequence cut off by the end of
// bytes (invalid false) or cannot be UTF-8 (invalid true).
struct Utf8Scan {
    qsizetype complete = 0;
    bool invalid = false;
    bool nonAscii = false; // within the complete prefix
};
Utf8Scan scanUtf8(QByteArrayView bytes);
// Decodes bytes that scanUtf8 found complete; returns the units written
// (at most one per byte).
qsizetype decodeUtf8Into(QByteArrayView bytes, char16_t* out);

// The encoding a saved list is written in so that it reads back as exactly
// its text: the remembered one when it does, else UTF-8 with its mark when
// the text is valid UTF-16, else UTF-16 little-endian with its mark. Lines are
// given one at a time (breaks are CR LF between them); an unmarked 8-bit file
// that would read back as UTF-8 or as a marked file does not hold its text.
class SaveEncodingChooser {
public:
    explicit SaveEncodingChooser(TextEncoding remembered);
    void addLine(QStringView line)
    {
        addPart(line);
        endLine();
    }
    // A line given in parts; a surrogate pair is never split between two.
    void addPart(QStringView part);
    void endLine();
    TextEncoding result() const;
    // Whether no line so far holds a lone surrogate (UTF-8 holds the text).
    bool validUtf16() const { return validUtf16_; }

private:
    TextEncoding remembered_;
    bool first_ = true;
    bool fitsRemembered_ = true;
    bool validUtf16_ = true;
    bool codePageLooksUtf8_ = true; // every 8-bit line so far is valid UTF-8
    bool codePageNonAscii_ = false;
    // The line so far: its first units, and what its parts showed.
    char16_t head_[3] = {};
    qsizetype headSize_ = 0;
    bool lineAscii_ = true;
    bool lineValid_ = true;
    bool lineHolds_ = true;     // the code page holds every unit
    bool lineLooksUtf8_ = true; // its code-page bytes so far are UTF-8...
    char carry_[3] = {};        // ...but for these, the start of a sequence
    qsizetype carried_ = 0;
};

// The encoding for any text made of the characters (code points) of set,
// decided before the first line is known: the 8-bit code page when set fits
// it and no string of its characters can read back as UTF-8 or begin with a
// mark, else as SaveEncodingChooser would choose for set itself.
TextEncoding saveEncodingForCharacters(QStringView set);

// How a whole list file reads, known once all of it was seen: its encoding as
// decodeListFile gives it, and for a UTF-8 mark whether the bytes after it are
// not UTF-8 (the empty text).
struct ListFileForm {
    TextEncoding encoding = TextEncoding::Ansi;
    bool broken = false;
    bool operator==(const ListFileForm&) const = default;
};

// Decodes a list file fed in any pieces into its lines, as decodeListFile and
// PasswordList::setText read it whole: every CR LF, lone CR and lone LF ends
// a line, and a mark, a character or a CR LF may be cut anywhere. A line goes
// out in parts, the last one marked, so memory stays flat however long a
// line is; a surrogate pair is never split between parts. Told the form
// (from an earlier reading), it decodes exactly. Else an unmarked file is
// read as UTF-8 for as long as its bytes are, and a UTF-8 one as if valid,
// lines going out before the end shows; exact() then tells whether they were
// the file's.
class ListFileDecoder {
public:
    using LineSink = std::function<void(QStringView part, bool lineEnds)>;
    explicit ListFileDecoder(LineSink sink, std::optional<ListFileForm> form = std::nullopt);
    ListFileDecoder(const ListFileDecoder&) = delete;
    ListFileDecoder& operator=(const ListFileDecoder&) = delete;

    void write(QByteArrayView bytes);
    // The last line, when the text does not end with a break.
    void finish();
    // What the bytes so far show; after finish(), the file's.
    ListFileForm form() const;
    bool exact() const { return exact_; }
    // After finish(): whether the text ended with a line break.
    bool endedWithBreak() const { return endsWithBreak_; }

private:
    enum class Unmarked { Guess, Utf8, CodePage };
    void start();
    void decode(QByteArrayView data);
    void asCodePage(QByteArrayView data);
    void units(const char16_t* in, qsizetype length);
    void part(QStringView text, bool lineEnds);

    LineSink sink_;
    std::optional<ListFileForm> told_;
    SecretBytes head_; // the first bytes, until the mark shows
    SecretBytes raw_;  // carried bytes, then a piece
    SecretBytes wide_;
    TextEncoding marked_ = TextEncoding::Ansi;
    Unmarked unmarked_ = Unmarked::Guess;
    qsizetype carried_ = 0;
    bool started_ = false;
    bool broken_ = false;
    bool nonAscii_ = false; // UTF-8 beyond ASCII decoded
    bool anyOutput_ = false;
    bool lineOpen_ = false;
    bool exact_ = true;
    bool pendingCR_ = false;
    bool endsWithBreak_ = false;
};

// Reads the whole file. Throws EngineError "Cannot open file "%s". %s".
QByteArray readWholeFile(const QString& path);

} // namespace qv
