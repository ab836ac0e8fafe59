/*
 * Parses the arguments of quorvane-cli and carries out its commands on passwords and lists. run()
 * wraps dispatch(), which finds the command in the table from commands(), parses the options that
 * its row allows and calls the row's method. Problems travel up as exceptions, and run() turns
 * them into a message and an exit status. The commands that write a list settle the options first,
 * get their keys if they need any, then write the lines in order and finish the output last.
 * LineCipher serves encrypt and decrypt; SealedOutput serves generate and seal.
 */
#include "cli/CommandLine.h"

#include "cli/Passphrase.h"
#include "cli/Strength.h"
#include "cli/TextStream.h"
#include "crypto/cryptobase.h"
#include "crypto/rc4.h"
#include "crypto/sha1.h"
#include "engine/EngineError.h"
#include "engine/ListFile.h"
#include "engine/PasswordEntropy.h"
#include "engine/PasswordGenerator.h"
#include "engine/PasswordList.h"
#include "engine/PasswordTypes.h"
#include "engine/RandomSource.h"
#include "engine/SafeFileWriter.h"
#include "engine/SealedList.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <exception>
#include <limits>
#include <optional>
#include <string>

#include <unistd.h>

namespace qv::cli {
namespace {

constexpr int kMaxCliLength = 128;
// Also the upper limit of the default: resolvedLength() goes below it for a small set without
// repeats.
constexpr int kDefaultLength = 20;
constexpr int kDefaultType = 4; // alnum

// A mistake in the command line: exit status 2.
struct UsageError {
    // run() prints this and then a pointer to --help, so it should read as a complete sentence
    // part without a line break.
    QString message;
};

void printError(const QString& message)
{
    // The message is an argument and not the format, so a percent sign typed by the user prints as
    // it is.
    std::fprintf(stderr, "quorvane-cli: %s\n", message.toLocal8Bit().constData());
}

void printOut(const QString& text)
{
    const QByteArray bytes = text.toLocal8Bit();
    writeStandardOutput(bytes.constData(), std::size_t(bytes.size()));
}

qint64 parseNumber(const QString& option, const QString& text, qint64 min, qint64 max)
{
    // Only ASCII digits pass, so signs, spaces and digits of other scripts are refused. The test
    // for empty text is needed because all_of is true for an empty range.
    bool ok = !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) { return c.isDigit() && c.unicode() < 0x80; });
    // toLongLong() clears ok when the digits overflow 64 bits, so a number that is too long ends
    // in the same error as one out of range.
    const qint64 value = ok ? text.toLongLong(&ok) : 0;
    if (!ok || value < min || value > max)
        throw UsageError{QStringLiteral("%1 must be a whole number from %2 to %3, not '%4'")
                             .arg(option)
                             .arg(min)
                             .arg(max)
                             .arg(text)};
    return value;
}

// An index, a short name or the window's entry; names in any case.
int parseType(const QString& text)
{
    const QString wanted = text.trimmed();
    // Names are tried before numbers, and the lowest type that matches wins.
    for (int type = 0; type < kPasswordTypeCount; ++type)
        if (wanted.compare(passwordTypeShortName(type), Qt::CaseInsensitive) == 0 ||
            wanted.compare(passwordTypeEntry(type), Qt::CaseInsensitive) == 0)
            return type;
    bool ok = false;
    const int index = wanted.toInt(&ok);
    // The comparison with the number written back allows one spelling per index: "07" converts to
    // 7, but "7" is not "07", so it is refused, as is "+7".
    if (ok && index >= 0 && index < kPasswordTypeCount && wanted == QString::number(index))
        return index;
    throw UsageError{QStringLiteral("unknown password type '%1' (see 'quorvane-cli types')").arg(text)};
}

int distinctOf(int type)
{
    // Counts UTF-16 units left after duplicates are dropped. This is the longest password that a
    // fixed set can give without repeats.
    return int(RemoveDuplicates(passwordTypeSet(type)).size());
}

// The length asked for, or the default: 20, or every distinct character of a
// smaller fixed set without repeats.
std::optional<int> requestedLength(const QCommandLineParser& parser)
{
    // No value is kept apart from a value of 20: an explicit length that is too long for the type
    // is an error in generate(), while the default shrinks to fit.
    if (!parser.isSet(QStringLiteral("length")))
        return std::nullopt;
    return int(parseNumber(QStringLiteral("--length"), parser.value(QStringLiteral("length")), kMinLength, kMaxCliLength));
}

int resolvedLength(int type, std::optional<int> requested, bool repeats)
{
    // An explicit length is returned as it is, even if the set is too small for it; types() and
    // generate() compare it with distinctOf() themselves.
    if (requested)
        return *requested;
    // With 10 distinct characters and no repeats this gives min(20, 10) = 10; with 60 it gives 20.
    // The custom type is left out because its characters come from --custom and are not known
    // here.
    if (type != kCustomType && !repeats)
        return std::min(kDefaultLength, distinctOf(type));
    return kDefaultLength;
}

