/*
 * Holds the rows that describe the command-line options, and the two functions that work on such
 * rows and their values. The command table copies rows into its commands, and the request readers
 * use the same symbols as keys to ask for values. An option is identified by its names alone, so
 * rows that share names but differ in help stand for the same option when read. A row that is
 * built from another depends on the order of definitions within this file.
 */
#include "cli/commandline/Options.h"

#include "engine/generation/CharacterExclusion.h"
#include "engine/generation/PhraseGenerator.h"
#include "engine/generation/WordList.h"

#include <algorithm>

namespace qv::cli {

// Short names come first in a row, so the last one is the long name: {"l", "length"} gives
// "--length". A row with a single name gives that name, with one dash if it is one letter.
QString flag(const Option& option)
{
    const QString& name = option.names.last();
    return (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
}

namespace opt {

// Initialized in this order: a row made from another comes after it.
const Option length{{QStringLiteral("l"), QStringLiteral("length")},
                    QStringLiteral("N"),
                    QStringLiteral("characters per password, 4 to 128 (default 20; with --unique at most the "
                                   "type's distinct characters)")};
// An empty value name makes the row a switch. The readers store the opposite: repeats is true when
// this is not set.
const Option unique{{QStringLiteral("u"), QStringLiteral("unique")},
                    {},
                    QStringLiteral("no character more than once in a password (default: repeats allowed)")};
// typesRequest and generateRequest settle repetition from --unique; this row lets the parser
// accept the word.
const Option repeats{
    {QStringLiteral("repeats")}, {}, QStringLiteral("accepted for older scripts; repeats are the default")};
const Option input{{QStringLiteral("input")},
                   QStringLiteral("FILE"),
                   QStringLiteral("the same as the FILE argument: read the list from FILE (default and \"-\": "
                                  "standard input)")};
const Option output{{QStringLiteral("o"), QStringLiteral("output")},
                    QStringLiteral("FILE"),
                    QStringLiteral("write to FILE what standard output would get, replaced only when "
                                   "complete (default and \"-\": standard output)")};
// Sharing the names of output lets outputOf read seal's file through opt::output. If they drifted
// apart, seal's --output would read as not given.
const Option sealedOutput{output.names, output.valueName,
                          QStringLiteral("write the sealed list to FILE, replaced only when complete (default "
                                         "and \"-\": standard output)")};
const Option savedList{{QStringLiteral("saved-list")},
                       {},
                       QStringLiteral("write the list as the window saves it: CR LF, Windows-1252 when it holds the "
                                      "text, else UTF-8 with its mark")};
const Option passphraseFile{{QStringLiteral("p"), QStringLiteral("passphrase-file")},
                            QStringLiteral("FILE"),
                            QStringLiteral("the passphrase is the first line of FILE (\"-\": standard input), "
                                           "UTF-8, at most 1 MiB; without it the terminal asks, echo off")};
// Built from passphraseFile, which must stay above it, or the names and help would be copied
// before they exist. The suffix continues the sentence, so the other row's help has to end without
// a full stop: "... the terminal asks, echo off, twice (three tries)".
const Option newPassphraseFile{passphraseFile.names, passphraseFile.valueName,
                               passphraseFile.help + QStringLiteral(", twice (three tries)")};
// Repeatable options are read with values(); value() would keep just the last key given.
const Option recipient{{QStringLiteral("r"), QStringLiteral("recipient")},
                       QStringLiteral("AGE1KEY"),
                       QStringLiteral("seal to this age public key (age1...); repeatable; with keys no "
                                      "passphrase is asked")};
// Names are case-sensitive, so -R and -r are two options and may be mixed on one line; sealingOf
// collects them into separate lists.
const Option recipientsFile{{QStringLiteral("R"), QStringLiteral("recipients-file")},
                            QStringLiteral("FILE"),
                            QStringLiteral("seal to every age1... key in FILE, one a line, # comments; "
                                           "repeatable")};
const Option identity{{QStringLiteral("i"), QStringLiteral("identity")},
                      QStringLiteral("FILE"),
                      QStringLiteral("open with the AGE-SECRET-KEY-1... keys in FILE, as age-keygen writes it; "
                                     "repeatable; without it the passphrase is asked")};
// Without this switch the sealed bytes are binary, which is why the readers pass the choice to
// refuseBinaryOnTerminal.
const Option armor{{QStringLiteral("a"), QStringLiteral("armor")},
                   {},
                   QStringLiteral("write the sealed list as ASCII armor (PEM-style)")};
// countOf supplies the default of 1 that is named here, and accepts 0 as well.
const Option count{{QStringLiteral("c"), QStringLiteral("count")},
                   QStringLiteral("N"),
                   QStringLiteral("number of passwords (default 1)")};
const Option entropy{{QStringLiteral("e"), QStringLiteral("entropy")},
                     {},
                     QStringLiteral("print the bits of one password and the chance that two of the batch are equal "
                                    "to standard error")};
// This switch on the password commands is separate from the command of the same word. The key,
// armor and passphrase options are read by sealingOf in both cases.
const Option seal{{QStringLiteral("seal")},
                  {},
                  QStringLiteral("seal the batch (age format) for a passphrase or the keys below; never on disk "
                                 "in clear")};
const Option json{{QStringLiteral("json")},
                  {},
                  QStringLiteral("print JSON Lines: one object a password with its exact bits and where it came "
                                 "from; -e puts the batch's figures on standard error, as JSON")};
// The characters come from the engine's constant, so the help stays in step with it.
const Option noLookalikes{{QStringLiteral("no-lookalikes")},
                          {},
                          QStringLiteral("leave out characters easily mistaken for others: %1").arg(kLookalikes)};
const Option exclude{{QStringLiteral("x"), QStringLiteral("exclude")},
                     QStringLiteral("CHARS"),
                     QStringLiteral("leave out these characters; the bits are counted without them")};
const Option rules{
    {QStringLiteral("rules")}, QStringLiteral("TEXT"), QStringLiteral("a site's password rules (see the manual)")};

// Same names as json, so the parser sees one --json whichever row a command lists; the help
// differs because the objects do. The json row has to be defined earlier.
const Option typesJson{json.names,
                       {},
                       QStringLiteral("print JSON Lines, one object a type: index, name (also as type), entry, length, "
                                      "size, distinct, characters, bits (as generate would give with these options), "
                                      "everyClassBits, anyClassBits; null where no password exists. With NAME: index, "
                                      "name, type, entry, characters, classes")};

const Option type{{QStringLiteral("t"), QStringLiteral("type")},
                  QStringLiteral("TYPE"),
                  QStringLiteral("a type's index, name or entry (default alnum)")};
// Read as an optional, so an empty set that was given can be told from no --custom at all.
const Option custom{
    {QStringLiteral("custom")}, QStringLiteral("CHARS"), QStringLiteral("a custom character set; spaces are removed")};
const Option anyClass{
    {QStringLiteral("any-class")}, {}, QStringLiteral("allow a password to miss a class of the type")};
const Option pronounceable{
    {QStringLiteral("pronounceable")}, {}, QStringLiteral("words of consonant and vowel groups (manual)")};
const Option capitalDigit{
    {QStringLiteral("capital-digit")}, {}, QStringLiteral("--pronounceable with a capital and a final digit")};
// bitsOf holds the accepted range, 1 to 4096, for this row and for phraseBits.
const Option bits{
    {QStringLiteral("bits")}, QStringLiteral("N"), QStringLiteral("the shortest length reaching N exact bits")};

// phraseRequest checks and defaults with the same two constants, so the help cannot disagree with
// what is accepted.
const Option words{{QStringLiteral("w"), QStringLiteral("words")},
                   QStringLiteral("N"),
                   QStringLiteral("words in a phrase, 1 to %1 (default %2)").arg(kMaxWords).arg(kDefaultWords)};
// The default - is supplied by phraseRequest and applies when the option is absent; an empty TEXT
// is kept as an empty separator.
const Option separator{
    {QStringLiteral("s"), QStringLiteral("separator")},
    QStringLiteral("TEXT"),
    QStringLiteral("between the words (default -; may be empty; adds no bits); words it could blur are left out")};
const Option capitalize{
    {QStringLiteral("capitalize")}, {}, QStringLiteral("capitalize each word's first letter (adds no bits)")};
const Option digit{{QStringLiteral("digit")}, {}, QStringLiteral("add one digit right after a word drawn at random")};
const Option symbol{{QStringLiteral("symbol")}, {}, QStringLiteral("add one of %1 the same way").arg(kPhraseSymbols)};
const Option wordlist{{QStringLiteral("wordlist")},
                      QStringLiteral("FILE"),
                      QStringLiteral("the words of FILE (- for standard input), one a line, UTF-8, dice numbers "
                                     "dropped (default: EFF large); %1 to %2 words")
                          .arg(kMinListWords)
                          .arg(kMaxWordListWords)};

// Differs from bits in its help alone. generate and phrase each list one of the two, never both,
// as their names would clash.
const Option phraseBits{bits.names, bits.valueName, QStringLiteral("the fewest words reaching N exact bits")};

// Listed by decrypt and not by encrypt, although both go through cipherRequest.
const Option force{{QStringLiteral("f"), QStringLiteral("force")},
                   {},
                   QStringLiteral("write the result even when it does not look like text")};

const Option hibp{{QStringLiteral("hibp")},
                  QStringLiteral("PATH"),
                  QStringLiteral("a breach list of SHA-1 hashes ordered by hash: one file of 'hash:count' lines, or "
                                 "a folder of range files named by the hash's first 5 hex digits")};
const Option checkJson{json.names,
                       {},
                       QStringLiteral("print JSON Lines: one object a password with line, bits, log10, breached (the "
                                      "count, or null without --hibp), pattern when there is one, counted, and "
                                      "belowMinBits with --min-bits")};
// checkRequest accepts 1 to 1024; without the option the request's minBits is left as it was
// constructed.
const Option minBits{{QStringLiteral("min-bits")},
                     QStringLiteral("N"),
                     QStringLiteral("the bar: exit 4 when a password's bits fall below N")};
const Option checkWordlist{wordlist.names, wordlist.valueName,
                           QStringLiteral("also know the words of FILE (as phrase --wordlist reads it), so phrases "
                                          "of it are rated by their exact count")};

const Option clip{{QStringLiteral("clip")}, {}, QStringLiteral("copy the one password to the clipboard instead")};
// The limits of 0 and 86400 are set in passwordOutputOf; only the default is shared with this
// text.
const Option clipSeconds{{QStringLiteral("clip-seconds")},
                         QStringLiteral("N"),
                         QStringLiteral("take it off after N s (default %1; 0: never)").arg(kDefaultClipSeconds)};

// Fills the breach list of the password output, whereas hibp fills that of the check request; no
// command lists both.
const Option checkHibp{{QStringLiteral("check-hibp")},
                       QStringLiteral("PATH"),
                       QStringLiteral("draw again any password this breach list holds; for weak settings: a "
                                      "default one is never found")};

} // namespace opt

// The command's own rows come first, and help shows them in that order. own must not contain a
// name that is added here: QCommandLineParser refuses an option whose name is already registered.
std::vector<Option> withPasswordOutput(std::vector<Option> own)
{
    own.insert(own.end(),
               {opt::output, opt::savedList, opt::json, opt::entropy, opt::seal, opt::recipient, opt::recipientsFile,
                opt::armor, opt::newPassphraseFile, opt::clip, opt::clipSeconds, opt::checkHibp});
    return own;
}

// The limits are inclusive. The text is checked in three steps, its form, its fit in 64 bits and
// its range, and all three fail with the same message.
qint64 parseNumber(const QString& option, const QString& text, qint64 min, qint64 max)
{
    // all_of is true for an empty text, hence the separate test. isDigit also accepts the digits
    // of other scripts, so the code must be below 0x80 too. Signs, blanks and "0x10" are refused,
    // while "007" passes as 7.
    bool ok = !text.isEmpty() &&
              std::all_of(text.begin(), text.end(), [](QChar c) { return c.isDigit() && c.unicode() < 0x80; });
    // Digits alone may still overflow: 9223372036854775808 is one above the largest qint64, and
    // toLongLong then clears ok. The conversion is skipped when the form was wrong, so it cannot
    // set ok back to true.
    const qint64 value = ok ? text.toLongLong(&ok) : 0;
    // The user's text is inserted last, since a later arg() would replace a "%1" typed inside it.
    // For --length 3 the message names the limits 4 and 128 and quotes the 3.
    if (!ok || value < min || value > max)
        throw UsageError{QStringLiteral("%1 must be a whole number from %2 to %3, not '%4'")
                             .arg(option)
                             .arg(min)
                             .arg(max)
                             .arg(text)};
    return value;
}

} // namespace qv::cli
