// Behaviours that sit on an edge: numbers only as digits, a phrase's length
// at a rule's limit, a byte-order mark through encrypt and decrypt, a line
// longer than the writer's pieces with a pair where a piece ends.

#include "tests/cli/CliFixture.h"
#include "tests/support/CliRunner.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class BoundaryTest : public CliFixture {
protected:
    void SetUp() override { write(path("pass"), "pass phrase\n"); }
};

} // namespace

// A count is written in ASCII digits and nothing else, as the message says.
TEST_F(BoundaryTest, NumbersAreDigitsOnly)
{
    for (const char* count : {"+2", " 2", "2 ", "-2", "0x2", "2e0", "\xEF\xBC\x92" /* fullwidth 2 */, ""}) {
        SCOPED_TRACE(std::string("'") + count + "'");
        const CliResult result = RunCli({"-c", count});
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.out, "");
        EXPECT_NE(result.err.find("must be a whole number"), std::string::npos) << result.err;
    }
    EXPECT_EQ(RunCli({"-c", "2"}).status, 0);
}

// Two words of at most 9 letters and a separator: a phrase can be 19
// characters, so 19 is a limit every phrase meets and 18 one some break.
TEST_F(BoundaryTest, PhraseRulesLengthAtItsLimit)
{
    const CliResult fits = RunCli({"phrase", "-w", "2", "-c", "20", "--rules", "maxlength: 19"});
    EXPECT_EQ(fits.status, 0) << fits.err;
    const CliResult over = RunCli({"phrase", "-w", "2", "--rules", "maxlength: 18"});
    EXPECT_EQ(over.status, 2);
    EXPECT_NE(over.err.find("can be 19"), std::string::npos) << over.err;
    EXPECT_NE(over.err.find("over 18"), std::string::npos) << over.err;
}

// encrypt keeps the input's encoding and its mark, so decrypt gives back the
// very bytes; a line far longer than one written piece, with a pair where a
// piece ends, comes back whole.
TEST_F(BoundaryTest, EncryptKeepsTheMarkAndLongLinesWhole)
{
    const std::string utf8Mark = "\xEF\xBB\xBF";
    const std::string emoji = "\xF0\x9F\x98\x80";
    const std::string utf16Mark = "\xFF\xFE";
    struct Case {
        const char* name;
        std::string bytes;
        std::string mark; // what encrypt's output starts with
    };
    const Case cases[] = {
        {"UTF-8 with its mark", utf8Mark + "caf\xC3\xA9\nx" + emoji + "\n", utf8Mark},
        {"UTF-16 LE with its mark", utf16Mark + std::string("a\0\n\0", 4), utf16Mark},
        {"unmarked", "plain\n", ""},
        {"a pair at 64 Ki units", std::string(65535, 'a') + emoji + std::string(40000, 'b') + "\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write(path("in"), c.bytes);
        const CliResult encrypted = RunCli({"encrypt", path("in"), "-p", path("pass"), "-o", path("enc")});
        ASSERT_EQ(encrypted.status, 0) << encrypted.err;
        const std::string sealed = read(path("enc"));
        EXPECT_EQ(sealed.substr(0, c.mark.size()), c.mark);
        if (c.mark.empty()) {
            EXPECT_NE(sealed.substr(0, 3), utf8Mark);
        }
        const CliResult decrypted = RunCli({"decrypt", path("enc"), "-p", path("pass")});
        ASSERT_EQ(decrypted.status, 0) << decrypted.err;
        EXPECT_TRUE(decrypted.out == c.bytes) << "decrypt did not give back the input's bytes";
    }
}