// "-t, --type TYPE", or "    --custom CHARS" for a long name alone.
QString optionSynopsis(const CommandLine::Option& option)
{
    // Four spaces take the place of "-x, ", so long names line up in the help. This relies on the
    // short name coming first in names.
    QString synopsis = option.names.first().size() == 1 ? QString() : QStringLiteral("    ");
    for (const QString& name : option.names)
        synopsis += (name == option.names.first() ? QString() : QStringLiteral(", ")) +
                (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
    if (!option.valueName.isEmpty())
        synopsis += u' ' + option.valueName;
    return synopsis;
}

// One keyed RC4 for a whole list, as the window's Encrypt and Decrypt use it:
// lines in order, the cipher's state carried from one to the next.
class LineCipher {
public:
    explicit LineCipher(const SecretText& passphrase)
    {
        std::u16string key;
        // Reserving the full size first means that assign() does not reallocate, which would leave
        // a piece of the key in memory that wipeKey does not reach.
        key.reserve(std::size_t(passphrase.size()));
        key.assign(passphrase.view().utf16(), std::size_t(passphrase.size()));
        WipeOnExit<std::u16string> wipeKey(key);
        cipher_.InitStr(key, Sha1::Class);
    }
    ~LineCipher()
    {
        // Both the key state and the last line are cleared here. The whole capacity of out_ is
        // wiped, not just its size, since an earlier line may have been longer than the last one.
        cipher_.Burn();
        wipe(out_.data(), out_.capacity() * sizeof(char16_t));
    }
    // A copy would duplicate the key state, and two ciphers would then go on from the same point
    // of the stream.
    LineCipher(const LineCipher&) = delete;
    LineCipher& operator=(const LineCipher&) = delete;

    // The view returned points into out_ and holds until the next call of encrypt() or decrypt(),
    // so each result must be used or written before the next line. The line passed in must not be
    // such a view itself.
    QStringView encrypt(QStringView line) { return transform(line, true); }
    QStringView decrypt(QStringView line) { return transform(line, false); }

private:
    QStringView transform(QStringView line, bool encrypting)
    {
        // Grown by hand, so a buffer that held a line is wiped before it goes.
        const std::size_t room = 3 * std::size_t(line.size()) + 4;
        // A line of 10 units asks for 3 * 10 + 4 = 34. Having the room before the cipher writes is
        // what keeps the string from reallocating on its own and leaving text behind.
        if (room > out_.capacity()) {
            std::u16string bigger;
            // At least doubling the capacity keeps reallocations few when lines grow slowly: from
            // 40, a need of 43 reserves 80.
            bigger.reserve(std::max(room, 2 * out_.capacity()));
            // Must come before the swap: afterwards the old buffer belongs to bigger, which frees
            // it at the end of this block.
            wipe(out_.data(), out_.capacity() * sizeof(char16_t));
            out_.swap(bigger);
        }
        const std::u16string_view in(line.utf16(), std::size_t(line.size()));
        if (encrypting)
            cipher_.EncryptStringInto(in, out_);
        else
            cipher_.DecryptStringInto(in, out_);
        return QStringView(out_.data(), qsizetype(out_.size()));
    }

    // Moves forward with every line, so a second pass over a list needs a new LineCipher.
    Rc4 cipher_;
    // Holds the result of the latest line, plaintext when decrypting, and is reused for the next.
    std::u16string out_;
};

// A line that a wrong passphrase made: a lone surrogate, or a control
// character other than tab.
bool isText(QStringView line)
{
    if (!isValidUtf16(line))
        return false;
    // Other_Control covers U+0000 to U+001F and U+007F to U+009F. Line breaks are not expected
    // here, because the reader has already taken them off.
    return std::none_of(line.begin(), line.end(),
                        [](QChar c) { return c != u'\t' && c.category() == QChar::Other_Control; });
}

// A saved list holds its text exactly: the 8-bit code page when it can, else
// UTF-8 with its mark, else (lone surrogates) UTF-16 with its mark.
TextEncoding fileEncodingFor(bool fitsCodePage, bool wellFormed)
{
    // Callers ask for a mark exactly when the text does not fit the code page, so the two marked
    // encodings can be told from the unmarked one on reading.
    if (fitsCodePage)
        return TextEncoding::Ansi;
    return wellFormed ? TextEncoding::Utf8 : TextEncoding::Utf16LE;
}

void readPassphrase(const QCommandLineParser& parser, SecretText& passphrase)
{
    if (parser.isSet(QStringLiteral("passphrase-file")))
        readPassphraseFile(parser.value(QStringLiteral("passphrase-file")), passphrase);
    else
        readPassphraseFromTerminal(passphrase);
    // Applies to both sources, so an empty first line of the file is refused just like an empty
    // answer at the terminal.
    if (passphrase.size() == 0)
        throw EngineError(ErrorCode::EmptyPassphrase);
}

QString inputPath(const QCommandLineParser& parser)
{
    const QString path = parser.isSet(QStringLiteral("input")) ? parser.value(QStringLiteral("input")) : QStringLiteral("-");
    // Both would read the same stream, and one would take the other's bytes. value() is empty when
    // --passphrase-file was not given, so the test then fails as it should.
    if (path == u"-" && parser.value(QStringLiteral("passphrase-file")) == u"-")
        throw UsageError{QStringLiteral("standard input cannot hold both the list and the passphrase")};
    return path;
}

std::optional<QString> outputPath(const QCommandLineParser& parser)
{
    // No value and "-" both mean standard output; the classes that receive the path sort that out.
    if (!parser.isSet(QStringLiteral("output")))
        return std::nullopt;
    return parser.value(QStringLiteral("output"));
}

// Who a sealed list is for: the -r keys and every key of the -R files, or
// else one passphrase, from --passphrase-file or asked twice on the terminal.
std::vector<age::Recipient> sealRecipients(const QCommandLineParser& parser)
{
    const QStringList keys = parser.values(QStringLiteral("recipient"));
    const QStringList keyFiles = parser.values(QStringLiteral("recipients-file"));
    if (keys.isEmpty() && keyFiles.isEmpty()) {
        SecretText passphrase;
        readPassphrase(parser, passphrase);
        // Only a typed passphrase is asked for again. A typing mistake would seal the list to a
        // passphrase that nobody knows, while a file can be looked at later.
        if (!parser.isSet(QStringLiteral("passphrase-file"))) {
            SecretText repeated;
            readPassphraseFromTerminal(repeated, "Repeat passphrase: ");
            if (repeated.view() != passphrase.view())
                throw EngineError(ErrorCode::PassphrasesDiffer);
        }
        return passphraseRecipients(passphrase.view());
    }
    // Reached only when keys were given. Refusing the mix here means that a passphrase file is not
    // silently ignored.
    if (parser.isSet(QStringLiteral("passphrase-file")))
        throw UsageError{QStringLiteral("a list is sealed to keys or to a passphrase, not both: "
                                        "drop --passphrase-file or the recipients")};
    std::vector<age::Recipient> recipients;
    for (const QString& key : keys)
        recipients.push_back(parseRecipient(key));
    for (const QString& file : keyFiles)
        for (age::Recipient& recipient : readRecipientsFile(file))
            recipients.push_back(std::move(recipient));
    return recipients;
}

// The keys of every -i file, and the passphrase when no file is given or
// --passphrase-file is.
std::vector<age::Identity> unsealIdentities(const QCommandLineParser& parser)
{
    std::vector<age::Identity> identities;
    for (const QString& file : parser.values(QStringLiteral("identity")))
        for (age::Identity& identity : readIdentityFile(file))
            identities.push_back(std::move(identity));
    // With key files alone the terminal stays quiet, so unsealing can run unattended. With
    // --passphrase-file as well, the passphrase joins the keys at the end of the list.
    if (identities.empty() || parser.isSet(QStringLiteral("passphrase-file"))) {
        SecretText passphrase;
        readPassphrase(parser, passphrase);
        for (age::Identity& identity : passphraseIdentities(passphrase.view()))
            identities.push_back(std::move(identity));
    }
    return identities;
}

// Where a sealed list goes: a file, replaced only when complete, or standard
// output, but not a terminal unless armored (it is binary).
class SealedOutput {
public:
    SealedOutput(const std::optional<QString>& path, bool armored)
    {
        // The terminal test comes in the constructor so that callers can make this object before
        // they ask for a passphrase, and the user is not prompted for a command that must fail.
        if (path && *path != u"-")
            file_ = std::make_unique<SafeFileWriter>(*path);
        else if (!armored && isatty(STDOUT_FILENO))
            throw UsageError{QStringLiteral("a sealed list is binary: name a file with --output, or add --armor")};
    }
    SealedListWriter::Sink sink()
    {
        // The function keeps a pointer to this object, which must therefore stay in place and
        // outlive the writer that uses it. Both callers declare it before the writer, so it is
        // destroyed after.
        return [this](QByteArrayView bytes) {
            if (file_)
                file_->write(bytes);
            else
                writeStandardOutput(bytes.data(), std::size_t(bytes.size()));
        };
    }
    void commit()
    {
        // Call it after the writer's finish(), which may still send bytes to the sink. Standard
        // output has nothing to commit, as its bytes are already gone.
        if (file_)
            file_->commit();
    }

private:
    // Null means standard output.
    std::unique_ptr<SafeFileWriter> file_;
};

age::Armor armorOf(const QCommandLineParser& parser)
{
    return parser.isSet(QStringLiteral("armor")) ? age::Armor::Yes : age::Armor::No;
}

// Zeroes the stack below the caller, where lines and passwords passed
// through buffers of library code.
__attribute__((noinline)) void wipeStack()
{
    // Lies over the 262144 bytes of stack that earlier, deeper calls used. Inlined, the array
    // would become part of the caller's own frame and would miss that area, hence noinline.
    char area[256 * 1024];
    wipe(area, sizeof area);
}

} // namespace

