// Files exchanged with the reference age tool in both directions. The tool
// must be installed (Debian package "age"): without it these tests fail.

#include "TestSupport.h"
#include "tests/support/AgeTool.h"

#include "age/AgeFile.h"
#include "tests/support/WorkFactor.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace qv::age::test {
namespace {

using namespace qv::test;

// The empty file, a single byte, one byte either side of a full chunk, the full chunk itself, and
// three full chunks followed by a 7-byte one.
const std::size_t kSizes[] = {0, 1, kChunkSize - 1, kChunkSize, kChunkSize + 1, 3 * kChunkSize + 7};

// gtest builds a new fixture for each test, so each gets its own directory in which the tests and
// the tool exchange files by name.
class Interop : public testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes gtest skip the test body, so a missing tool shows up as
        // this message and not as a string of failed runs.
        ASSERT_EQ(access(QV_AGE_TOOL, X_OK), 0) << QV_AGE_TOOL << " is missing: install the Debian package age";
        ASSERT_EQ(access(QV_AGE_KEYGEN_TOOL, X_OK), 0) << QV_AGE_KEYGEN_TOOL << " is missing";
        // mkdtemp replaces the X's in place, so it needs a writable array.
        char templ[] = "/tmp/qv_age_interop_XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        dir_ = templ;
    }
    void TearDown() override
    {
        // TearDown runs even when SetUp stopped early. dir_ is then still empty and there is
        // nothing to remove.
        if (!dir_.empty())
            std::filesystem::remove_all(dir_);
    }
    std::string path(const std::string& name) const { return dir_ + "/" + name; }

    // age-keygen's identity file and the recipient it reports for it.
    std::pair<std::string, std::string> keygen()
    {
        // AgeOpensWhatWeSealToItsKey passes key.txt to age by this same name, so the file has to
        // stay in place after the call.
        const std::string keyFile = path("key.txt");
        std::filesystem::remove(keyFile);
        const ToolResult gen = runOnTerminal({QV_AGE_KEYGEN_TOOL, "-o", keyFile});
        // EXPECT and not ASSERT, because gtest's fatal assertions can only be used in functions
        // that return void.
        EXPECT_EQ(gen.exitCode, 0) << gen.terminal;
        const ToolResult pub = runOnTerminal({QV_AGE_KEYGEN_TOOL, "-y", keyFile});
        EXPECT_EQ(pub.exitCode, 0) << pub.terminal;
        // Keeps the first line of output without its line ending. Terminal output may end lines in
        // \r\n, and a \r left behind would break comparisons with the recipient.
        std::string recipient = pub.terminal.substr(0, pub.terminal.find_first_of("\r\n"));
        return {readFile(keyFile), recipient};
    }

    std::string dir_;
};

TEST_F(Interop, KeygenIdentityGivesTheRecipientAgeReports)
{
    const auto [identityFile, recipient] = keygen();
    const auto ids = Identity::fromFile(identityFile);
    ASSERT_EQ(ids.size(), 1u);
    // Text may stand before the key in the file, so the line is cut out from its prefix up to the
    // next newline. If the prefix is absent, substr throws and the test fails.
    const std::string line = identityFile.substr(identityFile.find("AGE-SECRET-KEY-1"));
    EXPECT_EQ(formatX25519Recipient(x25519Public(parseX25519Identity(line.substr(0, line.find('\n'))))), recipient);

    // And the other way: age-keygen -y derives our generated key's recipient.
    const X25519KeyPair ours = generateX25519();
    writeFile(path("ours.txt"), ours.identity + "\n");
    const ToolResult pub = runOnTerminal({QV_AGE_KEYGEN_TOOL, "-y", path("ours.txt")});
    EXPECT_EQ(pub.terminal.substr(0, pub.terminal.find_first_of("\r\n")), ours.recipient);
}

TEST_F(Interop, AgeOpensWhatWeSealToItsKey)
{
    const auto [identityFile, recipient] = keygen();
    for (std::size_t size : kSizes) {
        for (Armor armor : {Armor::No, Armor::Yes}) {
            SCOPED_TRACE(std::to_string(size) + (armor == Armor::Yes ? " armored" : ""));
            const Bytes plain = patternBytes(size, static_cast<std::uint32_t>(size));
            writeFile(path("in.age"), textOf(seal(plain, std::vector{Recipient::x25519(recipient)}, armor)));
            // Removing the last round's output means the comparison below can only read what this
            // run of age wrote.
            std::filesystem::remove(path("out"));
            const ToolResult r =
                runOnTerminal({QV_AGE_TOOL, "-d", "-i", path("key.txt"), "-o", path("out"), path("in.age")});
            ASSERT_EQ(r.exitCode, 0) << r.terminal;
            EXPECT_EQ(readFile(path("out")), textOf(plain));
        }
    }
}

