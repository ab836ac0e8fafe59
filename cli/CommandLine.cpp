#include "cli/CommandLine.h"

#include "cli/Passphrase.h"
#include "crypto/cryptobase.h"
#include "crypto/wipe.h"
#include "engine/EngineError.h"
#include "engine/ListFile.h"
#include "engine/ListProtection.h"
#include "engine/PasswordEntropy.h"
#include "engine/PasswordGenerator.h"
#include "engine/PasswordList.h"
#include "engine/PasswordTypes.h"
#include "engine/RandomSource.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <unistd.h>

namespace qv::cli {
namespace {

constexpr int kMaxCliLength = 128;

constexpr char kUsageText[] =
    "Usage: quorvane-cli COMMAND [OPTIONS]\n"
    "\n"
    "Commands:\n"
    "  types                      list the password types\n"
    "  generate [OPTIONS]         make passwords\n"
    "      --type INDEX|NAME      password type (default 0, see 'types')\n"
    "      --length N             characters per password, 4 to 128 (default 4)\n"
    "      --count N              number of passwords (default 1)\n"
    "      --repeats              allow a character more than once\n"
    "      --custom CHARS         custom character set (type 13); spaces are removed,\n"
    "                             and repeated characters unless --repeats\n"
    "      --output FILE          write a saved-list file instead of standard output\n"
    "      --entropy              print the entropy of one password to standard error\n"
    "  encrypt|decrypt [OPTIONS]  encrypt or decrypt every line of a saved list\n"
    "      --input FILE           read FILE (default standard input)\n"
    "      --output FILE          write FILE (default standard output)\n"
    "      --passphrase-file FILE take the passphrase from the first line of FILE;\n"
    "                             without it the terminal asks, echo off\n"
    "\n"
    "  --help                     show this text\n"
    "  --version                  show the version\n"
    "\n"
    "Exit status: 0 success, 1 failure, 2 usage error.\n";

// A mistake in the command line: exit status 2.
struct UsageError {
    QString message;
};

void printError(const QString& message)
{
    std::fprintf(stderr, "quorvane-cli: %s\n", message.toLocal8Bit().constData());
}

qint64 parseNumber(const QString& option, const QString& text, qint64 min, qint64 max)
{
    bool ok = !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) { return c.isDigit() && c.unicode() < 0x80; });
    const qint64 value = ok ? text.toLongLong(&ok) : 0;
    if (!ok || value < min || value > max)
        throw UsageError{QStringLiteral("%1 must be a whole number from %2 to %3, not '%4'")
                             .arg(option)
                             .arg(min)
                             .arg(max)
                             .arg(text)};
    return value;
}

int parseType(const QString& text)
{
    const int byName = passwordTypeByShortName(text);
    if (byName >= 0)
        return byName;
    bool ok = false;
    const int index = text.toInt(&ok);
    if (ok && index >= 0 && index < kPasswordTypeCount && text == QString::number(index))
        return index;
    throw UsageError{QStringLiteral("unknown password type '%1' (see 'quorvane-cli types')").arg(text)};
}

void writeOut(const char* data, std::size_t size)
{
    if (size && std::fwrite(data, 1, size, stdout) != size)
        throw EngineError(ErrorCode::CannotWriteOutput, {systemReason(errno)});
}

void flushOut()
{
    if (std::fflush(stdout) != 0)
        throw EngineError(ErrorCode::CannotWriteOutput, {systemReason(errno)});
}

// Standard input whole, bounded so that a text too long for the list fails
// before it fills the memory.
QByteArray readStandardInput()
{
    const qint64 limit = 3 * PasswordList::Capacity + 3;
    QByteArray bytes;
    char block[65536];
    for (;;) {
        const std::size_t got = std::fread(block, 1, sizeof block, stdin);
        bytes.append(block, qsizetype(got));
        if (bytes.size() > limit) {
            wipe(block, sizeof block);
            wipe(bytes.data(), std::size_t(bytes.size()));
            throw EngineError(ErrorCode::CapacityExceeded);
        }
        if (got < sizeof block)
            break;
    }
    wipe(block, sizeof block);
    if (std::ferror(stdin))
        throw EngineError(ErrorCode::CannotReadInput, {systemReason(errno)});
    return bytes;
}

} // namespace

CommandLine::CommandLine(int argc, char** argv)
{
    for (int k = 1; k < argc; ++k)
        args_.append(QString::fromLocal8Bit(argv[k]));
}