// The single source for both dispatch() and helpText(): an option added to a row is parsed and
// documented at once, but the row's method still has to read it. The table is built on the first
// call, and its order is the order of the help.
const std::vector<CommandLine::Command>& CommandLine::commands()
{
    const Option length{{QStringLiteral("l"), QStringLiteral("length")}, QStringLiteral("N"),
                        QStringLiteral("characters per password, 4 to 128 (default 20; without --repeats at most "
                                       "the type's distinct characters)")};
    const Option repeats{{QStringLiteral("r"), QStringLiteral("repeats")}, {},
                         QStringLiteral("allow a character more than once in a password")};
    const Option input{{QStringLiteral("i"), QStringLiteral("input")}, QStringLiteral("FILE"),
                       QStringLiteral("read the list from FILE (default and \"-\": standard input)")};
    const Option output{{QStringLiteral("o"), QStringLiteral("output")}, QStringLiteral("FILE"),
                        QStringLiteral("write a saved-list file, replaced only when complete "
                                       "(default and \"-\": standard output)")};
    const Option passphraseFile{{QStringLiteral("p"), QStringLiteral("passphrase-file")}, QStringLiteral("FILE"),
                                QStringLiteral("the passphrase is the first line of FILE (\"-\": standard input), "
                                               "UTF-8, at most 1 MiB; without it the terminal asks, echo off")};
    // The short name -r means --repeats in generate, so that row lists this option again with its
    // long name only. In the same way unseal gives -i to --identity and leaves --input without a
    // short name.
    const Option recipient{{QStringLiteral("r"), QStringLiteral("recipient")}, QStringLiteral("AGE1KEY"),
                           QStringLiteral("seal to this age public key (age1...); repeatable; with keys no "
                                          "passphrase is asked")};
    const Option recipientsFile{{QStringLiteral("R"), QStringLiteral("recipients-file")}, QStringLiteral("FILE"),
                                QStringLiteral("seal to every age1... key in FILE, one a line, # comments; "
                                               "repeatable")};
    const Option armor{{QStringLiteral("a"), QStringLiteral("armor")}, {},
                       QStringLiteral("write the sealed list as ASCII armor (PEM-style text)")};
    // Sealing asks at the terminal two times, so the shared help text, which ends in "echo off",
    // gets ", twice" added.
    const Option sealPassphraseFile{passphraseFile.names, passphraseFile.valueName,
                                    passphraseFile.help + QStringLiteral(", twice")};
    static const std::vector<Command> table{
        {QStringLiteral("types"),
         QStringLiteral("list the password types with the bits of one password at the length"),
         {length, repeats},
         &CommandLine::types},
        {QStringLiteral("generate"),
         QStringLiteral("make passwords (the command when none is given)"),
         {{{QStringLiteral("t"), QStringLiteral("type")}, QStringLiteral("TYPE"),
           QStringLiteral("index, name or entry of a type, any case (default alnum; see 'types')")},
          length,
          {{QStringLiteral("c"), QStringLiteral("count")}, QStringLiteral("N"),
           QStringLiteral("number of passwords (default 1)")},
          repeats,
          {{QStringLiteral("custom")}, QStringLiteral("CHARS"),
           QStringLiteral("custom character set (type 13); spaces are removed, and repeated characters "
                          "unless --repeats")},
          output,
          {{QStringLiteral("e"), QStringLiteral("entropy")}, {},
           QStringLiteral("print the bits of one password and the chance that two of the batch are equal "
                          "to standard error")},
          {{QStringLiteral("seal")}, {},
           QStringLiteral("write the batch as a sealed list (age format) for a passphrase or the keys "
                          "below; it never touches the disk in clear")},
          {{QStringLiteral("recipient")}, recipient.valueName, recipient.help},
          recipientsFile,
          armor,
          sealPassphraseFile},
         &CommandLine::generate},
        {QStringLiteral("encrypt"),
         QStringLiteral("encrypt every line of a list with a passphrase"),
         {input, output, passphraseFile},
         &CommandLine::encrypt},
        {QStringLiteral("decrypt"),
         QStringLiteral("decrypt every line of a list; refuses when a line does not decrypt to text"),
         {input, output, passphraseFile,
          {{QStringLiteral("f"), QStringLiteral("force")}, {},
           QStringLiteral("write the result even when it does not look like text")}},
         &CommandLine::decrypt},
        {QStringLiteral("seal"),
         QStringLiteral("seal a list in the age format for a passphrase or age keys"),
         {input,
          {output.names, output.valueName,
           QStringLiteral("write the sealed list to FILE, replaced only when complete (default and \"-\": "
                          "standard output)")},
          sealPassphraseFile, recipient, recipientsFile, armor},
         &CommandLine::seal},
        {QStringLiteral("unseal"),
         QStringLiteral("open a sealed list (binary or armored) and write the list"),
         {{{QStringLiteral("input")}, input.valueName,
           QStringLiteral("read the sealed list from FILE (default and \"-\": standard input)")},
          output, passphraseFile,
          {{QStringLiteral("i"), QStringLiteral("identity")}, QStringLiteral("FILE"),
           QStringLiteral("open with the AGE-SECRET-KEY-1... keys in FILE, as age-keygen writes it; repeatable; "
                          "without it the passphrase is asked")}},
         &CommandLine::unseal},
    };
    return table;
}

