// Whole files: sealing, opening, recipients and identities, and the errors a
// user can meet.

#include "Payload.h"
#include "TestSupport.h"

#include "age/AgeFile.h"
#include "age/StrictBase64.h"
#include "age/Header.h"
#include "age/Armor.h"
#include "age/Stream.h"
#include "tests/support/WorkFactor.h"

#include <gtest/gtest.h>

#include <chrono>

namespace qv::age::test {
namespace {

// Seals byte patterns into age files, opens them again and checks either the plaintext or the
// exact error. Intact files take the path seal, isSealed, open. Damaged ones are made by sealing a
// good file and altering bytes at offsets taken from its parsed header, or by building the header
// by hand where seal would refuse the input. The last tests drive Opener directly, in pieces and
// whole, to show when an error comes and not just which one. This helper copies the opened
// SecretVector into Bytes, so that a result compares directly with the plaintext sealed.
Bytes openToBytes(std::span<const std::uint8_t> file, const std::vector<Identity>& ids)
{
    const SecretVector s = open(file, ids);
    return Bytes(s.begin(), s.end());
}

class AgeFileTest : public testing::Test {
protected:
    // GoogleTest builds the fixture anew for each TEST_F, so keys are never shared between tests.
    X25519KeyPair alice_ = generateX25519();
    X25519KeyPair bob_ = generateX25519();
    // More than one 65536-byte age chunk: the payload takes a full chunk and one of 4464 bytes, so
    // the round trip crosses a chunk boundary.
    Bytes plain_ = patternBytes(70000);
};

TEST_F(AgeFileTest, RoundTripsForEachRecipientKindAndArmor)
{
    struct Case {
        const char* name;
        std::vector<Recipient> recipients;
        std::vector<Identity> identities;
    };
    // The last identity list is the one that must match in each case. With Alice's key listed
    // before Bob's for a file sealed to Bob, a failed match must lead on to the next identity
    // instead of ending the search. The non-ASCII case needs the passphrase bytes to reach the key
    // derivation unchanged on both sides.
    const std::vector<Case> cases = {
        {"passphrase",
         {Recipient::passphrase("correct horse", kTestWorkFactor)},
         {Identity::passphrase("correct horse")}},
        {"one key", {Recipient::x25519(alice_.recipient)}, {Identity::x25519(alice_.identity)}},
        {"second of two keys opens",
         {Recipient::x25519(alice_.recipient), Recipient::x25519(bob_.recipient)},
         {Identity::x25519(bob_.identity)}},
        {"second identity matches",
         {Recipient::x25519(bob_.recipient)},
         {Identity::x25519(alice_.identity), Identity::x25519(bob_.identity)}},
        {"non-ASCII passphrase",
         {Recipient::passphrase("pässwörd ✓", kTestWorkFactor)},
         {Identity::passphrase("pässwörd ✓")}},
    };
    for (const Case& c : cases) {
        for (Armor armor : {Armor::No, Armor::Yes}) {
            SCOPED_TRACE(std::string(c.name) + (armor == Armor::Yes ? ", armored" : ""));
            const Bytes file = seal(plain_, c.recipients, armor);
            EXPECT_TRUE(isSealed(file));
            EXPECT_EQ(openToBytes(file, c.identities), plain_);
        }
    }
}

TEST_F(AgeFileTest, ArmorLinesAreCanonical)
{
    // Sizes one byte apart move the end of the base64 text, so the last line's length varies
    // between runs.
    for (std::size_t size : {0u, 1u, 47u, 48u, 100u}) {
        const Bytes file = seal(patternBytes(size), std::vector{Recipient::x25519(alice_.recipient)}, Armor::Yes);
        const std::string text = textOf(file);
        ASSERT_TRUE(text.starts_with("-----BEGIN AGE ENCRYPTED FILE-----\n"));
        ASSERT_TRUE(text.ends_with("\n-----END AGE ENCRYPTED FILE-----\n"));
        // Starts behind the BEGIN line, whose presence was asserted above; the walk then takes one
        // line per turn until the END line.
        std::size_t pos = text.find('\n') + 1;
        bool shortSeen = false;
        while (pos < text.size()) {
            const std::size_t nl = text.find('\n', pos);
            const std::string line = text.substr(pos, nl - pos);
            pos = nl + 1;
            if (line.starts_with("-----END"))
                break;
            // Checked before shortSeen is updated for this line, so a short line is accepted once,
            // as the last. A last line of exactly 64 characters leaves shortSeen false, which is
            // fine too: nothing requires a short line.
            EXPECT_FALSE(shortSeen) << "a line follows the short last line";
            EXPECT_LE(line.size(), 64u);
            shortSeen = line.size() < 64;
        }
    }
}

TEST(IsSealed, RecognisesBothFormsOnly)
{
    EXPECT_TRUE(isSealed(bytesOf("age-encryption.org/v1\n-> X25519")));
    EXPECT_TRUE(isSealed(bytesOf("-----BEGIN AGE ENCRYPTED FILE-----\n")));
    // White space is skipped before the armor marker only; the binary form below must start at the
    // first byte.
    EXPECT_TRUE(isSealed(bytesOf(" \r\n\t-----BEGIN AGE ENCRYPTED FILE-----")));
    EXPECT_FALSE(isSealed(bytesOf("")));
    // The version line counts only with its line feed, so a file cut right behind "v1" is not yet
    // recognised.
    EXPECT_FALSE(isSealed(bytesOf("age-encryption.org/v1")));
    EXPECT_FALSE(isSealed(bytesOf("age-encryption.org/v2\n")));
    EXPECT_FALSE(isSealed(bytesOf(" age-encryption.org/v1\n")));
    EXPECT_FALSE(isSealed(bytesOf("-----BEGIN PGP MESSAGE-----\n")));
    EXPECT_FALSE(isSealed(bytesOf("site,user,password\n")));
}

TEST(SealArguments, PassphraseMustBeAloneAndRecipientsPresent)
{
    // Passphrase and key are each valid alone; it is their combination that seal refuses, with the
    // same code as an empty recipient list.
    const auto key = generateX25519();
    const std::vector<Recipient> mixed = {Recipient::passphrase("x", kTestWorkFactor),
                                          Recipient::x25519(key.recipient)};
    EXPECT_EQ(errorCodeOf([&] { seal(bytesOf("a"), mixed); }), AgeErrc::InvalidRecipient);
    EXPECT_EQ(errorCodeOf([&] { seal(bytesOf("a"), std::vector<Recipient>{}); }), AgeErrc::InvalidRecipient);
    // The factor is checked when the recipient is made, before there is anything to seal. The
    // malformed keys below are likewise refused by the factory functions.
    EXPECT_EQ(errorCodeOf([] { Recipient::passphrase("x", 0); }), AgeErrc::InvalidRecipient);
    EXPECT_EQ(errorCodeOf([] { Recipient::passphrase("x", 23); }), AgeErrc::InvalidRecipient);
    EXPECT_EQ(errorCodeOf([] { Recipient::x25519("age1notakey"); }), AgeErrc::InvalidRecipient);
    EXPECT_EQ(errorCodeOf([] { Identity::x25519("AGE-SECRET-KEY-1NOTAKEY"); }), AgeErrc::InvalidIdentity);
}

TEST(KeyFiles, ParsesWhatAgeKeygenWrites)
{
    const auto a = generateX25519();
    const auto b = generateX25519();
    // Mixes CRLF and LF endings, comments and blank lines, and leaves the last identity without a
    // line break, so the parser must cope with all of these in one file.
    const std::string identityFile = "# created: 2024-01-01T00:00:00Z\r\n# public key: " + a.recipient + "\r\n" +
                                     a.identity + "\r\n\n# second\n" + b.identity;
    const auto ids = Identity::fromFile(identityFile);
    ASSERT_EQ(ids.size(), 2u);
    // Sealed to b alone, so opening it proves that the second, unterminated identity was read
    // intact; the count of two would not show that.
    const Bytes file = seal(bytesOf("x"), std::vector{Recipient::x25519(b.recipient)});
    EXPECT_EQ(openToBytes(file, ids), bytesOf("x"));

    EXPECT_EQ(Recipient::fromFile("# team\n" + a.recipient + "\n\n" + b.recipient + "\n").size(), 2u);
    // A file that yields no identity is an error, not an empty list, which would otherwise surface
    // later as NoMatch.
    EXPECT_EQ(errorCodeOf([] { Identity::fromFile("# nothing here\n\n"); }), AgeErrc::InvalidIdentity);
    // Lines are not trimmed: a leading space spoils an identity, and a comment must have a line of
    // its own.
    EXPECT_EQ(errorCodeOf([&] { Identity::fromFile(" " + a.identity); }), AgeErrc::InvalidIdentity);
    EXPECT_EQ(errorCodeOf([&] { Recipient::fromFile(a.recipient + " # inline comment"); }), AgeErrc::InvalidRecipient);
}

// Damage to sealed files: each must give its own class of error and no plaintext.
class OpenFailure : public testing::Test {
protected:
    X25519KeyPair alice_ = generateX25519();
    X25519KeyPair bob_ = generateX25519();
    // Two full chunks and a third of 10 bytes, so a cut can fall exactly between chunks.
    Bytes plain_ = patternBytes(2 * kChunkSize + 10);

