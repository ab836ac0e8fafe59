#include "engine/storage/DecryptedText.h"

#include <QChar>

namespace qv {
namespace {

// The CJK families a script may be written in; Han takes part in all three.
enum CjkFamily : unsigned { kJapanese = 1, kKorean = 2, kChinese = 4, kAnyCjk = 7 };

unsigned cjkFamilies(QChar::Script script)
{
    switch (script) {
    case QChar::Script_Han: return kAnyCjk;
    case QChar::Script_Hiragana:
    case QChar::Script_Katakana: return kJapanese;
    case QChar::Script_Hangul: return kKorean;
    case QChar::Script_Bopomofo: return kChinese;
    default: return 0;
    }
}

bool goesWithAnyScript(QChar::Script script)
{
    return script == QChar::Script_Common || script == QChar::Script_Inherited || script == QChar::Script_Latin ||
           script == QChar::Script_Unknown;
}

// Planes 1 to 3 get new emoji and Han every year; the Basic Multilingual
// Plane gets few new characters, and planes 4 to 13 none.
bool mayBeNewerThanQt(char32_t c) { return c >= 0x10000 && c < 0x40000 && !QChar::isNonCharacter(c); }

bool neverText(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Other_Control: return c != U'\t';
    case QChar::Other_PrivateUse:
    case QChar::Other_Surrogate: return true;
    case QChar::Other_NotAssigned: // noncharacters included
        return !mayBeNewerThanQt(c);
    default: return false;
    }
}

// The scripts a line has shown so far: the CJK families they all fit, or
// the one other script.
class ScriptFamily {
public:
    bool admits(QChar::Script script)
    {
        if (goesWithAnyScript(script))
            return true;
        if (const unsigned families = cjkFamilies(script)) {
            cjk_ &= families;
            return cjk_ != 0 && other_ == QChar::Script_Unknown;
        }
        if (other_ == QChar::Script_Unknown)
            other_ = script;
        return other_ == script && (cjk_ & kNoCjkYet) != 0;
    }

private:
    static constexpr unsigned kNoCjkYet = 8;
    unsigned cjk_ = kNoCjkYet | kAnyCjk;
    QChar::Script other_ = QChar::Script_Unknown;
};

} // namespace

bool decryptedToText(QStringView line)
{
    ScriptFamily family;
    const qsizetype size = line.size();
    for (qsizetype k = 0; k < size; ++k) {
        const char16_t u = line[k].unicode();
        // Printable ASCII first: most lists hold little else.
        if ((u >= 0x20 && u < 0x7F) || u == u'\t')
            continue;
        char32_t c = u;
        if (QChar::isHighSurrogate(u) && k + 1 < size && QChar::isLowSurrogate(line[k + 1].unicode()))
            c = QChar::surrogateToUcs4(u, line[++k].unicode());
        if (neverText(c))
            return false;
        if (!family.admits(QChar::script(c)))
            return false;
    }
    return true;
}

} // namespace qv