QString CommandLine::helpText()
{
    // Worked out from the default type and length, so the usage text follows when those constants
    // change. The false stands for no repeats, as in a plain generate.
    const double bits = PasswordEntropy(passwordTypeSet(kDefaultType), kDefaultLength, false);
    QString text = QStringLiteral("Usage: quorvane-cli [COMMAND] [OPTIONS]\n"
                                  "\n"
                                  "With no command, 'generate': one password of %1 letters and digits (%2),\n"
                                  "%3 bits.\n")
                       .arg(kDefaultLength)
                       .arg(passwordTypeShortName(kDefaultType))
                       .arg(bits, 0, 'f', 1);
    for (const Command& command : commands()) {
        text += QStringLiteral("\n%1: %2\n").arg(command.name, command.summary);
        for (const Option& option : command.options) {
            // Help wrapped at 80 columns beside a 30-column synopsis.
            QString row = QStringLiteral("  %1  ").arg(optionSynopsis(option), -26);
            for (const QString& word : option.help.split(u' ')) {
                // A row of 70 takes a word of 9, since 70 + 1 + 9 = 80, but not one of 10. The
                // test for more than 30 keeps a word that is too wide for the column from
                // producing a row without text.
                if (row.size() + 1 + word.size() > 80 && row.size() > 30) {
                    text += row + u'\n';
                    row = QString(30, u' ');
                }
                row += (row.endsWith(u' ') ? QString() : QStringLiteral(" ")) + word;
            }
            text += row + u'\n';
        }
    }
    text += QStringLiteral(
        "\n"
        "  -h, --help                  show this text\n"
        "      --version               show the version\n"
        "\n"
        "Standard output: one line per password or list line, each ending with LF,\n"
        "in UTF-8; a list read with a byte-order mark is written with the same mark and\n"
        "encoding. A file named by --output is a saved list as the window writes it:\n"
        "CR LF line breaks; the Windows-1252 code page, or UTF-8 with its mark when\n"
        "the text needs it. Input lines may end with CR LF, CR or LF; input without a\n"
        "mark is UTF-8, or Windows-1252 when it is not valid UTF-8.\n"
        "\n"
        "Sealed lists are age files (age-encryption.org/v1): a saved list in UTF-8\n"
        "with its mark, encrypted and authenticated for a passphrase (scrypt) or for\n"
        "age keys. 'age -d' opens them, and 'unseal' opens what age tools write;\n"
        "it writes standard output without the mark.\n"
        "\n"
        "Exit status: 0 success (also when the reader of standard output goes away),\n"
        "1 failure, 2 usage error.\n");
    return text;
}

