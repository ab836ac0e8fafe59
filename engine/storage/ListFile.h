#pragma once

// The saved-list file: an optional byte-order mark, then the text in the
// encoding the mark names (TextCodec.h). ListFileDecoder is the one reader
// of its bytes as lines: the window's loader, a sealed list's reader and the
// CLI's LineReader all go through it; decodeListFile reads a whole file at
// once, as the decoder would.

#include "crypto/secret.h"
#include "engine/storage/LineSplitter.h"
#include "engine/storage/SaveEncoding.h"
#include "engine/storage/TextCodec.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <functional>
#include <optional>

namespace qv {

struct DecodedText {
    QString text;          // line breaks as in the file
    TextEncoding encoding; // by the mark, else Utf8Unmarked or Ansi by the bytes
};

// Mark tested in the order EF BB BF, FF FE, FE FF. Invalid UTF-8 after a
// UTF-8 mark gives the empty text; an odd last byte of UTF-16 is dropped.
DecodedText decodeListFile(QByteArrayView bytes);

// The byte-order mark Save writes for encoding (empty for the unmarked ones).
QByteArrayView listFileMark(TextEncoding encoding);
// The encoding a file's first bytes name (Ansi when none), and its mark's length.
TextEncoding detectListFileMark(QByteArrayView bytes, qsizetype* markLength = nullptr);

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
    // Called where bytes read as UTF-8 turn out not to be, after a UTF-8 mark
    // or without a mark, once every part before that point went out; form()
    // still tells how they were read. Then a marked text is empty
    // (form().broken) and an unmarked one goes on as Windows-1252. It may
    // throw, which ends the reading.
    using NotUtf8 = std::function<void()>;
    explicit ListFileDecoder(LineSink sink, std::optional<ListFileForm> form = std::nullopt, NotUtf8 notUtf8 = {});
    ListFileDecoder(const ListFileDecoder&) = delete;
    ListFileDecoder& operator=(const ListFileDecoder&) = delete;

    void write(QByteArrayView bytes);
    // The last line, when the text does not end with a break.
    void finish();
    // Whether the mark, or that there is none, is known (three bytes or the end).
    bool markKnown() const { return started_; }
    // What the bytes so far show; after finish(), the file's.
    ListFileForm form() const;
    bool exact() const { return exact_; }
    // After finish(): whether the text ended with a line break.
    bool endedWithBreak() const { return !broken_ && lines_.endsWithBreak(); }

private:
    enum class Unmarked { Guess, Utf8, CodePage };
    void start();
    void decode(QByteArrayView data);
    qsizetype asUtf8(QByteArrayView data);
    void notUtf8();
    void asCodePage(QByteArrayView data);
    void units(const char16_t* in, qsizetype length);
    void part(QStringView text, bool lineEnds);

    LineSink sink_;
    NotUtf8 notUtf8_;
    std::optional<ListFileForm> told_;
    SecretBytes head_; // the first bytes, until the mark shows
    SecretBytes raw_;  // carried bytes, then a piece
    SecretBytes wide_;
    TextEncoding marked_ = TextEncoding::Ansi;
    Unmarked unmarked_ = Unmarked::Guess;
    qsizetype carried_ = 0;
    bool started_ = false;
    bool broken_ = false;
    bool nonAscii_ = false; // UTF-8 beyond ASCII went out
    bool anyOutput_ = false;
    bool lineOpen_ = false;
    bool exact_ = true;
    LineSplitter lines_;
};

} // namespace qv
