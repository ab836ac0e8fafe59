/*
 * Turns the program's arguments into one command's run and its outcome into an exit status. The
 * constructor decodes the arguments, run calls dispatch to choose, parse and execute the command,
 * and reportFailure translates whatever was thrown into a message and a status. dispatch stores
 * the command's name in command_ before it parses the options, which lets a later usage error
 * point to that command's help. Failures travel as exceptions up to run, so a command needs no
 * error printing of its own for them.
 */
#include "cli/commandline/CommandLine.h"

#include "cli/commandline/CommandTable.h"
#include "cli/commandline/Help.h"
#include "cli/commandline/Options.h"
#include "cli/commandline/ParsedOptions.h"
#include "cli/commandline/Suggestions.h"
#include "cli/io/Arguments.h"
#include "cli/io/Output.h"
#include "crypto/cryptobase.h"
#include "crypto/wipe.h"
#include "engine/EngineError.h"

#include <QCommandLineParser>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <exception>

namespace qv::cli {
namespace {

// An engine failure in the form Unix tools use, "FILE: reason"; the window
// keeps the engine's own texts.
QString unixMessage(const EngineError& error)
{
    const QStringList& v = error.values();
    // QList::value gives an empty string for a missing index, so an error carrying fewer values
    // than its text expects still prints.
    const auto value = [&v](qsizetype k) { return v.value(k); };
    switch (error.code()) {
    case ErrorCode::CannotOpenFile:
    case ErrorCode::CannotCreateFile: return QStringLiteral("%1: %2").arg(value(0), value(1));
    case ErrorCode::NoDataArrived:
        return QStringLiteral("%1: no data arrived within %2 seconds").arg(value(0), value(1));
    case ErrorCode::CannotWriteOutput: return QStringLiteral("standard output: %1").arg(value(0));
    case ErrorCode::CannotReadInput: return QStringLiteral("standard input: %1").arg(value(0));
    case ErrorCode::InputNotUtf8:
        return QStringLiteral("%1: line %2: not valid UTF-8, though the lines before were").arg(value(0), value(1));
    case ErrorCode::EmptyPassphrase: return QStringLiteral("the passphrase is empty");
    case ErrorCode::PassphraseNotUtf8: return QStringLiteral("%1: the passphrase is not valid UTF-8").arg(value(0));
    case ErrorCode::PassphraseTooLong: return QStringLiteral("%1: the passphrase is longer than 1 MiB").arg(value(0));
    case ErrorCode::InvalidRecipientsFile:
        return QStringLiteral("%1: not a recipients file: age recipients (age1...), one a line").arg(value(0));
    case ErrorCode::InvalidIdentityFile:
        return QStringLiteral("%1: no valid age key (AGE-SECRET-KEY-1...) in this file").arg(value(0));
    default: return error.message();
    }
}

// Zeroes the stack below the caller, where lines and passwords passed
// through buffers of library code.
__attribute__((noinline)) void wipeStack()
{
    // The function must not be inlined: its frame has to lie below run's, over the area that
    // dispatch and its callees used. Calling it before they return would miss their live frames.
    char area[256 * 1024];
    wipe(area, sizeof area);
}

} // namespace

CommandLine::CommandLine(int argc, char** argv)
{
    // Starts at 1 because argv[0] is the program's name.
    for (int k = 1; k < argc; ++k)
        args_.append(decodeArgument(argv[k]));
}

int CommandLine::run()
{
    // A closed pipe comes back as EPIPE, so the tool can end quietly.
    std::signal(SIGPIPE, SIG_IGN);
    int status = kFailure;
    try {
        status = dispatch();
    } catch (const FailedAfterFindings& failed) {
        // The findings already determined a status, so the one reportFailure returns is dropped
        // and only its message is used.
        reportFailure(failed.failure);
        status = failed.status;
    } catch (...) {
        status = reportFailure(std::current_exception());
    }
    // Runs after success and failure alike, once the frames of dispatch are gone.
    wipeStack();
    return status;
}

int CommandLine::reportFailure(const std::exception_ptr& failure) const
{
    try {
        // Rethrown so the handlers below can sort it by type. std::bad_alloc must be caught before
        // std::exception, its base, or its own message would never be used.
        std::rethrow_exception(failure);
    } catch (const ReaderGone&) {
        // The reader of the output has left, as "head" does once it has enough lines; that ends
        // quietly and counts as success.
        return kSuccess;
    } catch (const UsageError& error) {
        printError(error.message);
        // Before a command is known the hint is "quorvane-cli --help"; afterwards it names the
        // command, as in "quorvane-cli generate --help". The leading space belongs to the name so
        // that the empty case has none.
        const QByteArray command = command_.isEmpty() ? QByteArray() : ' ' + command_.toLocal8Bit();
        std::fprintf(stderr, "Try 'quorvane-cli%s --help'.\n", command.constData());
        return kUsage;
    } catch (const EngineError& error) {
        printError(unixMessage(error));
    } catch (const CipherError& error) {
        printError(QString::fromUtf8(error.what()));
    } catch (const std::bad_alloc&) {
        printError(QStringLiteral("Not enough memory"));
    } catch (const std::exception& error) {
        printError(QString::fromUtf8(error.what()));
    }
    return kFailure;
}

// Help and version are answered before any option is parsed, so they work even when the rest of
// the line is wrong. What remains is matched to a command, parsed with that command's options
// alone, checked for encoding and operand count, and handed to the command's run function.
int CommandLine::dispatch()
{
    const auto& table = commands();
    const auto named = [&](const QString& name) {
        return std::find_if(table.begin(), table.end(), [&](const Command& c) { return c.name == name; });
    };
    // Words after "--" are operands, so a file called --help can be named there without asking for
    // help.
    const qsizetype end = args_.contains(QStringLiteral("--")) ? args_.indexOf(QStringLiteral("--")) : args_.size();
    const QStringList options = args_.mid(0, end);
    auto command = args_.isEmpty() ? table.end() : named(args_.first());
    if (!args_.isEmpty() && args_.first() == u"help") {
        if (args_.size() == 1) {
            printOut(helpText(table));
            return kSuccess;
        }
        if (args_.size() == 2 && args_.at(1) == u"help") {
            printOut(helpHelp());
            return kSuccess;
        }
        // "help generate" shows that command's page. A further word is an error even after a known
        // command, but a suggestion is added only when the first word is unknown.
        command = named(args_.at(1));
        if (command == table.end() || args_.size() > 2)
            throw UsageError{QStringLiteral("unknown command '%1'%2")
                                 .arg(args_.mid(1).join(u' '),
                                      command == table.end() ? commandSuggestion(args_.mid(1), table) : QString())};
        printOut(commandHelp(*command));
        return kSuccess;
    }
    if (options.contains(QStringLiteral("--help")) || options.contains(QStringLiteral("-h"))) {
        // Without a recognised first word, as in "--help" alone, the general help is shown.
        printOut(command == table.end() ? helpText(table) : commandHelp(*command));
        return kSuccess;
    }
    // -v as well, as the window program takes it.
    if (options.contains(QStringLiteral("--version")) || options.contains(QStringLiteral("-v"))) {
        printOut(QStringLiteral("quorvane-cli " QV_VERSION "\n"));
        return kSuccess;
    }

    QStringList words = args_;
    if (command != table.end()) {
        // The command's name is dropped so that it is not taken for an operand.
        words.removeFirst();
    } else if (args_.isEmpty() || (args_.first().startsWith(u'-') && args_.first() != u"-")) {
        // An empty line, or one that begins with an option, means generate: "--count 3" runs as
        // "generate --count 3". A lone "-" is not an option and ends as an unknown command.
        command = named(QStringLiteral("generate"));
    } else {
        throw UsageError{QStringLiteral("unknown command '%1'%2").arg(args_.first(), commandSuggestion(args_, table))};
    }
    // Set before parsing, since the errors below rely on it for their hint.
    command_ = command->name;

    QCommandLineParser parser;
    for (const Option& option : command->options)
        parser.addOption(QCommandLineOption(option.names, option.help, option.valueName));
    // QCommandLineParser skips the first word as the program's name; without this one, the first
    // real argument would be lost.
    words.prepend(QStringLiteral("quorvane-cli"));
    if (!parser.parse(words)) {
        if (!parser.unknownOptionNames().isEmpty()) {
            // Only the first unknown option is told. The parser returns names without hyphens, so
            // they are put back by length: one for a single letter, two otherwise.
            const QString name = parser.unknownOptionNames().first();
            throw UsageError{QStringLiteral("unknown option '%1%2' for '%3'%4")
                                 .arg(name.size() == 1 ? u"-" : u"--", name, command->name,
                                      optionSuggestion(name, *command, table))};
        }
        const QString error = parser.errorText();
        // Takes the option out of Qt's quotes: "Missing value after '--output'." becomes "--output
        // needs a value". A text of another form is passed on whole.
        const qsizetype open = error.indexOf(u'\''), close = error.lastIndexOf(u'\'');
        if (error.startsWith(QStringLiteral("Missing value")) && open >= 0 && close > open)
            throw UsageError{QStringLiteral("%1 needs a value").arg(error.mid(open + 1, close - open - 1))};
        throw UsageError{error};
    }
    // Bytes that are not UTF-8 name a file exactly; as text they would be a guess.
    for (const Option& option : command->options)
        for (const QString& value : option.valueName == u"FILE" ? QStringList() : parser.values(option.names.first()))
            if (hasRawBytes(value))
                throw UsageError{QStringLiteral("%1%2 is not valid UTF-8")
                                     .arg(option.names.last().size() == 1 ? u"-" : u"--", option.names.last())};
    const QStringList operands = parser.positionalArguments();
    // The allowance is also the index of the first surplus word: 0 for a command without an
    // operand, 1 for one that takes a FILE, so "a b" reports "b".
    if (operands.size() > (command->operand.isEmpty() ? 0 : 1))
        throw UsageError{QStringLiteral("unexpected argument '%1' for '%2'")
                             .arg(operands.at(command->operand.isEmpty() ? 0 : 1), command->name)};
    // The parser is local, so it lasts until the command has returned but no longer.
    return command->run(ParsedOptions(parser, command->options));
}

} // namespace qv::cli