CommandLine::CommandLine(int argc, char** argv)
{
    // The program name is left out, so args_.first() is the command, if there is one.
    for (int k = 1; k < argc; ++k)
        args_.append(QString::fromLocal8Bit(argv[k]));
}

int CommandLine::run()
{
    // A closed pipe comes back as EPIPE, so the tool can end quietly.
    std::signal(SIGPIPE, SIG_IGN);
    // Stays a failure unless something below changes it, which is why most handlers only print.
    int status = kFailure;
    try {
        status = dispatch();
    } catch (const ReaderGone&) {
        // The reader of the pipe has taken what it wanted, as with head, so this is no error.
        status = kSuccess;
    } catch (const UsageError& error) {
        printError(error.message);
        std::fputs("Try 'quorvane-cli --help'.\n", stderr);
        status = kUsage;
    } catch (const EngineError& error) {
        printError(error.message());
    } catch (const CipherError& error) {
        printError(QString::fromUtf8(error.what()));
    } catch (const std::bad_alloc&) {
        printError(QStringLiteral("Not enough memory"));
    } catch (const std::exception& error) {
        printError(QString::fromUtf8(error.what()));
    }
    // Runs after dispatch() has returned or unwound, on success and on failure alike, when the
    // frames that held text are free to be overwritten.
    wipeStack();
    return status;
}

