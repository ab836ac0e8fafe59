/*
 * Builds the help texts as strings and prints nothing itself. The general text walks the command
 * table for names and summaries, and a command's own text walks that command's options; both pass
 * their entries through one wrapping function that keeps the descriptions in a column. The
 * description of the default password is computed from the generator, and the command table uses
 * it as well.
 */
#include "cli/commandline/Help.h"

#include "engine/generation/EveryClassGenerator.h"
#include "engine/generation/PasswordTypes.h"

namespace qv::cli {
namespace {

// "-t, --type TYPE", or "    --custom CHARS" for a long name alone.
QString optionSynopsis(const Option& option)
{
    // A one-letter first name takes four columns as "-t, ", so a row with a long name alone gets
    // four blanks and all long names line up.
    QString synopsis = option.names.first().size() == 1 ? QString() : QStringLiteral("    ");
    // The first name is recognized by value, not by position, so the names of a row must differ or
    // a comma goes missing.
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
    QString out;
    QString row = head;
    for (const QString& word : text.split(u' ')) {
        // A row may fill column 80: 74 characters, a blank and a 5-letter word make 80 and stay, a
        // 6-letter word breaks. The second condition keeps a word on a row that holds nothing but
        // its indent, so a word too long for the column runs over instead of leaving a blank row
        // before it.
        if (row.size() + 1 + word.size() > 80 && row.size() > indent) {
            out += row + u'\n';
            row = QString(indent, u' ');
        }
        // A padded head or a fresh indent already ends in a blank, so adding another would shift
        // the first word out of the column.
        row += (row.isEmpty() || row.endsWith(u' ') ? QString() : QStringLiteral(" ")) + word;
    }
    return out + row + u'\n';
}

} // namespace

// With 20 characters from 62, free draws would give 20 x log2(62) = 119.08 bits; requiring every
// class rules some passwords out, hence the 119.04. The numbers follow the engine's constants, but
// the words "letters and digits" are fixed text and must be changed along with kDefaultType.
QString defaultPassword()
{
    return QStringLiteral("%1 letters and digits (%2), each class at least once, %3 bits")
        .arg(kDefaultLength)
        .arg(passwordTypeShortName(kDefaultType))
        .arg(EveryClassGenerator(passwordTypeSet(kDefaultType), kDefaultLength, true).bits(), 0, 'f', 2);
}

QString helpText(const std::vector<Command>& commands)
{
    QString text = QStringLiteral("Usage: quorvane-cli [COMMAND] [OPTIONS] [FILE]\n\n");
    text += wrapped(QStringLiteral("With no command, 'generate':"), defaultPassword() + u'.', 0);
    text += QStringLiteral("\nCommands:\n");
    // Two blanks and the name padded on the right to 10 make the 12 columns passed as the indent,
    // so wrapped summaries continue under their first word.
    for (const Command& command : commands)
        text += wrapped(QStringLiteral("  %1").arg(command.name, -10), command.summary, 12);
    // help, -h and -v are no rows of the table, so they are typed here and aligned by hand with
    // the columns used above.
    text += QStringLiteral("  help      show a command's options: quorvane-cli help COMMAND\n"
                           "\n"
                           "  -h, --help                  show this text; after a command, its options\n"
                           "  -v, --version               show the version\n"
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

// help has no Command row that commandHelp could describe, so its usage is fixed text.
QString helpHelp()
{
    return QStringLiteral("Usage: quorvane-cli help [COMMAND]\n\n"
                          "Show the commands, or one command's options (the same as quorvane-cli COMMAND --help).\n");
}

QString commandHelp(const Command& command)
{
    // Summaries are stored in lower case without a full stop to suit the command list; here the
    // first letter is raised and the stop added. The three texts go in through one arg() call, so
    // a percent sign and digit inside one of them is not taken for a placeholder.
    QString text = QStringLiteral("Usage: quorvane-cli %1 [OPTIONS]%2\n\n%3.\n\n")
                       .arg(command.name, command.operand.isEmpty() ? QString() : u' ' + command.operand,
                            command.summary.left(1).toUpper() + command.summary.mid(1));
    if (command.operand == u"[FILE]")
        text += QStringLiteral("FILE is the list to read; none or \"-\": standard input.\n\n");
    if (!command.note.isEmpty())
        text += wrapped(QString(), command.note, 0) + u'\n';
    // The synopsis is padded to 28 after two blanks, which gives the indent of 30. "-R,
    // --recipients-file FILE" takes 26; a synopsis over 28 pushes the first line of its help to
    // the right.
    for (const Option& option : command.options)
        text += wrapped(QStringLiteral("  %1").arg(optionSynopsis(option), -28), option.help, 30);
    text +=
        wrapped(QStringLiteral("  %1").arg(QStringLiteral("-h, --help"), -28), QStringLiteral("show this text"), 30);
    return text;
}

} // namespace qv::cli
