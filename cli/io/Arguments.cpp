/*
 * Converts an argument's bytes to a QString and back to a path, valid stretches as UTF-8 and stray
 * bytes one at a time.
 */
#include "cli/io/Arguments.h"

#include "engine/storage/ListFile.h"

#include <string>

namespace qv::cli {
namespace {

bool isEscapedByte(char16_t unit) { return unit >= 0xDC80 && unit <= 0xDCFF; }

} // namespace

QString decodeArgument(const char* argument)
{
    QByteArrayView bytes(argument);
    QString word;
    while (!bytes.isEmpty()) {
        // If bytes remain after the valid prefix, the first of them is escaped alone and the scan
        // resumes behind it.
        const qsizetype complete = scanUtf8(bytes).complete;
        word += QString::fromUtf8(bytes.first(complete));
        bytes = bytes.sliced(complete);
        if (!bytes.isEmpty()) {
            // Byte 0xFF becomes U+DCFF, which argumentPath turns back by keeping the low eight
            // bits.
            word += QChar(char16_t(0xDC00 | static_cast<unsigned char>(bytes.front())));
            bytes = bytes.sliced(1);
        }
    }
    return word;
}

std::filesystem::path argumentPath(const QString& argument)
{
    std::string bytes;
    const char16_t* units = reinterpret_cast<const char16_t*>(argument.utf16());
    qsizetype text = 0; // where the text not yet converted starts
    for (qsizetype k = 0; k < argument.size(); ++k) {
        // A whole pair is a character, even when its second half looks escaped.
        if (QChar::isHighSurrogate(units[k]) && k + 1 < argument.size() && QChar::isLowSurrogate(units[k + 1])) {
            // Steps over the low half: U+1F480 is D83D DC80, and its DC80 would otherwise become
            // the byte 0x80.
            ++k;
        } else if (isEscapedByte(units[k])) {
            // The text before the escaped byte goes first, to keep the order.
            bytes += QStringView(argument).sliced(text, k - text).toUtf8().toStdString();
            bytes += char(units[k] & 0xFF);
            text = k + 1;
        }
    }
    bytes += QStringView(argument).sliced(text).toUtf8().toStdString();
    return std::filesystem::path(std::move(bytes));
}

// toUtf8 cannot encode a lone surrogate and substitutes something else, so an escaped byte makes
// the two differ.
bool hasRawBytes(const QString& argument) { return argumentPath(argument).native() != argument.toUtf8().toStdString(); }

} // namespace qv::cli
