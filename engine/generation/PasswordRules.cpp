/*
 * Reads rules text in one left-to-right pass and turns the character classes it names into 128-bit
 * sets. parsePasswordRules() runs Parser::parse(), which calls property() per property; that one
 * reads its value with number() or classList(), and classList() hands bracketed sets to
 * customClass(). They share the position pos_, and property() returns with it on a ';' or at the
 * end. A syntax error leaves through fail() as a RulesError, so the caller gets no half-read
 * rules. The free functions below the parser convert between classes, sets and strings.
 */
#include "engine/generation/PasswordRules.h"

#include <algorithm>
#include <climits>

namespace qv {
namespace {

constexpr int kNumberCeiling = 1000000; // larger numbers mean "no limit" in practice

AsciiSet range(char first, char last)
{
    AsciiSet set;
    for (int c = first; c <= last; ++c)
        set.set(std::size_t(c));
    return set;
}

bool isSpace(QChar c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f'; }

// Without digits, "minlength8" reads as the name "minlength" and then fails on the '8' for want of
// a ':'.
bool isIdentifierCharacter(QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'-'; }

// Holds a view, so the text must outlive the parser. pos_ is not reset, so one parser serves one
// parse().
class Parser {
public:
    explicit Parser(QStringView text) : text_(text) {}

    PasswordRules parse()
    {
        PasswordRules rules;
        skipSpace();
        while (!atEnd()) {
            if (text_[pos_] == u';') { // empty properties, e.g. a trailing ';'
                ++pos_;
                skipSpace();
                continue;
            }
            property(rules);
            skipSpace();
            if (atEnd())
                break;
            if (text_[pos_] != u';')
                fail(QStringLiteral("expected ';' before the next property"));
            ++pos_;
            skipSpace();
        }
        return rules;
    }

private:
    bool atEnd() const { return pos_ >= text_.size(); }
    bool atValueEnd() const { return atEnd() || text_[pos_] == u';'; }
    void skipSpace()
    {
        while (!atEnd() && isSpace(text_[pos_]))
            ++pos_;
    }

    // at counts from 0 and defaults to the current position; the message counts from 1: "minlength
    // 8" fails at character 11, the '8'.
    [[noreturn]] void fail(const QString& what, qsizetype at = -1) const
    {
        if (at < 0)
            at = pos_;
        const QString found = at < text_.size() ? QStringLiteral("'%1'").arg(text_[at]) : QStringLiteral("the end");
        // found and what go in through one arg() call, so a '%' taken from the rules text is not
        // read as a place marker.
        throw RulesError(RulesError::Kind::Syntax,
                         QStringLiteral("rules: at character %1 (%2): %3").arg(at + 1).arg(found, what));
    }

    QString identifier()
    {
        const qsizetype start = pos_;
        while (!atEnd() && isIdentifierCharacter(text_[pos_]))
            ++pos_;
        return text_.sliced(start, pos_ - start).toString().toLower();
    }

    void property(PasswordRules& rules)
    {
        const qsizetype start = pos_;
        const QString name = identifier();
        if (name.isEmpty())
            fail(QStringLiteral("expected a property name"));
        skipSpace();
        if (atEnd() || text_[pos_] != u':')
            fail(QStringLiteral("expected ':' after \"%1\"").arg(name));
        ++pos_;
        skipSpace();
        const bool known = name == u"minlength" || name == u"maxlength" || name == u"max-consecutive" ||
                           name == u"required" || name == u"allowed";
        if (!known) { // the language ignores properties it does not know, value and all
            while (!atValueEnd())
                ++pos_;
            return;
        }
        if (atValueEnd()) // an empty value leaves the property unset
            return;
        if (name == u"required" || name == u"allowed") {
            const AsciiSet set = classList();
            const QString written = text_.sliced(start, pos_ - start).trimmed().toString();
            // Each required property stays an entry of its own: "required: lower; required: digit"
            // asks for both, "required: lower, digit" for either. A required set left empty, as by
            // "[]", is dropped, since no password could meet it.
            if (name == u"allowed")
                rules.allowed |= set;
            else if (set.any())
                rules.required.append({set, written});
            return;
        }
        const int value = number();
        const QString written = text_.sliced(start, pos_ - start).trimmed().toString();
        if (value == 0) // 0 sets no limit
            return;
        // The strictest value wins and brings its own text for messages: after "maxlength: 16;
        // maxlength: 12" the limit is 12. For the two maximums 0 means unset and is tested apart,
        // or no value could be smaller than it.
        if (name == u"minlength" && value > rules.minLength) {
            rules.minLength = value;
            rules.minLengthText = written;
        } else if (name == u"maxlength" && (rules.maxLength == 0 || value < rules.maxLength)) {
            rules.maxLength = value;
            rules.maxLengthText = written;
        } else if (name == u"max-consecutive" && (rules.maxConsecutive == 0 || value < rules.maxConsecutive)) {
            rules.maxConsecutive = value;
            rules.maxConsecutiveText = written;
        }
    }

    int number()
    {
        if (text_[pos_] < u'0' || text_[pos_] > u'9')
            fail(QStringLiteral("expected a number"));
        qint64 value = 0;
        while (!atEnd() && text_[pos_] >= u'0' && text_[pos_] <= u'9') {
            // Capped at each digit, value stays at most 1000000 and the next step at most
            // 10000009, so a long row of digits cannot overflow.
            value = std::min<qint64>(value * 10 + (text_[pos_].unicode() - u'0'), kNumberCeiling);
            ++pos_;
        }
        skipSpace();
        if (!atValueEnd())
            fail(QStringLiteral("expected ';' after the number"));
        return int(value);
    }

    // Values separated by ',' up to the property's end.
    AsciiSet classList()
    {
        AsciiSet set;
        // Each round begins on a character: property() has ruled out an empty value, and the test
        // after ',' a missing class.
        for (;;) {
            if (text_[pos_] == u'[') {
                set |= customClass();
            } else if (isIdentifierCharacter(text_[pos_])) {
                // Kept because identifier() moves pos_ past the name: an unknown class in
                // "required: foo" is reported at character 11, where it begins.
                const qsizetype start = pos_;
                const QString name = identifier();
                if (name == u"upper")
                    set |= asciiClass(CharacterClass::Capital);
                else if (name == u"lower")
                    set |= asciiClass(CharacterClass::Lowercase);
                else if (name == u"digit")
                    set |= asciiClass(CharacterClass::Digit);
                else if (name == u"special")
                    set |= asciiClass(CharacterClass::Special);
                else if (name == u"ascii-printable" || name == u"unicode")
                    set |= asciiPrintable();
                else
                    fail(QStringLiteral("unknown character class \"%1\"").arg(name), start);
            } else {
                fail(QStringLiteral("expected a character class"));
            }
            skipSpace();
            if (atValueEnd())
                return set;
            if (text_[pos_] != u',')
                fail(QStringLiteral("expected ',' or ';' after a character class"));
            ++pos_;
            skipSpace();
            if (atValueEnd())
                fail(QStringLiteral("expected a character class after ','"));
        }
    }

    // '[' characters ']': a '-' only first; ']' only as "]]" at the end.
    // Characters outside printable ASCII are left out, as the language's
    // classes hold none (real sites' rules do carry some).
    AsciiSet customClass()
    {
        const qsizetype open = pos_++;
        AsciiSet set;
        for (;;) {
            if (atEnd())
                fail(QStringLiteral("the set opened at character %1 has no closing ']'").arg(open + 1));
            // No blanks are skipped and no ',' or ';' ends the set: inside the brackets they are
            // members.
            const QChar c = text_[pos_];
            // A ']' closes the set, and a second one right behind it is a member: "[a]]" holds 'a'
            // and ']', "[]]" holds ']', "[]" nothing.
            if (c == u']') {
                ++pos_;
                if (!atEnd() && text_[pos_] == u']') {
                    set.set(']');
                    ++pos_;
                }
                return set;
            }
            // So there are no ranges: "[-a]" holds '-' and 'a', while "[a-z]" fails at its '-'.
            if (c == u'-' && pos_ != open + 1)
                fail(QStringLiteral("a '-' may only stand first in a set"));
            if (c.unicode() >= 0x20 && c.unicode() <= 0x7e)
                set.set(c.unicode());
            ++pos_;
        }
    }

    QStringView text_;
    qsizetype pos_ = 0;
};

} // namespace

AsciiSet asciiPrintable() { return range(' ', '~'); }

AsciiSet asciiClass(CharacterClass k)
{
    AsciiSet set;
    for (char c = ' '; c <= '~'; ++c)
        if (characterClassOf(char32_t(c)) == k)
            set.set(std::size_t(c));
    return set;
}

AsciiSet PasswordRules::alphabet() const
{
    AsciiSet set = allowed;
    for (const Required& r : required)
        set |= r.characters;
    // Empty also when the properties named just characters outside printable ASCII, as in
    // "allowed: [é]": then all 95 apply.
    return set.any() ? set : asciiPrintable();
}

PasswordRules parsePasswordRules(QStringView text) { return Parser(text).parse(); }

QString toCharacters(const AsciiSet& set)
{
    QString characters;
    for (std::size_t c = 0; c < set.size(); ++c)
        if (set.test(c))
            characters.append(QChar(char16_t(c)));
    return characters;
}

AsciiSet toAsciiSet(QStringView characters)
{
    AsciiSet set;
    for (QChar c : characters)
        if (c.unicode() < 128)
            set.set(c.unicode());
    return set;
}

} // namespace qv