int CommandLine::run()
{
    // A closed pipe is reported as a write error rather than killing silently.
    std::signal(SIGPIPE, SIG_IGN);
    try {
        if (args_.contains(QStringLiteral("--help"))) {
            std::fputs(kUsageText, stdout);
            return kSuccess;
        }
        if (args_.contains(QStringLiteral("--version"))) {
            std::puts("quorvane-cli " QV_VERSION);
            return kSuccess;
        }
        if (args_.isEmpty())
            throw UsageError{QStringLiteral("no command given")};
        const QString command = args_.first();
        if (command == u"types") {
            if (args_.size() > 1)
                throw UsageError{QStringLiteral("'types' takes no options")};
            return types();
        }
        if (command == u"generate")
            return generate();
        if (command == u"encrypt" || command == u"decrypt")
            return transform(command == u"encrypt");
        throw UsageError{QStringLiteral("unknown command '%1'").arg(command)};
    } catch (const UsageError& error) {
        printError(error.message);
        std::fputs("Try 'quorvane-cli --help'.\n", stderr);
        return kUsage;
    } catch (const EngineError& error) {
        printError(error.message());
    } catch (const CipherError& error) {
        printError(QString::fromUtf8(error.what()));
    } catch (const std::bad_alloc&) {
        printError(QStringLiteral("Out of memory"));
    } catch (const std::exception& error) {
        printError(QString::fromUtf8(error.what()));
    }
    return kFailure;
}

QString CommandLine::optionValue(qsizetype& k)
{
    if (k + 1 >= args_.size())
        throw UsageError{QStringLiteral("%1 needs a value").arg(args_[k])};
    return args_[++k];
}

int CommandLine::types()
{
    std::printf("%-5s %-16s %4s %8s  %s\n", "INDEX", "NAME", "SIZE", "DISTINCT", "ENTRY");
    for (int type = 0; type < kPasswordTypeCount; ++type) {
        const QStringView set = passwordTypeSet(type);
        const QByteArray name = passwordTypeShortName(type).toUtf8();
        const QByteArray entry = passwordTypeEntry(type).toUtf8();
        if (type == kCustomType)
            std::printf("%5d %-16s %4s %8s  %s\n", type, name.constData(), "-", "-", entry.constData());
        else
            std::printf("%5d %-16s %4lld %8lld  %s\n", type, name.constData(), (long long)set.size(),
                        (long long)RemoveDuplicates(set).size(), entry.constData());
    }
    flushOut();
    return kSuccess;
}

CommandLine::GenerateOptions CommandLine::parseGenerate()
{
    GenerateOptions options;
    for (qsizetype k = 1; k < args_.size(); ++k) {
        const QString& arg = args_[k];
        if (arg == u"--type") {
            options.type = parseType(optionValue(k));
            options.typeGiven = true;
        } else if (arg == u"--length") {
            options.length = int(parseNumber(arg, optionValue(k), kMinLength, kMaxCliLength));
        } else if (arg == u"--count") {
            options.count = parseNumber(arg, optionValue(k), 0, 2147483647);
        } else if (arg == u"--repeats") {
            options.repeats = true;
        } else if (arg == u"--custom") {
            options.custom = optionValue(k);
        } else if (arg == u"--output") {
            options.output = optionValue(k);
        } else if (arg == u"--entropy") {
            options.entropy = true;
        } else {
            throw UsageError{QStringLiteral("unknown option '%1' for 'generate'").arg(arg)};
        }
    }
    if (options.custom) {
        if (options.typeGiven && options.type != kCustomType)
            throw UsageError{QStringLiteral("--custom makes type %1 (custom); it cannot be combined with --type %2")
                                 .arg(kCustomType)
                                 .arg(options.type)};
        options.type = kCustomType;
    } else if (options.type == kCustomType) {
        throw UsageError{QStringLiteral("the custom type needs --custom CHARS")};
    }
    return options;
}

