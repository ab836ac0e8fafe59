/*
 * Reads a site's password rules into limits and character sets, then judges passwords by them. The
 * constructor cuts the text into properties with split(), cuts each allowed or required value the
 * same way, and turns the pieces into characters, through classChars() unless a piece is a
 * bracketed set. fault() only reads the fields, so one object can check many passwords.
 */
#pragma once

// A test's own reading of a site's rules, kept apart from the parser, and the
// check of a password against it.

#include <QString>
#include <QStringList>
#include <QStringView>

#include <algorithm>

namespace qv::test {

// The test's own reading of a rules text, kept apart from the parser: split
// at ';' and ',' outside brackets, a set closing at a ']' not doubled.
struct RulesCheck {
    // A limit the text does not name stays so wide that it rules nothing out.
    int minLength = 0, maxLength = 1 << 30, maxRun = 1 << 30;
    QString allowed;
    QStringList required;

    static QString classChars(const QString& value)
    {
        // Characters 32 to 126 are the whole stock, for unicode too. The space counts as special,
        // and an unknown name gives an empty string.
        QString all;
        for (int c = 32; c < 127; ++c)
            all += QChar(c);
        QString out;
        for (QChar c : all) {
            const bool alnum = c.isLetterOrNumber();
            if ((value == u"upper" && c.isUpper()) || (value == u"lower" && c.isLower()) ||
                (value == u"digit" && c.isDigit()) || (value == u"special" && !alnum) || value == u"ascii-printable" ||
                value == u"unicode")
                out += c;
        }
        return out;
    }

    static QStringList split(const QString& text, QChar at)
    {
        QStringList parts{QString()};
        bool inSet = false;
        for (int i = 0; i < text.size(); ++i) {
            const QChar c = text[i];
            if (!inSet && c == u'[')
                inSet = true;
            else if (inSet && c == u']' && !(i + 1 < text.size() && text[i + 1] == u']'))
                inSet = false;
            else if (inSet && c == u']') { // "]]": one literal, then the set closes
                // For "[a]]" this keeps the first bracket and steps on to the second, which is
                // appended below; the constructor then strips the outer pair and gets "a]".
                parts.back() += text[i++];
                inSet = false;
            }
            if (!inSet && c == at)
                parts.append(QString());
            else
                parts.back() += text[i];
        }
        return parts;
    }

    explicit RulesCheck(const QString& text)
    {
        for (const QString& property : split(text, u';')) {
            const int colon = property.indexOf(u':');
            if (colon < 0)
                continue;
            const QString name = property.left(colon).trimmed();
            const QString value = property.mid(colon + 1).trimmed();
            // A repeated limit can only tighten: minlength 8 and 12 leave 12, in either order.
            if (name == u"minlength")
                minLength = std::max(minLength, value.toInt());
            else if (name == u"maxlength")
                maxLength = std::min(maxLength, value.toInt());
            else if (name == u"max-consecutive")
                maxRun = std::min(maxRun, value.toInt());
            else if (name == u"allowed" || name == u"required") {
                // The pieces of one property merge into one set. Each required property keeps its
                // own set, of which a password needs one character, while allowed properties add
                // up.
                QString chars;
                for (const QString& v : split(value, u',')) {
                    const QString t = v.trimmed();
                    chars += t.startsWith(u'[') ? t.mid(1, t.size() - 2) : classChars(t.toLower());
                }
                (name == u"allowed" ? allowed : required.emplaceBack()) += chars;
            }
        }
        // Required characters are allowed as well: with just lower and digit required, allowed
        // becomes those 36 characters and the default below is not used.
        for (const QString& r : required)
            allowed += r;
        if (allowed.isEmpty())
            allowed = classChars(QStringLiteral("ascii-printable"));
    }

    // Empty when password passes, else what it breaks.
    QString fault(QStringView password) const
    {
        if (password.size() < minLength || password.size() > maxLength)
            return QStringLiteral("length");
        if (!password.isEmpty() && (password.front() == u' ' || password.back() == u' '))
            return QStringLiteral("space at an end");
        int run = 0;
        for (int i = 0; i < password.size(); ++i) {
            if (!allowed.contains(password[i]))
                return QStringLiteral("character ") + password[i];
            // For "aab" the run goes 1, 2, 1, so a maxRun of 1 fails at the second a.
            run = i > 0 && password[i] == password[i - 1] ? run + 1 : 1;
            if (run > maxRun)
                return QStringLiteral("run");
        }
        for (const QString& r : required)
            if (std::none_of(password.begin(), password.end(), [&](QChar c) { return r.contains(c); }))
                return QStringLiteral("required ") + r;
        return {};
    }
};

} // namespace qv::test
