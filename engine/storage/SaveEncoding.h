#pragma once

// Which encoding a list is saved in, so that the file reads back as exactly
// its text.

#include "engine/storage/TextCodec.h"

#include <QStringView>

namespace qv {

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

} // namespace qv