    // Needs a binary file with a whole header, since the parse result is dereferenced unchecked.
    // The offset returned is where the payload nonce begins.
    static std::size_t headerEnd(const Bytes& file) { return parseHeader(file)->size; }
    // Changes the first occurrence only. If from is absent, the expectation records it and the
    // replace call then throws std::out_of_range, so a test cannot go on with an undamaged file.
    static Bytes replaced(const Bytes& file, std::string_view from, std::string_view to)
    {
        std::string t = textOf(file);
        const std::size_t at = t.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        t.replace(at, from.size(), to);
        return bytesOf(t);
    }
    // The assignment to opened happens only if open returns, so an empty optional shows that the
    // failure came as an exception and no plaintext was handed out.
    void expectFailure(const Bytes& file, const std::vector<Identity>& ids, AgeErrc code)
    {
        std::optional<SecretVector> opened;
        EXPECT_EQ(errorCodeOf([&] { opened = open(file, ids); }), code);
        EXPECT_FALSE(opened.has_value());
    }
};

TEST_F(OpenFailure, WrongPassphraseOrKey)
{
    const Bytes byPassphrase = seal(plain_, std::vector{Recipient::passphrase("right", kTestWorkFactor)});
    const Bytes byKey = seal(plain_, std::vector{Recipient::x25519(alice_.recipient)});
    expectFailure(byPassphrase, {Identity::passphrase("wrong")}, AgeErrc::NoMatch);
    // An identity of the wrong kind gives the same code as a wrong one of the right kind, and so
    // does an empty identity list below.
    expectFailure(byPassphrase, {Identity::x25519(alice_.identity)}, AgeErrc::NoMatch);
    expectFailure(byKey, {Identity::x25519(bob_.identity)}, AgeErrc::NoMatch);
    expectFailure(byKey, {Identity::passphrase("right")}, AgeErrc::NoMatch);
    expectFailure(byKey, {}, AgeErrc::NoMatch);
}

TEST_F(OpenFailure, DamagedHeaderMacOrPayload)
{
    const std::vector<Identity> alice = {Identity::x25519(alice_.identity)};
    const Bytes file =
        seal(plain_, std::vector{Recipient::x25519(alice_.recipient), Recipient::x25519(bob_.recipient)});
    const std::size_t end = headerEnd(file);
    const auto header = parseHeader(file);

    // Bob's stanza changes, Alice still finds the file key: only the MAC can tell.
    Bytes otherStanza = file;
    // Stanzas keep the order of the recipients, so index 1 is Bob's.
    const std::string bobBody = base64::encode(header->stanzas[1].body);
    const std::size_t bobAt = textOf(file).find(bobBody);
    // Swapping one base64 letter for another keeps the header well formed, so parsing succeeds and
    // the damage gets as far as the MAC check.
    otherStanza[bobAt] = otherStanza[bobAt] == 'A' ? 'B' : 'A';
    expectFailure(otherStanza, alice, AgeErrc::BadHeaderMac);

    Bytes mac = file;
    Bytes macBytes(header->mac.begin(), header->mac.end());
    // The flip is made on the decoded bytes and encoded again, so the text stays valid base64 and
    // only the MAC's value is wrong.
    macBytes[5] ^= 0x10;
    const std::string macText = base64::encode(macBytes);
    // The header ends with the MAC's 32 bytes as 43 unpadded base64 characters and a line feed, so
    // the MAC text starts 44 bytes before the end.
    std::copy(macText.begin(), macText.end(), mac.begin() + static_cast<std::ptrdiff_t>(end - 44));
    expectFailure(mac, alice, AgeErrc::BadHeaderMac);

    Bytes payload = file;
    // Lands in the first chunk's ciphertext, behind the nonce; the header remains intact and its
    // MAC still holds.
    payload[end + kPayloadNonceSize + 100] ^= 0x80;
    expectFailure(payload, alice, AgeErrc::BadPayload);

    // Keeps the nonce and two full chunks, each with its 16-byte tag, and drops the 10-byte last
    // one. Both remaining chunks are genuine, so the loss shows only because neither is marked as
    // the last.
    expectFailure(Bytes(file.begin(),
                        file.begin() + static_cast<std::ptrdiff_t>(end + kPayloadNonceSize + 2 * (kChunkSize + 16))),
                  alice, AgeErrc::BadPayload);
    // A single byte behind the last chunk is enough to fail, even a line feed that an editor might
    // add.
    Bytes extended = file;
    extended.push_back('\n');
    expectFailure(extended, alice, AgeErrc::BadPayload);
    // Without its final line feed the header is incomplete. The next case has the whole header but
    // no payload nonce, and that counts as a header error too.
    expectFailure(Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(end - 1)), alice, AgeErrc::BadHeader);
    expectFailure(Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(end)), alice, AgeErrc::BadHeader);
    expectFailure(bytesOf("site,user,password\n"), alice, AgeErrc::NotAgeFile);
    expectFailure(Bytes{}, alice, AgeErrc::NotAgeFile);
    expectFailure(replaced(file, "age-encryption.org/v1", "age-encryption.org/v2"), alice, AgeErrc::UnsupportedVersion);

