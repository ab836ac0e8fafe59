/*
 * Turns the key options of a sealed list into age recipients or identities. A named file goes to
 * the file readers; "-" is read here into a SecretBytes buffer, bounded by kMaxKeyFile, and parsed
 * through a view of it. Keys on standard input that do not parse become an EngineError naming that
 * source. Without recipient options, a passphrase supplies the recipients instead.
 */
#include "cli/commands/Sealing.h"

#include "age/AgeError.h"
#include "cli/io/Arguments.h"
#include "cli/io/Input.h"
#include "engine/EngineError.h"
#include "engine/storage/SealedList.h"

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
        // Checked before the append, so text never holds more than kMaxKeyFile bytes; exactly that
        // many still pass.
        if (text.size() + std::size_t(got) > std::size_t(kMaxKeyFile))
            throw EngineError(ErrorCode::KeyFileTooLong, {input.name()});
        text.append(chunk.data(), std::size_t(got));
    }
}

// The view borrows the bytes: it holds only while they live unchanged.
std::string_view viewOf(const SecretBytes& bytes)
{
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::vector<age::Recipient> recipientsFile(const QString& file)
{
    if (file != u"-")
        return readRecipientsFile(argumentPath(file));
    const SecretBytes text = readKeysFromStandardInput();
    try {
        return age::Recipient::fromFile(viewOf(text));
    } catch (const age::AgeError&) {
        throw EngineError(ErrorCode::InvalidRecipientsFile, {QStringLiteral("standard input")});
    }
}

} // namespace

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

std::vector<age::Recipient> sealRecipients(const Sealing& sealing)
{
    // Only when both lists are empty, so keys and a passphrase never mix in one result.
    if (sealing.recipients.isEmpty() && sealing.recipientsFiles.isEmpty()) {
        SecretText passphrase;
        readPassphrase(sealing.passphrase, passphrase, Asked::Twice);
        return passphraseRecipients(passphrase.view());
    }
    std::vector<age::Recipient> recipients;
    for (const QString& key : sealing.recipients)
        recipients.push_back(parseRecipient(key));
    // File keys follow the -r keys, in the order given; a key named twice is kept twice.
    for (const QString& file : sealing.recipientsFiles)
        for (age::Recipient& recipient : recipientsFile(file))
            recipients.push_back(std::move(recipient));
    return recipients;
}

} // namespace qv::cli