int CommandLine::dispatch()
{
    // Words after "--" are not options: "generate -- --help" does not print the help but fails on
    // the unexpected argument '--help'.
    const qsizetype end = args_.contains(QStringLiteral("--")) ? args_.indexOf(QStringLiteral("--")) : args_.size();
    const QStringList options = args_.mid(0, end);
    // Looked for before the command is, so help and version work beside an unknown command or a
    // wrong option.
    if (options.contains(QStringLiteral("--help")) || options.contains(QStringLiteral("-h"))) {
        printOut(helpText());
        return kSuccess;
    }
    if (options.contains(QStringLiteral("--version"))) {
        printOut(QStringLiteral("quorvane-cli " QV_VERSION "\n"));
        return kSuccess;
    }

    const auto& table = commands();
    auto command = std::find_if(table.begin(), table.end(),
                                [&](const Command& c) { return !args_.isEmpty() && c.name == args_.first(); });
    QStringList words = args_;
    // The command's name is removed, or the parser would report it as an unexpected argument.
    if (command != table.end()) {
        words.removeFirst();
    } else if (args_.isEmpty() || (args_.first().startsWith(u'-') && args_.first() != u"-")) {
        // A first word that is an option belongs to generate and stays in words, so "-l 12" acts
        // as "generate -l 12". The table must keep a row with this name, because the result is
        // used below without a test for end(). A lone "-" is taken as an unknown command.
        command = std::find_if(table.begin(), table.end(), [](const Command& c) { return c.name == u"generate"; });
    } else {
        throw UsageError{QStringLiteral("unknown command '%1'").arg(args_.first())};
    }

    QCommandLineParser parser;
    for (const Option& option : command->options)
        parser.addOption(QCommandLineOption(option.names, option.help, option.valueName));
    // QCommandLineParser takes the first word as the program name and skips it.
    words.prepend(QStringLiteral("quorvane-cli"));
    // parse() only reports a problem, where process() would print and exit by itself; so errors
    // reach run() and get its status 2.
    if (!parser.parse(words)) {
        if (!parser.unknownOptionNames().isEmpty()) {
            const QString name = parser.unknownOptionNames().first();
            // One call fills in all three values together, so a percent sequence in the option's
            // name is not replaced by a later value.
            throw UsageError{QStringLiteral("unknown option '%1%2' for '%3'")
                                 .arg(name.size() == 1 ? u"-" : u"--", name, command->name)};
        }
        const QString error = parser.errorText();
        // Takes the option out of Qt's quotes: "Missing value after '--length'." becomes "--length
        // needs a value". Any other wording is passed on unchanged.
        const qsizetype open = error.indexOf(u'\''), close = error.lastIndexOf(u'\'');
        if (error.startsWith(QStringLiteral("Missing value")) && open >= 0 && close > open)
            throw UsageError{QStringLiteral("%1 needs a value").arg(error.mid(open + 1, close - open - 1))};
        throw UsageError{error};
    }
    if (!parser.positionalArguments().isEmpty())
        throw UsageError{QStringLiteral("unexpected argument '%1' for '%2'")
                             .arg(parser.positionalArguments().first(), command->name)};
    // The table holds pointers to member functions, so the call needs this object.
    return (this->*command->run)(parser);
}

int CommandLine::types(const QCommandLineParser& parser)
{
    const std::optional<int> requested = requestedLength(parser);
    const bool repeats = parser.isSet(QStringLiteral("repeats"));
    QString text = QStringLiteral("INDEX NAME               BITS SIZE DISTINCT  ENTRY\n");
    for (int type = 0; type < kPasswordTypeCount; ++type) {
        const QStringView set = passwordTypeSet(type);
        const int length = resolvedLength(type, requested, repeats);
        // The test for the custom type comes first, so distinctOf() is not asked about a set that
        // has no fixed characters. A length above the distinct count shows "-" in place of bits:
        // 30 from 10 characters without repeats cannot be made.
        const bool possible = type != kCustomType && (repeats || length <= distinctOf(type));
        const QString bits = possible ? QString::number(PasswordEntropy(set, length, repeats), 'f', 1) : QStringLiteral("-");
        const QString size = type == kCustomType ? QStringLiteral("-") : QString::number(set.size());
        const QString distinct = type == kCustomType ? QStringLiteral("-") : QString::number(distinctOf(type));
        // The widths 5, 16, 6, 4 and 8 match the heading above; change them together.
        text += QStringLiteral("%1 %2 %3 %4 %5  %6\n")
                    .arg(type, 5)
                    .arg(passwordTypeShortName(type), -16)
                    .arg(bits, 6)
                    .arg(size, 4)
                    .arg(distinct, 8)
                    .arg(passwordTypeEntry(type));
    }
    printOut(text);
    return kSuccess;
}