    const Bytes armored = seal(plain_, std::vector{Recipient::x25519(alice_.recipient)}, Armor::Yes);
    // Puts a line holding just "=" before the END marker, which breaks the armor itself rather
    // than what it carries.
    expectFailure(replaced(armored, "\n-----END", "\n=\n-----END"), alice, AgeErrc::BadArmor);
    Bytes armoredPayload = armored;
    // Picks the tenth character of a line near the middle, far behind the small header. The letter
    // swap keeps the armor valid, so the error must come from the payload.
    const std::size_t inLine = textOf(armored).find('\n', armored.size() / 2) + 10;
    armoredPayload[inLine] = armoredPayload[inLine] == 'A' ? 'B' : 'A';
    expectFailure(armoredPayload, alice, AgeErrc::BadPayload);
}

TEST_F(OpenFailure, AbsurdWorkFactorIsRefusedWithoutRunningScrypt)
{
    const Bytes file = seal(plain_, std::vector{Recipient::passphrase("pw", kTestWorkFactor)});
    // The factor is the last argument on its stanza line; the space before and the line feed after
    // tie the replacement to that place.
    const std::string wf = " " + std::to_string(kTestWorkFactor) + "\n";
    const auto start = std::chrono::steady_clock::now();
    // The edit also invalidates the header MAC, yet the expected code is the work factor's: the
    // limit applies before a file key, and so a MAC check, is possible.
    expectFailure(replaced(file, wf, " 40\n"), {Identity::passphrase("pw")}, AgeErrc::WorkFactorTooHigh);
    expectFailure(replaced(file, wf, " 23\n"), {Identity::passphrase("pw")}, AgeErrc::WorkFactorTooHigh);
    // A 2^23 scrypt would take seconds; the refusal must come first.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    // The identity's second argument is the highest factor it accepts, so an undamaged file one
    // step above it is refused as well.
    expectFailure(file, {Identity::passphrase("pw", kTestWorkFactor - 1)}, AgeErrc::WorkFactorTooHigh);
    // The message names the factor found.
    std::string message = "no error";
    try {
        open(replaced(file, wf, " 23\n"), std::vector{Identity::passphrase("pw")});
    } catch (const AgeError& e) {
        message = e.what();
    }
    EXPECT_NE(message.find("23"), std::string::npos) << message;
}