TEST_F(Interop, WeOpenWhatAgeSealsToOurKey)
{
    const X25519KeyPair ours = generateX25519();
    const std::vector<Identity> ids = {Identity::x25519(ours.identity)};
    for (std::size_t size : kSizes) {
        for (bool armor : {false, true}) {
            SCOPED_TRACE(std::to_string(size) + (armor ? " armored" : ""));
            const Bytes plain = patternBytes(size, static_cast<std::uint32_t>(size) + 1);
            writeFile(path("plain"), textOf(plain));
            std::filesystem::remove(path("out.age"));
            // The arguments are built in steps because -a is optional and has to precede the input
            // path.
            std::vector<std::string> argv = {QV_AGE_TOOL, "-e", "-r", ours.recipient, "-o", path("out.age")};
            if (armor)
                argv.push_back("-a");
            argv.push_back(path("plain"));
            const ToolResult r = runOnTerminal(argv);
            ASSERT_EQ(r.exitCode, 0) << r.terminal;
            const Bytes file = bytesOf(readFile(path("out.age")));
            // Checked in both rounds, so isSealed has to recognise the armored form as well as the
            // binary one.
            EXPECT_TRUE(isSealed(file));
            const SecretVector opened = open(file, ids);
            EXPECT_EQ(Bytes(opened.begin(), opened.end()), plain);
        }
    }
}

TEST_F(Interop, PassphraseFilesTravelBothWays)
{
    // The ä takes more than one byte in UTF-8, so both sides must turn the same typed text into
    // the same bytes.
    const std::string passphrase = "Quorvane interop pässphrase";
    // Each direction costs a 2^18 scrypt on age's side: two cases cover both forms.
    const std::pair<std::size_t, bool> cases[] = {{0, false}, {kChunkSize + 1, true}};
    for (const auto& [size, armor] : cases) {
        SCOPED_TRACE(std::to_string(size) + (armor ? " armored" : ""));
        const Bytes plain = patternBytes(size, 99);

        // Ours to age.
        writeFile(path("ours.age"), textOf(seal(plain, std::vector{Recipient::passphrase(passphrase, kTestWorkFactor)},
                                                armor ? Armor::Yes : Armor::No)));
        std::filesystem::remove(path("out"));
        // The passphrase goes in through the terminal helper and not through the argument list.
        ToolResult r = runOnTerminal({QV_AGE_TOOL, "-d", "-o", path("out"), path("ours.age")}, passphrase);
        ASSERT_EQ(r.exitCode, 0) << r.terminal;
        EXPECT_EQ(readFile(path("out")), textOf(plain));

        // age to ours (age asks twice and uses its own work factor).
        writeFile(path("plain"), textOf(plain));
        std::filesystem::remove(path("theirs.age"));
        std::vector<std::string> argv = {QV_AGE_TOOL, "-p", "-o", path("theirs.age")};
        if (armor)
            argv.push_back("-a");
        argv.push_back(path("plain"));
        r = runOnTerminal(argv, passphrase);
        ASSERT_EQ(r.exitCode, 0) << r.terminal;
        const Bytes file = bytesOf(readFile(path("theirs.age")));
        // No work factor is given here: the scrypt stanza in the file's header carries the one age
        // chose.
        const SecretVector opened = open(file, std::vector{Identity::passphrase(passphrase)});
        EXPECT_EQ(Bytes(opened.begin(), opened.end()), plain);
        // The passphrase protects the file key in the header, so a wrong one is reported as no
        // matching identity and not as a damaged payload.
        EXPECT_EQ(errorCodeOf([&] { open(file, std::vector{Identity::passphrase(passphrase + "x")}); }),
                  AgeErrc::NoMatch);
    }
}

TEST_F(Interop, AgeRefusesOurFileWithTheWrongPassphrase)
{
    writeFile(path("ours.age"),
              textOf(seal(bytesOf("secret"), std::vector{Recipient::passphrase("right", kTestWorkFactor)})));
    const ToolResult r = runOnTerminal({QV_AGE_TOOL, "-d", "-o", path("out"), path("ours.age")}, "wrong");
    EXPECT_NE(r.exitCode, 0) << r.terminal;
    // -1 would also pass the check for a nonzero exit code, so a run that never finished is ruled
    // out separately.
    EXPECT_NE(r.exitCode, -1) << "age did not finish: " << r.terminal;
    // Any failure gives a nonzero exit code. The message shows that age got as far as trying the
    // passphrase, which ties this test to age's wording.
    EXPECT_NE(r.terminal.find("incorrect passphrase"), std::string::npos) << r.terminal;
}

} // namespace
} // namespace qv::age::test
