/*
 * Holds the option rows that several commands share, lays out the help text, and turns common
 * option values into numbers, passphrases, paths and an output format. Help is built from Option
 * and Command rows, so a row's names and wording are written in one place. A command that writes a
 * result passes outputPath to Output, sends its bytes through sink() and calls commit() last.
 * Mistakes in the command line are thrown as UsageError, and an empty passphrase as EngineError,
 * so callers get either a usable value or an exception.
 */
#include "cli/Options.h"

#include "cli/Arguments.h"
#include "cli/Passphrase.h"
#include "engine/generation/CharacterExclusion.h"
#include "engine/EngineError.h"
#include "engine/storage/ListFile.h"
#include "engine/generation/PasswordEntropy.h"
#include "engine/generation/PasswordTypes.h"
#include "engine/storage/SafeFileWriter.h"

#include <algorithm>
#include <cstdio>

namespace qv::cli {
namespace {

// "-t, --type TYPE", or "    --custom CHARS" for a long name alone.
QString optionSynopsis(const Option& option)
{
    // Only the first name decides the indent. Four spaces are the width of "-t, ", so a long name
    // standing alone lines up under the long names of rows that have a short one.
    QString synopsis = option.names.first().size() == 1 ? QString() : QStringLiteral("    ");
    // The names l and length with the value name N come out as "-l, --length N"; a one-letter name
    // gets one dash, a longer one two.
    for (const QString& name : option.names)
        synopsis += (name == option.names.first() ? QString() : QStringLiteral(", ")) +
                    (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
    if (!option.valueName.isEmpty())
        synopsis += u' ' + option.valueName;
    return synopsis;
}

// head, then text wrapped at 80 columns in a column starting at indent.
QString wrapped(const QString& head, const QString& text, int indent)
{
    // out collects the finished lines, row is the line still being filled.
    QString out;
    QString row = head;
    for (const QString& word : text.split(u' ')) {
        // A row of 72 characters still takes a word of 7, as 72 + 1 + 7 is 80, but a word of 8
        // starts a new row. The second test keeps a word wider than the column from leaving a
        // blank line before it: a row holding nothing beyond its indent takes the word whatever
        // its length.
        if (row.size() + 1 + word.size() > 80 && row.size() > indent) {
            out += row + u'\n';
            row = QString(indent, u' ');
        }
        // A padded head ends in a space, so the text starts exactly in its column. A head that
        // fills its padding gets one space here, and its text starts further right.
        row += (row.isEmpty() || row.endsWith(u' ') ? QString() : QStringLiteral(" ")) + word;
    }
    return out + row + u'\n';
}

} // namespace

// The rows are built on the first call and live until the program ends, so a caller may keep the
// reference; commands copy the rows they take into their own tables.
const SharedOptions& sharedOptions()
{
    static const SharedOptions shared = [] {
        SharedOptions o;
        o.length = {{QStringLiteral("l"), QStringLiteral("length")},
                    QStringLiteral("N"),
                    QStringLiteral("characters per password, 4 to 128 (default 20; with --unique at most the "
                                   "type's distinct characters)")};
        // The empty second member is the value name, which makes the row a switch that takes no
        // value.
        o.unique = {{QStringLiteral("u"), QStringLiteral("unique")},
                    {},
                    QStringLiteral("no character more than once in a password (default: repeats allowed)")};
        o.repeats = {
            {QStringLiteral("repeats")}, {}, QStringLiteral("accepted for older scripts; repeats are the default")};
        o.input = {{QStringLiteral("input")},
                   QStringLiteral("FILE"),
                   QStringLiteral("the same as the FILE argument: read the list from FILE (default and \"-\": "
                                  "standard input)")};
        o.output = {{QStringLiteral("o"), QStringLiteral("output")},
                    QStringLiteral("FILE"),
                    QStringLiteral("write to FILE what standard output would get, replaced only when "
                                   "complete (default and \"-\": standard output)")};
        o.savedList = {{QStringLiteral("saved-list")},
                       {},
                       QStringLiteral("write the list as the window saves it: CR LF, Windows-1252 when it holds the "
                                      "text, else UTF-8 with its mark")};
        o.passphraseFile = {{QStringLiteral("p"), QStringLiteral("passphrase-file")},
                            QStringLiteral("FILE"),
                            QStringLiteral("the passphrase is the first line of FILE (\"-\": standard input), "
                                           "UTF-8, at most 1 MiB; without it the terminal asks, echo off")};
        // Built from passphraseFile, so it has to come after that row is filled in. Both answer to
        // the same names and differ only in their help.
        o.newPassphraseFile = {o.passphraseFile.names, o.passphraseFile.valueName,
                               o.passphraseFile.help + QStringLiteral(", twice (three tries)")};
        o.recipient = {{QStringLiteral("r"), QStringLiteral("recipient")},
                       QStringLiteral("AGE1KEY"),
                       QStringLiteral("seal to this age public key (age1...); repeatable; with keys no "
                                      "passphrase is asked")};
        o.recipientsFile = {{QStringLiteral("R"), QStringLiteral("recipients-file")},
                            QStringLiteral("FILE"),
                            QStringLiteral("seal to every age1... key in FILE, one a line, # comments; "
                                           "repeatable")};
        o.identity = {{QStringLiteral("i"), QStringLiteral("identity")},
                      QStringLiteral("FILE"),
                      QStringLiteral("open with the AGE-SECRET-KEY-1... keys in FILE, as age-keygen writes it; "
                                     "repeatable; without it the passphrase is asked")};
        o.armor = {{QStringLiteral("a"), QStringLiteral("armor")},
                   {},
                   QStringLiteral("write the sealed list as ASCII armor (PEM-style text)")};
        o.count = {{QStringLiteral("c"), QStringLiteral("count")},
                   QStringLiteral("N"),
                   QStringLiteral("number of passwords (default 1)")};
        o.entropy = {{QStringLiteral("e"), QStringLiteral("entropy")},
                     {},
                     QStringLiteral("print the bits of one password and the chance that two of the batch are equal "
                                    "to standard error")};
        o.seal = {{QStringLiteral("seal")},
                  {},
                  QStringLiteral("write the batch as a sealed list (age format) for a passphrase or the keys "
                                 "below; it never touches the disk in clear")};
        o.json = {{QStringLiteral("json")},
                  {},
                  QStringLiteral("print JSON Lines: one object a password with its exact bits and where it came "
                                 "from, then one with the count and the chance that two are equal")};
        // The characters come from kLookalikes itself, so the help lists what that constant holds.
        o.noLookalikes = {{QStringLiteral("no-lookalikes")},
                          {},
                          QStringLiteral("leave out characters easily mistaken for others: %1").arg(kLookalikes)};
        o.exclude = {{QStringLiteral("x"), QStringLiteral("exclude")},
                     QStringLiteral("CHARS"),
                     QStringLiteral("leave out these characters; the bits are counted without them")};
        return o;
    }();
    return shared;
}

// The sentence is put together from the default constants and the computed entropy, so a changed
// default length or type shows up in the help without an edit here.
QString defaultPassword()
{
    return QStringLiteral("one password of %1 letters and digits (%2), repeats allowed, %3 bits")
        .arg(kDefaultLength)
        .arg(passwordTypeShortName(kDefaultType))
        .arg(passwordEntropy(passwordTypeSet(kDefaultType), kDefaultLength, true), 0, 'f', 1);
}

QString helpText(const std::vector<Command>& commands)
{
    QString text = QStringLiteral("Usage: quorvane-cli [COMMAND] [OPTIONS] [FILE]\n\n");
    text += wrapped(QStringLiteral("With no command, 'generate':"), defaultPassword() + u'.', 0);
    text += QStringLiteral("\nCommands:\n");
    // Two spaces and a name padded to 10 make 12, the indent given for the following rows, so
    // wrapped summaries stay in one column.
    for (const Command& command : commands)
        text += wrapped(QStringLiteral("  %1").arg(command.name, -10), command.summary, 12);
    // The help line is spaced by hand to the same column 12 as the command rows above; a change of
    // that width has to be made here too.
    text += QStringLiteral("  help      show a command's options: quorvane-cli help COMMAND\n"
                           "\n"
                           "  -h, --help                  show this text; after a command, its options\n"
                           "      --version               show the version\n"
                           "\n"
                           "Output, to standard output or a file named by --output alike: one line per\n"
                           "password or list line, each ending with LF, in UTF-8; a list read with a\n"
                           "byte-order mark is written with the same mark and encoding. --saved-list\n"
                           "writes a list as the window saves it: CR LF line breaks; the Windows-1252\n"
                           "code page, or UTF-8 with its mark when the text needs it. Input lines may\n"
                           "end with CR LF, CR or LF; input without a mark is UTF-8, or Windows-1252\n"
                           "when it is not valid UTF-8.\n"
                           "\n"
                           "Sealed lists are age files (age-encryption.org/v1): the list in UTF-8 with\n"
                           "LF line breaks, encrypted and authenticated for a passphrase (scrypt) or for\n"
                           "age keys. 'age -d' opens them, and 'unseal' opens what age tools write.\n"
                           "\n"
                           "Exit status: 0 success (also when the reader of standard output goes away),\n"
                           "1 failure, 2 usage error, 3 'check' found a password in the breach list.\n");
    return text;
}

QString commandHelp(const Command& command)
{
    // The three values are filled in by one call, so a percent sign and digit inside a summary
    // would not be taken for a place to fill. The summary gets a capital and a full stop: "make
    // passphrases of words" becomes "Make passphrases of words."
    QString text = QStringLiteral("Usage: quorvane-cli %1 [OPTIONS]%2\n\n%3.\n\n")
                       .arg(command.name, command.operand.isEmpty() ? QString() : u' ' + command.operand,
                            command.summary.left(1).toUpper() + command.summary.mid(1));
    if (!command.operand.isEmpty())
        text += QStringLiteral("FILE is the list to read; none or \"-\": standard input.\n\n");
    // wrapped ends its text with a line break, so the one added here leaves a blank line before
    // the options.
    if (!command.note.isEmpty())
        text += wrapped(QString(), command.note, 0) + u'\n';
    // Two spaces and a synopsis padded to 28 put the help in column 30; "-l, --length N" has 14
    // characters and gets 14 spaces after it.
    for (const Option& option : command.options)
        text += wrapped(QStringLiteral("  %1").arg(optionSynopsis(option), -28), option.help, 30);
    // Added for each command here, so a command's own table need not carry a row for it.
    text +=
        wrapped(QStringLiteral("  %1").arg(QStringLiteral("-h, --help"), -28), QStringLiteral("show this text"), 30);
    return text;
}

// The text is converted to the encoding of the locale, unlike the bytes of a list, which Output
// passes on as they are.
void printOut(const QString& text)
{
    const QByteArray bytes = text.toLocal8Bit();
    writeStandardOutput(bytes.constData(), std::size_t(bytes.size()));
}

// The message is an argument and not the format, so percent signs in a path or value print as they
// stand.
void printError(const QString& message)
{
    std::fprintf(stderr, "quorvane-cli: %s\n", message.toLocal8Bit().constData());
}

qint64 parseNumber(const QString& option, const QString& text, qint64 min, qint64 max)
{
    // isDigit alone also accepts the decimal digits of other scripts; the bound of 0x80 leaves 0
    // to 9. Signs, spaces and an empty text are refused as well, so "+5" is no number here.
    bool ok = !text.isEmpty() &&
              std::all_of(text.begin(), text.end(), [](QChar c) { return c.isDigit() && c.unicode() < 0x80; });
    // toLongLong clears ok when the digits overflow, so 9223372036854775808 is reported like any
    // other value out of range.
    const qint64 value = ok ? text.toLongLong(&ok) : 0;
    // The user's text is filled in last: put in earlier, a "%2" typed by the user would be
    // replaced by one of the later values.
    if (!ok || value < min || value > max)
        throw UsageError{QStringLiteral("%1 must be a whole number from %2 to %3, not '%4'")
                             .arg(option)
                             .arg(min)
                             .arg(max)
                             .arg(text)};
    return value;
}

void readPassphrase(const QCommandLineParser& parser, SecretText& passphrase)
{
    if (parser.isSet(QStringLiteral("passphrase-file")))
        readPassphraseFile(parser.value(QStringLiteral("passphrase-file")), passphrase);
    else
        readPassphraseFromTerminal(passphrase);
    // Tested after both branches, so an empty passphrase is refused whether it came from a file or
    // from the terminal.
    if (passphrase.size() == 0)
        throw EngineError(ErrorCode::EmptyPassphrase);
}

// Differs from readPassphrase only at the terminal, where a typing mistake in a new passphrase
// would lock the list; a file is read once, as nothing is typed.
void readNewPassphrase(const QCommandLineParser& parser, SecretText& passphrase)
{
    if (parser.isSet(QStringLiteral("passphrase-file")))
        readPassphraseFile(parser.value(QStringLiteral("passphrase-file")), passphrase);
    else
        readNewPassphraseFromTerminal(passphrase);
    if (passphrase.size() == 0)
        throw EngineError(ErrorCode::EmptyPassphrase);
}

QString inputPath(const QCommandLineParser& parser)
{
    const QStringList operands = parser.positionalArguments();
    // Refused even when both name the same file, so neither silently wins over the other.
    if (!operands.isEmpty() && parser.isSet(QStringLiteral("input")))
        throw UsageError{QStringLiteral("the list is named twice: '%1' and --input '%2'")
                             .arg(operands.first(), parser.value(QStringLiteral("input")))};
    const QString path = !operands.isEmpty()                     ? operands.first()
                         : parser.isSet(QStringLiteral("input")) ? parser.value(QStringLiteral("input"))
                                                                 : QStringLiteral("-");
    // The default counts too: with "--passphrase-file -" and no list named, both would read
    // standard input, and the first reader would take bytes meant for the second.
    if (path == u"-" && parser.value(QStringLiteral("passphrase-file")) == u"-")
        throw UsageError{QStringLiteral("standard input cannot hold both the list and the passphrase")};
    return path;
}

// Not given and "-" stay distinct here; Output treats both as standard output.
std::optional<QString> outputPath(const QCommandLineParser& parser)
{
    if (!parser.isSet(QStringLiteral("output")))
        return std::nullopt;
    return parser.value(QStringLiteral("output"));
}

// A null file_ stands for standard output, and sink() and commit() both go by that.
Output::Output(const std::optional<QString>& path)
{
    if (path && *path != u"-")
        file_ = std::make_unique<SafeFileWriter>(argumentPath(*path));
}

// Defined where SafeFileWriter is a complete type, which the deletion of file_ needs.
Output::~Output() = default;

// The file's sink holds a bare pointer to the writer this Output owns, so it must not be called
// once the Output is gone.
ListFileWriter::Sink Output::sink()
{
    if (file_)
        return [file = file_.get()](QByteArrayView bytes) { file->write(bytes); };
    return [](QByteArrayView bytes) { writeStandardOutput(bytes.data(), std::size_t(bytes.size())); };
}

// To be called after the last write, once the whole result has succeeded. Standard output needs no
// such step, as its bytes have already been handed on.
void Output::commit()
{
    if (file_)
        file_->commit();
}

ListFormat outputFormat(const QCommandLineParser& parser, const SaveEncodingChooser& chooser, TextEncoding marked)
{
    // Tested first, so --saved-list overrides the mark of the input, UTF-16 included.
    if (parser.isSet(QStringLiteral("saved-list")))
        return {chooser.result(), LineBreak::CrLf};
    // UTF-16 holds any text; UTF-8 none with a lone surrogate.
    if (marked == TextEncoding::Utf16LE || marked == TextEncoding::Utf16BE)
        return {marked, LineBreak::Lf};
    // A lone surrogate has no UTF-8 form, so such text goes out as UTF-16LE even when the input
    // was marked as UTF-8.
    if (!chooser.validUtf16())
        return {TextEncoding::Utf16LE, LineBreak::Lf};
    // The mark survives only for input that had it; a list read as Windows-1252 is written as
    // UTF-8 without a mark.
    return {marked == TextEncoding::Utf8 ? TextEncoding::Utf8 : TextEncoding::Utf8Unmarked, LineBreak::Lf};
}

} // namespace qv::cli