int CommandLine::generate(const QCommandLineParser& parser)
{
    const bool typeGiven = parser.isSet(QStringLiteral("type"));
    int type = typeGiven ? parseType(parser.value(QStringLiteral("type"))) : kDefaultType;
    const std::optional<int> requested = requestedLength(parser);
    // A count of 0 is allowed, and the loops below then make no password.
    const qint64 count = parser.isSet(QStringLiteral("count"))
                             ? parseNumber(QStringLiteral("--count"), parser.value(QStringLiteral("count")), 0,
                                           std::numeric_limits<qint64>::max())
                             : 1;
    const bool repeats = parser.isSet(QStringLiteral("repeats"));
    const bool custom = parser.isSet(QStringLiteral("custom"));
    if (custom) {
        // Naming the custom type together with --custom is accepted; only a different type
        // contradicts it.
        if (typeGiven && type != kCustomType)
            throw UsageError{QStringLiteral("--custom makes type %1 (custom); it cannot be combined with --type %2")
                                 .arg(kCustomType)
                                 .arg(type)};
        type = kCustomType;
    } else if (type == kCustomType) {
        throw UsageError{QStringLiteral("the custom type needs --custom CHARS")};
    }
    const int length = resolvedLength(type, requested, repeats);

    QString set;
    if (type == kCustomType) {
        // Without --repeats "a b a" becomes "aba" and then "ab"; with --repeats it stays "aba".
        // Spaces go first, so a set of nothing but spaces is caught as empty below.
        set = RemoveSpaces(parser.value(QStringLiteral("custom")));
        if (!repeats)
            set = RemoveDuplicates(set);
        if (set.isEmpty())
            throw UsageError{QStringLiteral("the custom character set is empty (spaces are removed)")};
    } else {
        set = passwordTypeSet(type).toString();
        // Only an explicit length can fail here, since the default is already cut to the distinct
        // count. A custom set is not compared with the length at this point.
        if (!repeats && length > distinctOf(type))
            throw UsageError{QStringLiteral("length %1 exceeds the %2 distinct characters of type %3 (%4); "
                                            "add --repeats or choose a shorter length")
                                 .arg(length)
                                 .arg(distinctOf(type))
                                 .arg(type)
                                 .arg(passwordTypeShortName(type))};
    }

    const bool sealed = parser.isSet(QStringLiteral("seal"));
    // These options matter only to a sealed list. Ignoring them could leave a user who named a
    // recipient with a list in clear.
    for (const char* name : {"recipient", "recipients-file", "armor", "passphrase-file"})
        if (!sealed && parser.isSet(QString::fromLatin1(name)))
            throw UsageError{QStringLiteral("--%1 needs --seal").arg(QString::fromLatin1(name))};

    SystemRandom random;
    PasswordGenerator generator(set, length, repeats, type == kCustomType, random);
    // The length is taken back from the generator, and both the report and the buffer use it in
    // place of the requested one.
    const int passwordLength = generator.passwordLength();
    if (parser.isSet(QStringLiteral("entropy"))) {
        const QByteArray report = strengthReport(set, passwordLength, repeats, count).toLocal8Bit();
        // Standard error keeps the report out of the list when standard output is piped.
        std::fputs(report.constData(), stderr);
    }

    // Passwords are drawn unit by unit, so a pair in the set can be split.
    const bool wellFormed = std::none_of(set.begin(), set.end(), [](QChar c) { return c.isSurrogate(); });
    SecretText password;
    // Sized once and overwritten by each password, so a large count does not spread copies through
    // memory.
    password.resize(passwordLength);
    if (sealed) {
        // Made before sealRecipients(), so a refused terminal or output path shows up before the
        // passphrase prompt.
        SealedOutput out(outputPath(parser), parser.isSet(QStringLiteral("armor")));
        SealedListWriter writer(sealRecipients(parser), armorOf(parser), out.sink(),
                                wellFormed ? TextEncoding::Utf8 : TextEncoding::Utf16LE);
        for (qint64 n = 0; n < count; ++n) {
            generator.next(password.data());
            writer.append(password.view());
            // Every password gets its line break, the last one included, as finish(true) does for
            // the plain list below.
            writer.append(u"\r\n");
        }
        // finish() completes the sealed data and commit() then puts the file in place. An
        // exception before that point skips the commit.
        writer.finish();
        out.commit();
        return kSuccess;
    }

    // Passwords go straight to their destination, so memory stays flat at any count.
    LineWriter out(outputPath(parser));
    if (out.toFile())
        out.start(fileEncodingFor(codePageHolds(set), wellFormed), !codePageHolds(set));
    else
        out.start(TextEncoding::Utf8, false);
    for (qint64 n = 0; n < count; ++n) {
        generator.next(password.data());
        out.line(password.view());
    }
    out.finish(true);
    return kSuccess;
}

int CommandLine::encrypt(const QCommandLineParser& parser)
{
    Input input(inputPath(parser));
    SecretText passphrase;
    readPassphrase(parser, passphrase);

    // A file without a mark is read twice: once to learn its encoding.
    std::optional<TextEncoding> unmarked;
    if (input.seekable()) {
        unmarked = LineReader::scanUnmarked(input);
        // The scan has consumed the input, so the reader needs it back at the first byte.
        input.rewind();
    }
    // For input that cannot be read again, such as a pipe, unmarked stays without a value and the
    // reader has to do without the hint.
    LineReader reader(input, unmarked);
    LineWriter out(outputPath(parser));
    // Encrypted lines are ASCII: any encoding holds them.
    out.start(reader.hasMark() ? reader.encoding() : out.toFile() ? TextEncoding::Ansi : TextEncoding::Utf8,
              reader.hasMark());
    LineCipher cipher(passphrase);
    SecretText line;
    // One cipher runs through the whole list, so the lines must go through it once each and in
    // order; a line skipped or repeated would change all that follow.
    while (reader.next(line))
        out.line(cipher.encrypt(line.view()));
    // Keeps the end of the input: a last line without a break is written without one.
    out.finish(reader.endedWithBreak());
    return kSuccess;
}

