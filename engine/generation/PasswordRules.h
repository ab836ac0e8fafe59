#pragma once

// A site's password rules in the Password Rules language of the HTML
// passwordrules attribute, e.g.
//   minlength: 8; maxlength: 16; required: lower; required: digit, [-_.!]; max-consecutive: 2
// Classes hold printable ASCII only (as the language has it); `unicode` is
// taken as all printable ASCII, the part of Unicode a user can surely type.

#include "engine/Characters.h"

#include <QList>
#include <QString>
#include <QStringView>

#include <bitset>
#include <exception>
#include <string>

namespace qv {

using AsciiSet = std::bitset<128>;

class RulesError : public std::exception {
public:
    enum class Kind {
        Syntax,         // the text is not in the language
        AcceptsNothing, // no password satisfies the rules
        LengthOutside,  // a length asked for lies outside the rules' range
        TooComplex,     // beyond what the exact count handles
    };
    RulesError(Kind kind, QString message) : kind_(kind), message_(std::move(message)), utf8_(message_.toStdString()) {}
    Kind kind() const { return kind_; }
    const QString& message() const { return message_; }
    const char* what() const noexcept override { return utf8_.c_str(); }

private:
    Kind kind_;
    QString message_;
    std::string utf8_;
};

struct PasswordRules {
    struct Required {
        AsciiSet characters;
        QString text; // as written, e.g. "required: upper, lower", for messages
    };
    // 0 where the rules set none. Repeated properties combine strictly:
    // the largest minlength, the smallest maxlength and max-consecutive.
    int minLength = 0;
    int maxLength = 0;
    int maxConsecutive = 0;
    QString minLengthText, maxLengthText, maxConsecutiveText;
    AsciiSet allowed; // the allowed properties' union
    QList<Required> required;

    // What a password may hold: allowed and every required class, or all
    // printable ASCII when the rules name neither.
    AsciiSet alphabet() const;
};

// Throws RulesError (Syntax) naming the character position (from 1) of the fault.
PasswordRules parsePasswordRules(QStringView text);

AsciiSet asciiPrintable();
// The printable ASCII characters of a class (engine/Characters.h); the
// specials include the space.
AsciiSet asciiClass(CharacterClass k);
QString toCharacters(const AsciiSet& set);   // in code order
AsciiSet toAsciiSet(QStringView characters); // non-ASCII left out

} // namespace qv
