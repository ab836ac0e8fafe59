#include "engine/generation/GuessEstimate.h"

#include "crypto/secret.h"

#include <QStringList>

#include <cmath>
#include <zxcvbn.h>

namespace qv {
namespace {

QString countOf(int n, const char* one, const char* many)
{
    return n == 1 ? QString::fromLatin1(one) : QStringLiteral("%1 %2").arg(n).arg(QString::fromLatin1(many));
}

// What one match of the library is, in words, and whether it is a pattern
// at all: brute-force runs, and a lone character the library took for a
// look-alike, are named by what they hold, since "a word with a digit" says
// more than "a word with random characters".
struct Part {
    QString words;
    bool pattern = false;
};

Part describe(const ZxcMatch_t& match, QStringView password)
{
    const QString repeated = (int(match.Type) & MULTIPLE_MATCH) ? QStringLiteral("repeated ") : QString();
    const auto pattern = [&](const char* what) {
        return Part{QStringLiteral("a ") + repeated + QString::fromLatin1(what), true};
    };
    switch (int(match.Type) & ~int(MULTIPLE_MATCH)) {
    case DICTIONARY_MATCH:
        if (match.Length > 1)
            return pattern("dictionary word");
        break;
    case DICT_LEET_MATCH:
        if (match.Length > 1)
            return pattern("dictionary word with look-alike substitutions");
        break;
    case USER_MATCH:
    case USER_LEET_MATCH: return pattern("common word");
    case REPEATS_MATCH: return pattern("repeat");
    case SEQUENCE_MATCH: return pattern("sequence");
    case SPATIAL_MATCH: return pattern("keyboard pattern");
    case DATE_MATCH: return pattern("date");
    case YEAR_MATCH: return pattern("year");
    case LONG_PWD_MATCH: return {};
    default: break;
    }
    // The library's positions count bytes of UTF-8; a run is named by its
    // characters only when the password is ASCII and they can be read off.
    bool digits = true;
    for (QChar c : password)
        digits = digits && c.unicode() < 128;
    for (int k = match.Begin; digits && k < match.Begin + match.Length && k < password.size(); ++k)
        digits = password[k].isDigit();
    return {digits ? countOf(match.Length, "a digit", "digits")
                   : countOf(match.Length, "a random character", "random characters"),
            false};
}

} // namespace

GuessEstimate estimateGuesses(QStringView password)
{
    const QStringView estimated = password.first(std::min(password.size(), kMaxEstimated));
    // The library wants NUL-terminated UTF-8; the copy is wiped.
    const QByteArray utf8 = estimated.toUtf8();
    SecretBytes text;
    text.append(utf8.constData(), std::size_t(utf8.size()));
    wipe(const_cast<char*>(utf8.constData()), std::size_t(utf8.size()));
    text.append("", 1);

    ZxcMatch_t* info = nullptr;
    GuessEstimate estimate;
    estimate.bits = ZxcvbnMatch(reinterpret_cast<const char*>(text.data()), nullptr, &info);
    estimate.log10 = estimate.bits * std::log10(2.0);
    QStringList parts;
    bool anyPattern = false;
    for (const ZxcMatch_t* m = info; m; m = m->Next) {
        const Part part = describe(*m, estimated);
        anyPattern = anyPattern || part.pattern;
        if (!part.words.isEmpty() && !parts.contains(part.words))
            parts.append(part.words);
    }
    ZxcvbnFreeInfo(info);
    if (anyPattern)
        estimate.pattern = parts.size() == 1
                               ? parts.first()
                               : parts.first() + QStringLiteral(" with ") + parts.mid(1).join(QStringLiteral(" and "));
    return estimate;
}

} // namespace qv