int CommandLine::decrypt(const QCommandLineParser& parser)
{
    Input input(inputPath(parser));
    SecretText passphrase;
    readPassphrase(parser, passphrase);
    const bool force = parser.isSet(QStringLiteral("force"));

    // A first pass checks every line before anything is written; only the
    // ciphertext is kept for the second, when the input cannot be read twice.
    input.keepForRewind();
    bool fits = true, wellFormed = true;
    TextEncoding encoding;
    {
        // The block ends the first pass: its cipher and its line are destroyed before the second
        // pass begins.
        LineReader reader(input);
        LineCipher cipher(passphrase);
        SecretText line;
        qint64 number = 0;
        while (reader.next(line)) {
            ++number;
            const QStringView plain = cipher.decrypt(line.view());
            // Lines are counted from 1, and the first one that fails stops the command before the
            // output is opened. With --force the test is skipped, which is the one way for
            // wellFormed to become false below.
            if (!force && !isText(plain))
                throw EngineError(ErrorCode::NotTextAfterDecrypt, {QString::number(number)});
            // Once false, both flags stay false: a single line outside the code page decides the
            // encoding of the whole file.
            fits = fits && codePageHolds(plain);
            wellFormed = wellFormed && isValidUtf16(plain);
        }
        encoding = reader.encoding();
    }
    input.rewind();

    // Gets the encoding found by the first pass, so both passes read the same characters and the
    // cipher sees the same input.
    LineReader reader(input, encoding);
    // Opened only now, after all lines have passed the check.
    LineWriter out(outputPath(parser));
    if (reader.hasMark())
        out.start(reader.encoding(), true);
    else if (out.toFile())
        out.start(fileEncodingFor(fits, wellFormed), !fits);
    else
        out.start(wellFormed ? TextEncoding::Utf8 : TextEncoding::Utf16LE, !wellFormed);
    // A new cipher, since the first one's state has moved on to the end of the list; the second
    // pass must start again from the key.
    LineCipher cipher(passphrase);
    SecretText line;
    while (reader.next(line))
        out.line(cipher.decrypt(line.view()));
    out.finish(reader.endedWithBreak());
    return kSuccess;
}

int CommandLine::seal(const QCommandLineParser& parser)
{
    Input input(inputPath(parser));
    // Comes before sealRecipients(), so an output that cannot be used is reported before any
    // passphrase is typed.
    SealedOutput out(outputPath(parser), parser.isSet(QStringLiteral("armor")));
    const std::vector<age::Recipient> recipients = sealRecipients(parser);
    std::optional<TextEncoding> unmarked;
    if (input.seekable()) {
        unmarked = LineReader::scanUnmarked(input);
        input.rewind();
    }
    LineReader reader(input, unmarked);
    SecretText line;
    // Read ahead of the loop because the writer below needs the reader's encoding when it is made.
    bool more = reader.next(line);
    // Only UTF-16 input can hold a lone surrogate, which UTF-8 would lose.
    const bool utf16 = reader.encoding() == TextEncoding::Utf16LE || reader.encoding() == TextEncoding::Utf16BE;
    SealedListWriter writer(recipients, armorOf(parser), out.sink(), utf16 ? TextEncoding::Utf16LE : TextEncoding::Utf8);
    for (bool first = true; more; more = reader.next(line), first = false) {
        // The break goes before each line but the first, so "a" and "b" give "a", CR LF, "b".
        // Whether one more follows depends on the input's own end, which is known only after the
        // loop.
        if (!first)
            writer.append(u"\r\n");
        writer.append(line.view());
    }
    if (reader.endedWithBreak())
        writer.append(u"\r\n");
    writer.finish();
    // Last on purpose: a reading or sealing error before it leaves the commit undone.
    out.commit();
    return kSuccess;
}

int CommandLine::unseal(const QCommandLineParser& parser)
{
    Input input(inputPath(parser));
    const std::vector<age::Identity> identities = unsealIdentities(parser);
    // Sealed bytes are no secret; the list they open to is wiped with it.
    QByteArray sealed;
    std::uint8_t block[65536];
    // Reads blocks of up to 65536 bytes until read() gives 0 or less. The sealed list is held
    // whole, as openSealedBytes() takes it in one piece.
    for (qsizetype got; (got = input.read(block, sizeof block)) > 0;)
        sealed.append(reinterpret_cast<const char*>(block), got);
    PasswordList list;
    // Comes before the output is opened, so a wrong key or passphrase that throws here does not
    // touch the file named by --output.
    openSealedBytes(list, sealed, identities);

    bool fits = true, wellFormed = true;
    // Looks at all lines first, because the encoding must be chosen before the first one is
    // written.
    for (qsizetype i = 0; i < list.lineCount(); ++i) {
        fits = fits && codePageHolds(list.line(i));
        wellFormed = wellFormed && isValidUtf16(list.line(i));
    }
    LineWriter out(outputPath(parser));
    const TextEncoding inner = list.encoding();
    if (!out.toFile())
        out.start(wellFormed ? TextEncoding::Utf8 : TextEncoding::Utf16LE, !wellFormed);
    else if (inner == TextEncoding::Utf8 || inner == TextEncoding::Utf16LE || inner == TextEncoding::Utf16BE)
        out.start(inner, true);
    else
        out.start(fileEncodingFor(fits, wellFormed), !fits);
    for (qsizetype i = 0; i < list.lineCount(); ++i)
        out.line(list.line(i));
    // Passes on whether the opened list ended with a line break, so sealing and unsealing do not
    // add or lose one.
    out.finish(list.endsWithLineBreak());
    return kSuccess;
}

} // namespace qv::cli
