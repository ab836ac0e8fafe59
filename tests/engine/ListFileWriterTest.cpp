/*
 * Checks that the list writer's output does not depend on how its input is cut up. One helper runs
 * a feed against a fresh writer and collects what its sink receives. The tests then compare those
 * bytes with a whole-text encoding, or with a second run that hands over the same lines in parts.
 */
#include "engine/storage/ListFile.h"
#include "engine/storage/ListFileWriter.h"
#include "tests/support/ListFiles.h"

#include <gtest/gtest.h>

#include <QString>

#include <vector>

using namespace qv;
using namespace qv::test;

namespace {

const TextEncoding kEncodings[] = {TextEncoding::Ansi, TextEncoding::Utf8, TextEncoding::Utf8Unmarked,
                                   TextEncoding::Utf16LE, TextEncoding::Utf16BE};

// Every byte the writer hands its sink.
struct Written {
    QByteArray bytes;
};

// The sink appends, so the pieces join in order of arrival and only the total is compared. The
// feed supplies lines or parts and must not finish the writer, since that happens here.
template <typename Feed>
Written write(ListFormat format, FinalBreak finalBreak, Feed&& feed)
{
    // Declared before the writer, whose sink refers to it, so that it outlives the writer.
    Written out;
    ListFileWriter writer(format, [&](QByteArrayView piece) { out.bytes += piece; });
    feed(writer);
    writer.finish(finalBreak);
    return out;
}

// One character above U+FFFF, so the string is two units long: a high surrogate, then a low one.
QString pair() { return QString::fromUcs4(U"\U0001F600", 1); }

} // namespace

// A line longer than the writer's pieces, with a pair where a piece ends,
// comes back whole in every encoding: no pair is cut into two halves that
// each encode as "?".
TEST(ListFileWriter, PairAtAPieceBoundaryStaysWhole)
{
    // The pair takes units 65535 and 65536, so a cut after 65536 units would fall between its
    // halves.
    const QString line = QString(65535, u'a') + pair() + QString(40000, u'b');
    for (const TextEncoding encoding : kEncodings) {
        if (encoding == TextEncoding::Ansi)
            continue; // the code page holds no pair
        SCOPED_TRACE(int(encoding));
        // With no final break the output can be compared with the encoding of the bare line.
        const Written whole =
            write({encoding, LineBreak::CrLf}, FinalBreak::No, [&](ListFileWriter& w) { w.line(line); });
        EXPECT_EQ(whole.bytes, encodeListFile(line, encoding));
        EXPECT_EQ(decodeListFile(whole.bytes).text, line);
        const Written parts =
            write({encoding, LineBreak::CrLf}, FinalBreak::No, [&](ListFileWriter& w) { w.part(line, true); });
        EXPECT_EQ(parts.bytes, whole.bytes);
    }
}

// Fed the same lines whole or in two parts cut anywhere (a pair kept whole),
// the writer gives the same bytes, in every encoding and with either break.
TEST(ListFileWriter, PartsWriteAsWholeLinesAtEverySplit)
{
    const std::vector<QString> texts[] = {
        {u"abc"_qs, u""_qs, u"d\u00e9f"_qs},
        {u"x"_qs + pair() + u"y"_qs + pair(), u"\u20ac"_qs},
        {u""_qs},
        {u"\u00ef\u00bb\u00bf"_qs, u"tab\there"_qs},
    };
    for (const TextEncoding encoding : kEncodings) {
        for (const LineBreak lineBreak : {LineBreak::CrLf, LineBreak::Lf}) {
            for (const FinalBreak finalBreak : {FinalBreak::No, FinalBreak::Yes}) {
                for (const std::vector<QString>& lines : texts) {
                    const ListFormat format{encoding, lineBreak};
                    const Written whole = write(format, finalBreak, [&](ListFileWriter& w) {
                        for (const QString& line : lines)
                            w.line(line);
                    });
                    // One line is split while the others go in whole, so part and line calls also
                    // mix within one writer.
                    for (std::size_t which = 0; which < lines.size(); ++which) {
                        const QString& cutLine = lines[which];
                        // Both ends count as cuts: at 0 the first part is empty, at the full size
                        // the last one is. An empty line is thus fed as two empty parts.
                        for (qsizetype at = 0; at <= cutLine.size(); ++at) {
                            // Skips cuts inside a pair. The line x, pair, y, pair has six units,
                            // and cuts 2 and 5 are left out.
                            if (at > 0 && at < cutLine.size() && cutLine[at - 1].isHighSurrogate())
                                continue;
                            SCOPED_TRACE(testing::Message() << int(encoding) << " " << int(lineBreak) << " "
                                                            << int(finalBreak) << " line " << which << " at " << at);
                            const Written split = write(format, finalBreak, [&](ListFileWriter& w) {
                                for (std::size_t k = 0; k < lines.size(); ++k) {
                                    if (k != which) {
                                        w.line(lines[k]);
                                        continue;
                                    }
                                    w.part(QStringView(cutLine).first(at), false);
                                    w.part(QStringView(cutLine).sliced(at), true);
                                }
                            });
                            EXPECT_EQ(split.bytes, whole.bytes);
                        }
                    }
                }
            }
        }
    }
}