TEST_F(OpenFailure, PassphraseStanzaMixedWithAnotherIsRefused)
{
    FileKey fileKey;
    randomBytes(std::span(fileKey.data(), fileKey.size()));
    // seal refuses this mixture, so the header is assembled by hand. Both stanzas wrap the same
    // file key and the MAC is correct, which leaves the mixture as the only fault.
    const std::vector<Stanza> stanzas = {wrapScrypt(fileKey, "pw", kTestWorkFactor),
                                         wrapX25519(fileKey, parseX25519Recipient(alice_.recipient))};
    Bytes file = bytesOf(serializeHeader(stanzas, fileKey));
    const Bytes payload = sealPayload(fileKey, plain_);
    file.insert(file.end(), payload.begin(), payload.end());
    expectFailure(file, {Identity::passphrase("pw")}, AgeErrc::BadHeader);
    // Alice's key could unwrap her stanza, but the header's shape is judged whatever identity is
    // offered.
    expectFailure(file, {Identity::x25519(alice_.identity)}, AgeErrc::BadHeader);
}

TEST_F(OpenFailure, ErrorMessagesTellTheUserWhatHappened)
{
    const Bytes file = seal(plain_, std::vector{Recipient::x25519(alice_.recipient)});
    try {
        open(file, std::vector{Identity::x25519(bob_.identity)});
        FAIL();
    } catch (const AgeError& e) {
        // The texts are compared exactly, so rewording a message means changing it here as well.
        EXPECT_STREQ(e.what(), "Wrong passphrase or key, or the file is damaged");
    }
    try {
        open(bytesOf("hello"), std::vector{Identity::x25519(bob_.identity)});
        FAIL();
    } catch (const AgeError& e) {
        EXPECT_STREQ(e.what(), "Not an age file");
    }
}