int CommandLine::generate()
{
    GenerateOptions options = parseGenerate();

    QString set;
    if (options.type == kCustomType) {
        set = RemoveSpaces(*options.custom);
        if (!options.repeats)
            set = RemoveDuplicates(set);
        if (set.isEmpty())
            throw UsageError{QStringLiteral("the custom character set is empty (spaces are removed)")};
    } else {
        set = passwordTypeSet(options.type).toString();
        const qsizetype distinct = RemoveDuplicates(set).size();
        if (!options.repeats && options.length > distinct)
            throw UsageError{QStringLiteral("length %1 exceeds the %2 distinct characters of type %3 (%4); "
                                            "add --repeats or choose a shorter length")
                                 .arg(options.length)
                                 .arg(distinct)
                                 .arg(options.type)
                                 .arg(passwordTypeShortName(options.type))};
    }

    SystemRandom random;
    PasswordGenerator generator(set, options.length, options.repeats, options.type == kCustomType, random);
    const int length = generator.passwordLength();
    if (options.entropy)
        std::fprintf(stderr, "Entropy: %.4f bits per password\n", PasswordEntropy(set, length, options.repeats));

    if (options.output) {
        PasswordList list;
        // The whole list is checked first, so a huge count fails at once.
        if (qint64(length + 2) * options.count > PasswordList::Capacity)
            throw EngineError(ErrorCode::CapacityExceeded);
        QString password(length, Qt::Uninitialized);
        char16_t* units = reinterpret_cast<char16_t*>(password.data());
        for (qint64 n = 0; n < options.count; ++n) {
            generator.next(units);
            list.addLine(password);
        }
        wipeString(password);
        list.SaveToFile(*options.output);
        return kSuccess;
    }

    // Standard output is streamed, so any count runs in constant memory.
    QString password(length, Qt::Uninitialized);
    char16_t* units = reinterpret_cast<char16_t*>(password.data());
    QByteArray chunk;
    chunk.reserve(qsizetype(1) << 16);
    try {
        for (qint64 n = 0; n < options.count; ++n) {
            generator.next(units);
            appendEncoded(password, TextEncoding::Utf8, chunk);
            chunk.append('\n');
            if (chunk.size() >= (qsizetype(1) << 16) - 4 * kMaxCliLength - 1) {
                writeOut(chunk.constData(), std::size_t(chunk.size()));
                chunk.resize(0);
            }
        }
        writeOut(chunk.constData(), std::size_t(chunk.size()));
        flushOut();
    } catch (...) {
        wipe(chunk.data(), std::size_t(chunk.capacity()));
        wipeString(password);
        throw;
    }
    wipe(chunk.data(), std::size_t(chunk.capacity()));
    wipeString(password);
    return kSuccess;
}

CommandLine::TransformOptions CommandLine::parseTransform()
{
    TransformOptions options;
    for (qsizetype k = 1; k < args_.size(); ++k) {
        const QString& arg = args_[k];
        if (arg == u"--input")
            options.input = optionValue(k);
        else if (arg == u"--output")
            options.output = optionValue(k);
        else if (arg == u"--passphrase-file")
            options.passphraseFile = optionValue(k);
        else
            throw UsageError{QStringLiteral("unknown option '%1' for '%2'").arg(arg, args_.first())};
    }
    return options;
}

int CommandLine::transform(bool encrypt)
{
    const TransformOptions options = parseTransform();

    PasswordList list;
    if (options.input) {
        list.LoadFromFile(*options.input);
    } else {
        QByteArray bytes = readStandardInput();
        DecodedText decoded = decodeListFile(bytes);
        wipe(bytes.data(), std::size_t(bytes.size()));
        list.setEncoding(decoded.encoding);
        try {
            list.setText(decoded.text);
        } catch (...) {
            wipeString(decoded.text);
            throw;
        }
        wipeString(decoded.text);
    }

    QString passphrase = options.passphraseFile ? readPassphraseFile(*options.passphraseFile)
                                                : readPassphraseFromTerminal();
    if (passphrase.isEmpty())
        throw EngineError(ErrorCode::EmptyPassphrase);
    try {
        if (encrypt)
            EncryptList(list, passphrase);
        else
            DecryptList(list, passphrase);
    } catch (...) {
        wipeString(passphrase);
        throw;
    }
    wipeString(passphrase);

    if (options.output) {
        list.SaveToFile(*options.output);
        return kSuccess;
    }
    QString text = list.text();
    QByteArray bytes = encodeListFile(text, list.encoding());
    wipeString(text);
    try {
        writeOut(bytes.constData(), std::size_t(bytes.size()));
        flushOut();
    } catch (...) {
        wipe(bytes.data(), std::size_t(bytes.size()));
        throw;
    }
    wipe(bytes.data(), std::size_t(bytes.size()));
    return kSuccess;
}

} // namespace qv::cli
