#pragma once

// The password list: lines separated by CR LF, a final CR LF not beginning a
// further line. A line may hold any code units, CR, LF and U+0000 included
// (a wrong-passphrase decrypt makes such lines); they stay one line.
// Storage is PasswordList.cpp; reading and writing list files is
// PasswordListFile.cpp; Encrypt and Decrypt are ListProtection.h.
// A failed allocation throws EngineError "Not enough memory".

#include "engine/storage/TextCodec.h"
#include "engine/storage/VirtualBuffer.h"

#include <QString>
#include <QStringView>

#include <cstddef>
#include <cstdint>
#include <functional>

namespace qv {

class FileReader;

enum class ListAction { None, Encrypt, Decrypt };

class PasswordList {
public:
    // Fixed capacity of the whole text in code units: a full list cannot
    // exhaust a 4 GB machine. Growing past it throws EngineError
    // "Text exceeds memo capacity" before anything is allocated. Memory and
    // address space are taken in proportion to the text, not to Capacity.
    static constexpr qsizetype Capacity = qsizetype(1) << 27;

    PasswordList();
    ~PasswordList();
    PasswordList(const PasswordList& other);
    PasswordList& operator=(const PasswordList& other);
    PasswordList(PasswordList&& other) noexcept;
    PasswordList& operator=(PasswordList&& other) noexcept;

    qsizetype lineCount() const;
    // Valid until the list next changes. Throws "Line index out of range".
    QStringView line(qsizetype i) const;
    void replaceLine(qsizetype i, QStringView text);
    // Replaces every line, in order from the first, by what transform makes
    // of it (the view it returns is copied before the next call). All or
    // nothing: when transform throws, memory runs out or the result would
    // outgrow Capacity, the list is left as it was.
    using LineTransform = std::function<QStringView(QStringView)>;
    void transformLines(const LineTransform& transform);
    // Appends text as the new last line followed by CR LF (a break is put
    // first when the text did not end with one).
    void addLine(QStringView text);
    // Throws "Text exceeds memo capacity" unless extraUnits more code units fit.
    void checkCapacity(qsizetype extraUnits) const;

    // The text with its breaks as CR LF, or as LF (the clipboard's on Linux).
    QString text(LineBreak lineBreak = LineBreak::CrLf) const;
    qsizetype textLength() const; // O(1)
    bool isEmpty() const { return textLength() == 0; }
    bool endsWithLineBreak() const;
    // Sets the whole text, every CR LF, lone CR and lone LF made one CR LF.
    // Returns whether the text changed; an equal text leaves the list alone,
    // lines holding breaks of their own included.
    bool setText(QStringView text);
    void clear();

    // Which of Encrypt and Decrypt the list offers: None when the text holds
    // nothing above U+0020, else Decrypt when line 0 has more than 10
    // characters and encrypt could have made it (couldBeEncryptedLine in
    // LineCipher.h), else Encrypt. Line 0 is looked at once after it changes.
    ListAction availability() const;

    // The encoding remembered from the last file opened (None before any Open).
    TextEncoding encoding() const { return encoding_; }
    void setEncoding(TextEncoding encoding) { encoding_ = encoding; }

    // Writes the saved-list file in encoding() (the 8-bit code page when None),
    // with its mark, through SafeFileWriter. When that encoding would not read
    // back as exactly this text, writes UTF-8 with its mark instead, or UTF-16
    // little-endian with its mark for a text with lone surrogates: no
    // character is ever lost. encoding() stays as it was.
    // Throws EngineError "Cannot create file "%s". %s".
    void SaveToFile(const QString& path) const;
    // Reads a saved-list file (FileReader): sets encoding() from its mark, or
    // for a file without one from its bytes (Utf8Unmarked when they are valid
    // UTF-8 holding a non-ASCII character, else Ansi), then the text.
    // Returns whether the text changed. Throws "Cannot open file "%s". %s"
    // (nothing changed) or "Text exceeds memo capacity" (encoding already set).
    bool LoadFromFile(const QString& path);
    // The same from a file already opened (and maybe looked at: FileReader::unread).
    // A file without a UTF-16 mark that holds a NUL byte is no text list (a
    // program, a picture): "The file is not a text list", nothing changed.
    bool LoadFromFile(FileReader& reader);
    // Takes other's text, when it differs from this one's, and its encoding,
    // as LoadFromFile would have: a file loaded into a list of its own (on
    // another thread, say) becomes this list's. Returns whether the text changed.
    bool takeLoaded(PasswordList& other);

    // Bytes of memory committed to the text and the line table. Here though
    // only the memory benchmark asks: no one else sees the list's buffers.
    std::size_t memoryBytes() const;

private:
    // Lines are kept without their breaks; a line replaced by a longer text
    // moves to the end of the buffer and leaves garbage behind, which a
    // compaction clears once it outweighs the live text.
    struct Slot {
        std::uint32_t start;
        std::uint32_t length;
    };

    QStringView lineAt(qsizetype i) const
    {
        const Slot slot = lineSlots()[i];
        return QStringView(units() + slot.start, qsizetype(slot.length));
    }
    const char16_t* units() const { return reinterpret_cast<const char16_t*>(text_.data()); }
    char16_t* units() { return reinterpret_cast<char16_t*>(text_.data()); }
    Slot* lineSlots() const { return reinterpret_cast<Slot*>(slots_.data()); }
    static qsizetype textLengthOf(qsizetype lines, qsizetype live, bool endsWithBreak);
    void ensureText(std::size_t units);
    void ensureSlots(std::size_t count);
    void appendLine(QStringView text);
    void appendUnits(const char16_t* text, std::size_t length);
    void compact();
    void swapStorage(PasswordList& other) noexcept;

    // The parser of setText, fed a chunk at a time: every CR LF, lone CR
    // and lone LF ends a line, a CR at the end of a chunk waiting for the
    // next. Throws the capacity error as soon as the text so far outgrows it.
    // LoadFromFile's: a line from ListFileDecoder, in parts. The same error.
    void parsePart(QStringView part, bool lineEnds);
    void finishParse();
    // A file without a mark read as UTF-8 turned out not to be: the lines so
    // far become the Windows-1252 reading of the same bytes. Exact, because
    // line breaks are ASCII and never part of a UTF-8 sequence.
    void recodeParsedAsCodePage();
    // Takes parsed's storage when its text differs; returns whether it did.
    bool adoptIfDifferent(PasswordList& parsed);

    TextEncoding encoding_ = TextEncoding::None;
    VirtualBuffer text_;
    VirtualBuffer slots_;
    std::size_t used_ = 0;    // code units in text_, garbage included
    std::size_t garbage_ = 0; // code units no line refers to
    qsizetype lines_ = 0;
    qsizetype live_ = 0;    // code units of all lines, breaks excluded
    qsizetype visible_ = 0; // code units above U+0020
    bool endsWithBreak_ = false;
    std::uint32_t openLine_ = 0; // where the line being parsed starts
    // What line 0 looked like at the last availability(); Unknown once it changes.
    enum class FirstLine : std::uint8_t { Unknown, Plain, Encrypted };
    mutable FirstLine firstLine_ = FirstLine::Unknown;
};

} // namespace qv