TEST(Opener, AfterAFailureEveryCallFails)
{
    const auto key = generateX25519();
    const std::vector<Identity> ids = {Identity::x25519(key.identity)};
    Opener opener(ids, [](std::span<const std::uint8_t>) {});
    EXPECT_EQ(errorCodeOf([&] { opener.write(bytesOf("age-encryption.org/v2\n")); }), AgeErrc::UnsupportedVersion);
    // These bytes would be a good start for a fresh Opener; they fail here because the earlier
    // error sticks. Only the presence of an error is checked, not its code.
    EXPECT_TRUE(errorCodeOf([&] { opener.write(bytesOf("age-encryption.org/v1\n")); }).has_value());
    EXPECT_TRUE(errorCodeOf([&] { opener.finish(); }).has_value());
}

// A sealed file whose header carries, before the real stanza, a stanza of an
// unknown type with a body of junkBody bytes (which any reader skips), with
// a correct MAC: only its size can make it fail.
std::string largeHeader(const std::string& recipient, std::size_t junkBody, const FileKey& fileKey)
{
    std::vector<Stanza> stanzas = {{{"junk"}, patternBytes(junkBody)}, Recipient::x25519(recipient).wrap(fileKey)};
    return serializeHeader(stanzas, fileKey);
}

Bytes withLargeHeader(const std::string& recipient, std::size_t junkBody, Armor armor)
{
    FileKey fileKey;
    randomBytes(std::span(fileKey.data(), fileKey.size()));
    // The header must be in place first: the encryptor's sink appends to this same buffer, so the
    // payload lands right behind it.
    Bytes file = bytesOf(largeHeader(recipient, junkBody, fileKey));
    StreamEncryptor stream(fileKey,
                           [&](std::span<const std::uint8_t> b) { file.insert(file.end(), b.begin(), b.end()); });
    stream.write(bytesOf("inside"));
    stream.finish();
    // The qualifier is needed because the parameter armor hides the function of that name.
    return armor == Armor::Yes ? age::armor(file) : file;
}

// The junk body that makes the header exactly size bytes long, or just short.
std::size_t junkForHeaderOf(const std::string& recipient, std::size_t size)
{
    const FileKey fileKey{};
    // Bisection that keeps low fitting and high not fitting. A body of size bytes cannot fit, as
    // base64 turns 3 bytes into 4 characters. The size must at least hold the header without junk,
    // or low would not fit to begin with. Since 48 body bytes become 64 characters and a line
    // break, sizes grow in jumps and some cannot be hit exactly.
    std::size_t low = 0, high = size;
    while (low + 1 < high) {
        const std::size_t middle = (low + high) / 2;
        (largeHeader(recipient, middle, fileKey).size() <= size ? low : high) = middle;
    }
    return low;
}

