// The sealed reader and the line cipher give the same output however their
// input arrives: whole, or in two pieces cut at every place.

#include "age/AgeFile.h"
#include "age/Recipients.h"
#include "engine/storage/LineCipher.h"
#include "engine/storage/ListFileWriter.h"
#include "engine/storage/ListProtection.h"
#include "engine/storage/PasswordList.h"
#include "engine/storage/SealedList.h"

#include <gtest/gtest.h>

#include <QString>

#include <algorithm>
#include <memory>
#include <vector>

using namespace qv;

namespace {

// file in two reads, the first ending at cut (the rest as asked for), and
// from its start again on each rewind.
SealedSource cutAt(const std::vector<std::uint8_t>& file, std::size_t cut)
{
    auto at = std::make_shared<std::size_t>(0);
    return {[&file, at, cut](char* buffer, qsizetype count) {
                const std::size_t end = *at < cut ? cut : file.size();
                const std::size_t n = std::min(std::size_t(count), end - *at);
                std::copy_n(file.begin() + std::ptrdiff_t(*at), n, buffer);
                *at += n;
                return qsizetype(n);
            },
            [at] { *at = 0; }};
}

QByteArray unsealed(SealedSource source, std::span<const age::Identity> identities, ListFormat format)
{
    SealedListReader reader(std::move(source), identities);
    QByteArray written;
    reader.writeTo(format, [&written](QByteArrayView bytes) { written += bytes; });
    return written;
}

} // namespace

TEST(SealedPieces, ReaderCutAtEveryPlaceWritesWhatTheWholeFileDoes)
{
    const age::X25519KeyPair key = age::generateX25519();
    const std::vector<age::Recipient> recipients{age::Recipient::x25519(key.recipient)};
    const std::vector<age::Identity> identities{age::Identity::x25519(key.identity)};
    const QByteArray plaintexts[] = {
        "",
        "first\r\nthen k\xC3\xA9y\nand \xE2\x82\xAC\r",
        "caf\xE9\r\n\xE9t\xE9",
        QByteArray("\xFF\xFE"
                   "a\0\x3D\xD8\x00\xDE\r\0\n\0b\0",
                   14),
    };
    const ListFormat format{TextEncoding::Utf8, LineBreak::Lf};
    for (const QByteArray& plaintext : plaintexts) {
        SCOPED_TRACE(plaintext.toStdString());
        const std::vector<std::uint8_t> sealed = age::seal(
            {reinterpret_cast<const std::uint8_t*>(plaintext.constData()), std::size_t(plaintext.size())}, recipients);
        const QByteArray whole = unsealed(cutAt(sealed, sealed.size()), identities, format);
        EXPECT_FALSE(whole.isEmpty() && !plaintext.isEmpty());
        for (std::size_t cut = 1; cut < sealed.size(); ++cut) {
            SCOPED_TRACE(cut);
            EXPECT_EQ(unsealed(cutAt(sealed, cut), identities, format), whole);
        }
    }
}

// A list encrypted whole and the same lines through one cipher, a line at a
// time as the CLI streams them, are the same text; decrypting a list cut in
// two, the cipher carried from the first part into the second, gives back
// each line.
TEST(SealedPieces, LineCipherCarriedAcrossEveryCutMatchesTheWholeList)
{
    const QString lines[] = {u"alpha"_qs, u""_qs, u"k\u00e9y \U0001F511"_qs, u"tab\there"_qs, u"last"_qs};
    const QString passphrase = u"pass phrase"_qs;
    PasswordList whole;
    for (const QString& line : lines)
        whole.addLine(line);
    encryptList(whole, passphrase);
    const qsizetype count = qsizetype(std::size(lines));
    for (qsizetype cut = 0; cut <= count; ++cut) {
        SCOPED_TRACE(cut);
        LineCipher encrypting(passphrase);
        LineCipher decrypting(passphrase);
        // The same two ciphers serve both parts: the state goes on across the cut.
        for (const auto& part : {std::pair<qsizetype, qsizetype>{0, cut}, {cut, count}}) {
            for (qsizetype i = part.first; i < part.second; ++i) {
                const QString encrypted = encrypting.encrypt(lines[i]).toString();
                EXPECT_EQ(encrypted, whole.line(i).toString());
                EXPECT_EQ(decrypting.decrypt(encrypted).toString(), lines[i]);
            }
        }
    }
}
