// seal and unseal: lists in the age format, for a passphrase or age keys.

#include "cli/commands/Commands.h"
#include "cli/commands/Sealing.h"
#include "cli/io/Output.h"
#include "cli/io/Passphrase.h"
#include "cli/io/TextStream.h"
#include "engine/EngineError.h"
#include "engine/storage/ListFile.h"
#include "engine/storage/ListFileWriter.h"
#include "engine/storage/SealedList.h"

namespace qv::cli {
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
    if (identities.empty() || passphraseSource.file) {
        SecretText passphrase;
        readPassphrase(passphraseSource, passphrase, Asked::Once);
        for (age::Identity& identity : passphraseIdentities(passphrase.view()))
            identities.push_back(std::move(identity));
    }
    return identities;
}

} // namespace

int seal(const SealRequest& request)
{
    const Sealing& sealing = request.sealing;
    Input input(request.list);
    Output out(request.output);
    const std::vector<age::Recipient> recipients = sealRecipients(sealing);
    std::optional<TextEncoding> unmarked;
    if (input.seekable()) {
        unmarked = LineReader::scanUnmarked(input);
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
    for (; utf16 && more; more = reader.next(line)) {
        lone = lone || !isValidUtf16(line.view());
        for (const QChar unit : line.view())
            held.append(unit.unicode());
        held.append(u'\n');
    }
    SealedListWriter sealer(recipients, sealing.armor, out.sink());
    ListFileWriter writer(lone ? kSealedListWithLoneSurrogates : kSealedList,
                          [&sealer](QByteArrayView bytes) { sealer.write(bytes); });
    for (QStringView rest = held.view(); !rest.isEmpty();) {
        const qsizetype end = rest.indexOf(u'\n');
        writer.line(rest.first(end));
        rest = rest.sliced(end + 1);
    }
    for (; more; more = reader.next(line))
        writer.line(line.view());
    writer.finish(reader.endedWithBreak() ? FinalBreak::Yes : FinalBreak::No);
    sealer.finish();
    out.commit();
    return kSuccess;
}

int unseal(const UnsealRequest& request)
{
    const PassphraseSource& passphrase = request.passphrase;
    const QStringList& identityFiles = request.identityFiles;
    const ListOutput& output = request.output;
    Input input(request.list);
    // The list is read twice, a pipe from a copy of its sealed bytes.
    input.keepForRewind();
    return input.blamingChange([&] {
        SealedListReader reader({[&input](char* buffer, qsizetype count) {
                                     return input.read(reinterpret_cast<std::uint8_t*>(buffer), count);
                                 },
                                 [&input] { input.rewind(); }},
                                [&](SealedFor sealed) { return unsealIdentities(identityFiles, passphrase, sealed); });
        Output out(output);
        reader.writeTo(outputFormat(output, reader.chooser()), out.sink());
        out.commit();
        return kSuccess;
    });
}

} // namespace qv::cli
