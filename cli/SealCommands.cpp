// seal and unseal: lists in the age format, for a passphrase or age keys.

#include "cli/Arguments.h"
#include "cli/Options.h"
#include "cli/Output.h"
#include "cli/ParsedOptions.h"
#include "cli/Passphrase.h"
#include "cli/Sealing.h"
#include "age/AgeError.h"
#include "engine/EngineError.h"
#include "engine/storage/ListFile.h"
#include "engine/storage/ListFileWriter.h"
#include "engine/storage/SealedList.h"

#include <unistd.h>

namespace qv::cli {
namespace {

// All of standard input, for -i - and -R -.
SecretBytes readKeysFromStandardInput()
{
    Input input(QStringLiteral("-"));
    SecretBytes text;
    SecretBytes chunk(std::size_t(1) << 16);
    for (;;) {
        const qsizetype got = input.read(chunk.data(), qsizetype(chunk.size()));
        if (got == 0)
            return text;
        // Tested before the append, so text cannot grow past kMaxKeyFile; input of exactly that
        // size is still accepted.
        if (text.size() + std::size_t(got) > std::size_t(kMaxKeyFile))
            throw EngineError(ErrorCode::KeyFileTooLong, {input.name()});
        text.append(chunk.data(), std::size_t(got));
    }
}

// Borrows the bytes without a copy: the view is good only while the SecretBytes lives unchanged.
std::string_view viewOf(const SecretBytes& bytes)
{
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Standard input is read once: it holds the list, the passphrase or the
// keys of one option, not two of them. list is none when the command reads
// no list.
void refuseStandardInputTwice(const QStringList& keyFiles, const Option& keyOption, const PassphraseSource& passphrase,
                              const ListSource* list)
{
    const qsizetype fromStdin = keyFiles.count(QStringLiteral("-"));
    if (fromStdin == 0)
        return;
    // The single dash fits only a one-letter name, so the option's short name has to stand first
    // in its list.
    const QString option = QStringLiteral("-%1 -").arg(keyOption.names.first());
    if (fromStdin > 1)
        throw UsageError{QStringLiteral("standard input is read once: %1 is given twice").arg(option)};
    if (passphrase.fromStandardInput())
        throw UsageError{
            QStringLiteral("standard input cannot hold both the passphrase and the keys (%1)").arg(option)};
    // Asks for the path with the same call that seal and unseal use to open their Input, so the
    // check and the opening agree.
    if (list && inputPath(*list, passphrase) == u"-")
        throw UsageError{
            QStringLiteral("standard input cannot hold both the list and the keys (%1): name the list's file")
                .arg(option)};
}

std::vector<age::Recipient> recipientsFile(const QString& file)
{
    if (file != u"-")
        return readRecipientsFile(argumentPath(file));
    // Keys from standard input have no path to report, so a parse failure is turned into the error
    // that names standard input instead.
    const SecretBytes text = readKeysFromStandardInput();
    try {
        return age::Recipient::fromFile(viewOf(text));
    } catch (const age::AgeError&) {
        throw EngineError(ErrorCode::InvalidRecipientsFile, {QStringLiteral("standard input")});
    }
}

std::vector<age::Identity> identityFile(const QString& file)
{
    if (file != u"-")
        return readIdentityFile(argumentPath(file));
    const SecretBytes text = readKeysFromStandardInput();
    try {
        return age::Identity::fromFile(viewOf(text));
    } catch (const age::AgeError&) {
        throw EngineError(ErrorCode::InvalidIdentityFile, {QStringLiteral("standard input")});
    }
}

} // namespace

void refuseBinaryOnTerminal(const Output& out, age::Armor armor)
{
    if (!out.toFile() && armor == age::Armor::No && isatty(STDOUT_FILENO))
        throw UsageError{QStringLiteral("a sealed list is binary: name a file with --output, or add --armor")};
}

std::vector<age::Recipient> sealRecipients(const Sealing& sealing)
{
    // Without any recipient the list is sealed to a passphrase. It is asked for twice because a
    // slip in typing would leave a list that nobody can open.
    if (sealing.recipients.isEmpty() && sealing.recipientsFiles.isEmpty()) {
        SecretText passphrase;
        readPassphrase(sealing.passphrase, passphrase, Asked::Twice);
        return passphraseRecipients(passphrase.view());
    }
    // The age format lets a passphrase stand only alone in a header, so it cannot be one recipient
    // among others.
    if (sealing.passphrase.file)
        throw UsageError{QStringLiteral("a list is sealed to keys or to a passphrase, not both: "
                                        "drop --passphrase-file or the recipients")};
    // No list is known here, so only clashes among the keys and the passphrase are looked for;
    // seal makes the same check with its list before it calls this.
    refuseStandardInputTwice(sealing.recipientsFiles, opt::recipientsFile, sealing.passphrase, nullptr);
    std::vector<age::Recipient> recipients;
    for (const QString& key : sealing.recipients)
        recipients.push_back(parseRecipient(key));
    // The vector that recipientsFile returns lives until the inner loop ends, so its keys can be
    // moved out of it.
    for (const QString& file : sealing.recipientsFiles)
        for (age::Recipient& recipient : recipientsFile(file))
            recipients.push_back(std::move(recipient));
    return recipients;
}

namespace {

// The keys of every -i file, and the passphrase when no file is given or
// --passphrase-file is; refused before the passphrase is asked when they
// cannot open a list sealed for sealed.
std::vector<age::Identity> unsealIdentities(const QStringList& identityFiles, const PassphraseSource& passphraseSource,
                                            SealedFor sealed)
{
    checkOpenableWith(sealed, !identityFiles.isEmpty());
    std::vector<age::Identity> identities;
    for (const QString& file : identityFiles)
        for (age::Identity& identity : identityFile(file))
            identities.push_back(std::move(identity));
    // Tests the keys found and not the file names, so files that yielded no key would lead to the
    // passphrase as well.
    if (identities.empty() || passphraseSource.file) {
        SecretText passphrase;
        // Once is enough here: a wrong passphrase shows itself when the list does not open.
        readPassphrase(passphraseSource, passphrase, Asked::Once);
        for (age::Identity& identity : passphraseIdentities(passphrase.view()))
            identities.push_back(std::move(identity));
    }
    return identities;
}

// Clashing sources and a binary list on a terminal are refused before a passphrase is asked for.
// Lines then go from the reader through ListFileWriter, which makes the list's bytes, into
// SealedListWriter, which seals them into the output. An exception at any step skips the commit at
// the end.
int seal(const ParsedOptions& given)
{
    const ListSource list = given.listSource();
    const Sealing sealing = given.sealing();
    refuseStandardInputTwice(sealing.recipientsFiles, opt::recipientsFile, sealing.passphrase, &list);
    Input input(inputPath(list, sealing.passphrase));
    Output out(given.output());
    refuseBinaryOnTerminal(out, sealing.armor);
    const std::vector<age::Recipient> recipients = sealRecipients(sealing);
    std::optional<TextEncoding> unmarked;
    // An input that can be read twice is scanned whole, so its encoding is known before the first
    // line is written. A pipe is read with nothing told, and the reader settles the encoding at
    // the first line with a character above 127.
    if (input.seekable()) {
        unmarked = LineReader::scanUnmarked(input);
        // The scan has used up the input; without this the reader below would find only its end.
        input.rewind();
    }
    LineReader reader(input, unmarked);
    SecretText line;
    bool more = reader.next(line);
    // Only UTF-16 input can hold a lone surrogate, which UTF-8 would lose; it
    // is held (wiped after) until its end shows whether it has one.
    const bool utf16 = reader.encoding() == TextEncoding::Utf16LE || reader.encoding() == TextEncoding::Utf16BE;
    SecretText held;
    bool lone = false;
    // With utf16 set this drains the reader, and the last loop below finds nothing left. Otherwise
    // it does not run, held stays empty and the lines go straight from the reader to the writer.
    for (; utf16 && more; more = reader.next(line)) {
        lone = lone || !isValidUtf16(line.view());
        for (const QChar unit : line.view())
            held.append(unit.unicode());
        held.append(u'\n');
    }
    SealedListWriter sealer(recipients, sealing.armor, out.sink());
    // The kind of list is given when the writer is made, so the held lines must have been examined
    // by now.
    ListFileWriter writer(lone ? kSealedListWithLoneSurrogates : kSealedList,
                          [&sealer](QByteArrayView bytes) { sealer.write(bytes); });
    // Every held line was closed with a line feed above, so indexOf finds one on each pass:
    // "ab\n\n" gives "ab" and then an empty line.
    for (QStringView rest = held.view(); !rest.isEmpty();) {
        const qsizetype end = rest.indexOf(u'\n');
        writer.line(rest.first(end));
        rest = rest.sliced(end + 1);
    }
    for (; more; more = reader.next(line))
        writer.line(line.view());
    // Asked only after the reader has come to its end, when it is known whether the last line had
    // a break.
    writer.finish(reader.endedWithBreak() ? FinalBreak::Yes : FinalBreak::No);
    // The list writer sends its bytes through the sealer, so it has to finish first; the commit
    // waits for both.
    sealer.finish();
    out.commit();
    return kSuccess;
}

int unseal(const ParsedOptions& given)
{
    const ListSource list = given.listSource();
    const PassphraseSource passphrase = given.passphrase();
    const QStringList identityFiles = given.values(opt::identity);
    const ListOutput output = given.output();
    refuseStandardInputTwice(identityFiles, opt::identity, passphrase, &list);
    Input input(inputPath(list, passphrase));
    // The list is read twice, a pipe from a copy of its sealed bytes.
    input.keepForRewind();
    return input.blamingChange([&] {
        // The reader gets one callback for bytes, one to start over, and one for the keys. The
        // last is told what the list is sealed for, so unsealIdentities can refuse before it asks
        // for a passphrase.
        SealedListReader reader({[&input](char* buffer, qsizetype count) {
                                     return input.read(reinterpret_cast<std::uint8_t*>(buffer), count);
                                 },
                                 [&input] { input.rewind(); }},
                                [&](SealedFor sealed) { return unsealIdentities(identityFiles, passphrase, sealed); });
        // Made only once the reader exists, so a list that fails before that leaves the output
        // untouched.
        Output out(output);
        reader.writeTo(outputFormat(output, reader.chooser()), out.sink());
        // Reached only when writeTo has returned without an exception.
        out.commit();
        return kSuccess;
    });
}

} // namespace

// The two handlers are local to this file, so this table is the way to reach them from outside.
std::vector<Command> sealCommands()
{
    return {
        {QStringLiteral("seal"),
         QStringLiteral("seal a list in the age format for a passphrase or age keys"),
         {opt::input, opt::sealedOutput, opt::newPassphraseFile, opt::recipient, opt::recipientsFile, opt::armor},
         &seal,
         QStringLiteral("[FILE]")},
        {QStringLiteral("unseal"),
         QStringLiteral("open a sealed list (binary or armored) and write the list"),
         {opt::input, opt::output, opt::savedList, opt::passphraseFile, opt::identity},
         &unseal,
         QStringLiteral("[FILE]"),
         QStringLiteral("A list of any size opens in little memory: the file is read twice, the whole of it "
                        "authenticated before anything is written; sealed bytes from a pipe are kept for the "
                        "second reading in an unnamed file in $TMPDIR (or /tmp).")},
    };
}

} // namespace qv::cli