TEST(HeaderLimit, HeadersUpToTheLimitOpenAndLargerOnesAreRefusedAsTheyArrive)
{
    // However the bytes come (whole, or 48 at a time as armor hands them on),
    // a header outgrowing the limit fails while it is read, not at its end,
    // and never later than the byte that crossed the limit.
    const auto key = generateX25519();
    const std::vector<Identity> ids = {Identity::x25519(key.identity)};
    // One junk byte more would already cross the limit, so the 64 added in the cases below are
    // sure to.
    const std::size_t fits = junkForHeaderOf(key.recipient, kMaxHeaderSize);
    std::string endless = "age-encryption.org/v1\n";
    // Well-formed stanzas up to twice the limit with no closing "---" line: a reader waiting for
    // the header's end before checking its size would not object in time.
    while (endless.size() < 2 * kMaxHeaderSize)
        endless += "-> x\n\n";
    struct Case {
        const char* name;
        Bytes file;
        std::optional<AgeErrc> error;
    };
    const Case cases[] = {
        {"a header at the limit", withLargeHeader(key.recipient, fits, Armor::No), std::nullopt},
        {"armored, at the limit", withLargeHeader(key.recipient, fits, Armor::Yes), std::nullopt},
        {"a header beyond the limit", withLargeHeader(key.recipient, fits + 64, Armor::No), AgeErrc::BadHeader},
        {"armored, beyond the limit", withLargeHeader(key.recipient, fits + 64, Armor::Yes), AgeErrc::BadHeader},
        {"a header without end", bytesOf(endless), AgeErrc::BadHeader},
        {"armored, without end", armor(bytesOf(endless)), AgeErrc::BadHeader},
    };
    for (const Case& c : cases) {
        for (std::size_t piece : {std::size_t(48), c.file.size()}) {
            SCOPED_TRACE(std::string(c.name) + (piece == 48 ? ", in pieces" : ", whole"));
            Bytes opened;
            Opener opener(ids,
                          [&](std::span<const std::uint8_t> b) { opened.insert(opened.end(), b.begin(), b.end()); });
            std::string message = "no error";
            // Lives outside the try block so that it survives the exception; it then holds the
            // offset of the piece being written when the error came. Fed whole, it is still 0, so
            // the bound below tells something only for pieces of 48.
            std::size_t fed = 0;
            try {
                for (; fed < c.file.size(); fed += piece)
                    opener.write(std::span(c.file).subspan(fed, std::min(piece, c.file.size() - fed)));
                opener.finish();
            } catch (const AgeError& e) {
                message = e.what();
                // For the cases that should open, c.error is empty, so an exception of any code
                // fails here.
                EXPECT_EQ(e.code(), c.error);
            }
            if (c.error) {
                // Also catches a missing exception, since message would still read "no error".
                EXPECT_EQ(message, "The file is damaged: the header is too large");
                // Base64 armor carries 3 bytes in 4: the crossing byte is
                // in the first 4/3 of the limit, plus its line.
                EXPECT_LT(fed, kMaxHeaderSize / 3 * 4 + kMaxHeaderSize / 48 + 200);
            } else {
                EXPECT_EQ(message, "no error");
                EXPECT_EQ(textOf(opened), "inside");
            }
        }
    }
}

// A header at the limit made of stanzas without a body (174,000 of "-> a"
// and an empty line) opens for no key, each of its bytes parsed once however
// the bytes come.
TEST(HeaderLimit, ManyEmptyStanzasAreParsedOnceAndMatchNoKey)
{
    std::string header = "age-encryption.org/v1\n";
    // Leaves room for one more 6-byte stanza and the closing line of 48 bytes: "--- ", 43
    // characters and a line feed.
    while (header.size() + 6 + 48 <= kMaxHeaderSize)
        header += "-> a\n\n";
    // The MAC is made up, which does no harm: checking it takes the file key, and no stanza here
    // yields one.
    header += "--- " + std::string(43, 'A') + "\n";
    const std::vector<Identity> ids = {Identity::x25519(generateX25519().identity)};
    for (const Bytes& file : {bytesOf(header), armor(bytesOf(header))})
        for (std::size_t piece : {std::size_t(48), file.size()}) {
            SCOPED_TRACE(std::string(file.size() == header.size() ? "binary" : "armored") +
                         (piece == 48 ? ", in pieces" : ", whole"));
            // The counter runs on across openers, so only the difference belongs to this one.
            // Parsing again from the start with each 48-byte piece would push it far above the
            // header's size.
            const std::uint64_t before = headerBytesParsed();
            Opener opener(ids, [](std::span<const std::uint8_t>) {});
            // finish is not called: NoMatch must come out of write, once the header is complete.
            EXPECT_EQ(errorCodeOf([&] {
                          for (std::size_t at = 0; at < file.size(); at += piece)
                              opener.write(std::span(file).subspan(at, std::min(piece, file.size() - at)));
                      }),
                      AgeErrc::NoMatch);
            EXPECT_EQ(headerBytesParsed() - before, header.size());
        }
}

} // namespace
} // namespace qv::age::test
