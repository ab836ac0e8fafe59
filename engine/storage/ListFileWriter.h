#pragma once

// The one writer of list text as bytes: the window's Save, a sealed list's
// inner text and every list the CLI writes go through it. It writes the mark
// of its encoding (none for Ansi and Utf8Unmarked), then the lines with a
// break between them, in pieces of about 64 KiB handed to a sink, through
// buffers that are wiped. Which encoding holds a text exactly is decided
// before, by SaveEncodingChooser or saveEncodingForCharacters.

#include "crypto/secret.h"
#include "engine/storage/SaveEncoding.h"
#include "engine/storage/TextCodec.h"

#include <QByteArrayView>
#include <QStringView>

#include <functional>

namespace qv {

enum class FinalBreak { No, Yes };

struct ListFormat {
    TextEncoding encoding;
    LineBreak lineBreak;
};

class ListFileWriter {
public:
    using Sink = std::function<void(QByteArrayView)>;
    ListFileWriter(ListFormat format, Sink sink);
    ListFileWriter(const ListFileWriter&) = delete;
    ListFileWriter& operator=(const ListFileWriter&) = delete;

    // A line, after a break unless it is the first.
    void line(QStringView text);
    // A line given in parts, the last one marked; a surrogate pair is never
    // split between two.
    void part(QStringView text, bool lineEnds);
    // The closing break when asked for, then the rest handed to the sink.
    void finish(FinalBreak finalBreak);

private:
    void put(QStringView text);
    void flush();

    ListFormat format_;
    Sink sink_;
    SecretBytes buffer_;
    qsizetype used_ = 0;
    bool first_ = true;
    bool open_ = false; // a line given in parts is not complete yet
};

} // namespace qv
