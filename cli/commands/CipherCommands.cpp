// encrypt and decrypt: the list cipher over a list, a line at a time.

#include "cli/commands/Commands.h"
#include "cli/io/Output.h"
#include "cli/io/Passphrase.h"
#include "cli/io/TextStream.h"
#include "engine/storage/DecryptedText.h"
#include "engine/EngineError.h"
#include "engine/storage/LineCipher.h"
#include "engine/storage/ListFile.h"
#include "engine/storage/ListFileWriter.h"

#include <stdexcept>

namespace qv::cli {
namespace {

TextEncoding markOf(const LineReader& reader) { return reader.hasMark() ? reader.encoding() : TextEncoding::None; }

} // namespace

int encrypt(const CipherRequest& request)
{
    const PassphraseSource& passphraseSource = request.passphrase;
    const ListOutput& output = request.output;
    Input input(request.list);
    SecretText passphrase;
    readPassphrase(passphraseSource, passphrase, Asked::Twice);

    // A file without a mark is read twice: once to learn its encoding.
    std::optional<TextEncoding> unmarked;
    if (input.seekable()) {
        unmarked = LineReader::scanUnmarked(input);
        input.rewind();
    }
    LineReader reader(input, unmarked);
    Output out(output);
    // Encrypted lines are ASCII: the input's encoding holds them as it is.
    const SaveEncodingChooser chooser(markOf(reader));
    ListFileWriter writer(outputFormat(output, chooser, markOf(reader)), out.sink());
    LineCipher cipher(passphrase.view());
    SecretText line;
    while (reader.next(line))
        writer.line(cipher.encrypt(line.view()));
    writer.finish(reader.endedWithBreak() ? FinalBreak::Yes : FinalBreak::No);
    out.commit();
    return kSuccess;
}

namespace {

struct CheckedInput {
    TextEncoding encoding; // as the reader settled it
    TextEncoding marked;
    SaveEncodingChooser chooser;
};

// The first pass of decrypt: every line decrypts to text (unless forced),
// and the encoding that will hold the result, before anything is written.
CheckedInput checkDecrypted(Input& input, QStringView passphrase, bool force)
{
    LineReader reader(input, {}, kMaxEncryptedLine);
    CheckedInput checked{TextEncoding::None, markOf(reader), SaveEncodingChooser(markOf(reader))};
    LineCipher cipher(passphrase);
    SecretText line;
    // A line encrypt could have made, seen: a line that then fails blames the
    // passphrase; with none in the whole input, the input is to blame.
    bool cipherLike = false;
    for (qint64 number = 1; reader.next(line); ++number) {
        cipherLike = cipherLike || (line.size() > 0 && couldBeEncryptedLine(line.view()));
        const QStringView plain = cipher.decrypt(line.view());
        if (!force && !decryptedToText(plain)) {
            // A later line that is not UTF-8 is no line encrypt makes either:
            // the look ahead ends there, and this line's failure is told.
            try {
                while (!cipherLike && reader.next(line))
                    cipherLike = line.size() > 0 && couldBeEncryptedLine(line.view());
            } catch (const EngineError& e) {
                if (e.code() != ErrorCode::InputNotUtf8)
                    throw;
            }
            if (cipherLike)
                throw EngineError(ErrorCode::NotTextAfterDecrypt, {QString::number(number)});
            throw std::runtime_error("the input is not an encrypted list: no line of it is one that encrypt "
                                     "makes (Base64 of the line's bytes). Nothing was written; --force "
                                     "decrypts it anyway");
        }
        checked.chooser.addLine(plain);
    }
    checked.encoding = reader.encoding();
    return checked;
}

} // namespace

int decrypt(const CipherRequest& request)
{
    const PassphraseSource& passphraseSource = request.passphrase;
    const ListOutput& output = request.output;
    const bool force = request.force;
    Input input(request.list);
    SecretText passphrase;
    readPassphrase(passphraseSource, passphrase, Asked::Once);
    // Only the ciphertext is kept for the second pass, when the input cannot
    // be read twice.
    input.keepForRewind();
    const CheckedInput checked = input.blamingChange([&] { return checkDecrypted(input, passphrase.view(), force); });
    input.rewind();

    LineReader reader(input, checked.encoding, kMaxEncryptedLine);
    Output out(output);
    ListFileWriter writer(outputFormat(output, checked.chooser, checked.marked), out.sink());
    LineCipher cipher(passphrase.view());
    SecretText line;
    while (reader.next(line))
        writer.line(cipher.decrypt(line.view()));
    writer.finish(reader.endedWithBreak() ? FinalBreak::Yes : FinalBreak::No);
    out.commit();
    return kSuccess;
}

} // namespace qv::cli
