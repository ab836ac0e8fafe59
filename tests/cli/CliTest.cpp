#include "tests/support/CliRunner.h"
#include "tests/support/ListCipherOracle.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QString>
#include <QTemporaryDir>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <sys/stat.h>

namespace {

std::vector<std::string> splitLines(const std::string& text, const std::string& separator)
{
    std::vector<std::string> lines;
    std::size_t start = 0, at;
    while ((at = text.find(separator, start)) != std::string::npos) {
        lines.push_back(text.substr(start, at - start));
        start = at + separator.size();
    }
    if (start < text.size())
        lines.push_back(text.substr(start));
    return lines;
}

class CliTest : public ::testing::Test {
protected:
    std::string path(const char* name) const { return dir.filePath(QString::fromUtf8(name)).toStdString(); }

    void write(const std::string& file, const std::string& bytes) const
    {
        std::ofstream(file, std::ios::binary) << bytes;
    }

    std::string read(const std::string& file) const
    {
        std::ifstream in(file, std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }

    QTemporaryDir dir;
};

} // namespace

TEST_F(CliTest, HelpAndVersion)
{
    const CliResult version = RunCli({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "quorvane-cli 1.0.0.0\n");
    const CliResult help = RunCli({"generate", "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("--passphrase-file"), std::string::npos);
}

TEST_F(CliTest, UsageErrorsExitWithTwoAndSaySo)
{
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    const Case cases[] = {
        {{}, "no command given"},
        {{"frobnicate"}, "unknown command 'frobnicate'"},
        {{"generate", "--type", "14"}, "unknown password type '14'"},
        {{"generate", "--type", "Lower"}, "unknown password type 'Lower'"},
        {{"generate", "--length", "3"}, "--length must be a whole number from 4 to 128, not '3'"},
        {{"generate", "--length", "129"}, "--length must be a whole number from 4 to 128"},
        {{"generate", "--count", "-1"}, "--count must be a whole number from 0 to 2147483647"},
        {{"generate", "--count"}, "--count needs a value"},
        {{"generate", "--type", "digits", "--length", "11"}, "length 11 exceeds the 10 distinct characters of type 3"},
        {{"generate", "--type", "special", "--length", "32"}, "length 32 exceeds the 31 distinct characters"},
        {{"generate", "--type", "custom"}, "the custom type needs --custom CHARS"},
        {{"generate", "--custom", "   "}, "the custom character set is empty"},
        {{"generate", "--type", "3", "--custom", "ab"}, "cannot be combined with --type 3"},
        {{"encrypt", "--passphrase", "x"}, "unknown option '--passphrase' for 'encrypt'"},
        {{"types", "extra"}, "'types' takes no options"},
    };
    for (const Case& c : cases) {
        const CliResult result = RunCli(c.args);
        EXPECT_EQ(result.status, 2) << c.message;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_EQ(result.out, "");
    }
}

TEST_F(CliTest, TypesListsEveryType)
{
    const CliResult result = RunCli({"types"});
    EXPECT_EQ(result.status, 0);
    const std::vector<std::string> lines = splitLines(result.out, "\n");
    ASSERT_EQ(lines.size(), 15u);
    EXPECT_NE(lines[6].find("all"), std::string::npos);
    EXPECT_NE(lines[6].find("94       93  All Letters, numbers and special characters"), std::string::npos);
    EXPECT_NE(lines[14].find("custom"), std::string::npos);
}

TEST_F(CliTest, GeneratedPasswordsKeepTheRules)
{
    const CliResult digits = RunCli({"generate", "--type", "3", "--length", "10", "--count", "50", "--entropy"});
    ASSERT_EQ(digits.status, 0) << digits.err;
    const std::vector<std::string> lines = splitLines(digits.out, "\n");
    ASSERT_EQ(lines.size(), 50u);
    for (std::string line : lines) {
        std::sort(line.begin(), line.end());
        EXPECT_EQ(line, "0123456789");
    }
    // log2(10!)
    EXPECT_EQ(digits.err, "Entropy: 21.7911 bits per password\n");

    const CliResult custom = RunCli({"generate", "--custom", "b a  cab", "--length", "8", "--count", "20"});
    ASSERT_EQ(custom.status, 0) << custom.err;
    for (std::string line : splitLines(custom.out, "\n")) {
        std::sort(line.begin(), line.end());
        EXPECT_EQ(line, "abc");
    }
    const CliResult repeated = RunCli({"generate", "--custom", "\xC3\xA9 x", "--repeats", "--length", "128", "--count", "3"});
    ASSERT_EQ(repeated.status, 0) << repeated.err;
    for (const std::string& line : splitLines(repeated.out, "\n")) {
        const QString password = QString::fromStdString(line);
        EXPECT_EQ(password.size(), 128);
        EXPECT_TRUE(std::all_of(password.begin(), password.end(), [](QChar c) { return c == u'x' || c == u'\u00e9'; }));
    }
    const CliResult none = RunCli({"generate", "--count", "0"});
    EXPECT_EQ(none.status, 0);
    EXPECT_EQ(none.out, "");
}

TEST_F(CliTest, OutputFileIsASavedList)
{
    const std::string file = path("list.txt");
    const CliResult result = RunCli({"generate", "--type", "alnum", "--length", "6", "--count", "4", "--output", file,
                                     "--custom", "\xC3\xA9\xC4\x80z", "--type", "custom"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "");
    // Three-character custom set capped to its length; the code page lacks Ā,
    // so the list is saved as UTF-8 with its mark rather than losing it.
    const std::string saved = read(file);
    ASSERT_EQ(saved.substr(0, 3), "\xEF\xBB\xBF");
    const std::vector<std::string> lines = splitLines(saved.substr(3), "\r\n");
    ASSERT_EQ(lines.size(), 4u);
    for (std::string line : lines) {
        std::sort(line.begin(), line.end());
        EXPECT_EQ(line, "\x80\xA9\xC3\xC4z");
    }
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(CliTest, HugeCountFailsCleanly)
{
    const CliResult result = RunCli({"generate", "--count", "2147483647", "--length", "128", "--repeats",
                                     "--output", path("huge.txt")});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "quorvane-cli: Text exceeds memo capacity\n");
    EXPECT_FALSE(QFile::exists(QString::fromStdString(path("huge.txt"))));
}

TEST_F(CliTest, GenerateEncryptDecryptRoundTrip)
{
    const std::string plain = path("plain.txt"), encrypted = path("encrypted.txt"), decrypted = path("decrypted.txt");
    const std::string passphraseFile = path("pass.txt");
    // Spaces count; the line break ends the passphrase.
    write(passphraseFile, "s3cret pass\xC3\xA9 \r\nsecond line");
    ASSERT_EQ(RunCli({"generate", "--type", "all", "--length", "10", "--count", "25", "--output", plain}).status, 0);
    const CliResult enc = RunCli({"encrypt", "--input", plain, "--output", encrypted, "--passphrase-file", passphraseFile});
    ASSERT_EQ(enc.status, 0) << enc.err;
    const CliResult dec = RunCli({"decrypt", "--input", encrypted, "--output", decrypted, "--passphrase-file", passphraseFile});
    ASSERT_EQ(dec.status, 0) << dec.err;
    EXPECT_EQ(read(decrypted), read(plain));

    // The encrypted file, line by line, from an independent computation.
    std::vector<std::u16string> plainLines;
    for (const std::string& line : splitLines(read(plain), "\r\n"))
        plainLines.push_back(QString::fromLatin1(line).toStdU16String());
    const std::vector<std::u16string> expected =
        qvtest::OracleEncryptLines(u"s3cret pass\u00e9 ", plainLines);
    std::string expectedFile;
    for (const std::u16string& line : expected)
        expectedFile += QString::fromStdU16String(line).toStdString() + "\r\n";
    EXPECT_EQ(read(encrypted), expectedFile);
}

TEST_F(CliTest, StandardStreamsKeepTheEncoding)
{
    write(path("pass.txt"), "pw");
    // UTF-16 little-endian in, the same out.
    const std::string utf16(std::string("\xFF\xFE" "a\0b\0\n\0", 8));
    const CliResult enc = RunCli({"encrypt", "--passphrase-file", path("pass.txt")}, utf16);
    ASSERT_EQ(enc.status, 0) << enc.err;
    ASSERT_EQ(enc.out.substr(0, 2), "\xFF\xFE");
    const CliResult dec = RunCli({"decrypt", "--passphrase-file", path("pass.txt")}, enc.out);
    ASSERT_EQ(dec.status, 0) << dec.err;
    EXPECT_EQ(dec.out, std::string("\xFF\xFE" "a\0b\0\r\0\n\0", 10));
}

TEST_F(CliTest, RunTimeFailuresExitWithOne)
{
    write(path("empty-pass.txt"), "\nnot this");
    write(path("list.txt"), "abc\r\n");
    const std::string missing = path("missing.txt");
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{"encrypt", "--input", path("list.txt"), "--passphrase-file", path("empty-pass.txt")}, "The passphrase is empty"},
        {{"encrypt", "--input", missing, "--passphrase-file", path("empty-pass.txt")},
         "Cannot open file \"" + missing + "\". No such file or directory"},
        {{"decrypt", "--input", path("list.txt"), "--passphrase-file", missing},
         "Cannot open file \"" + missing + "\". No such file or directory"},
        {{"generate", "--output", path("no/folder.txt")},
         "Cannot create file \"" + path("no/folder.txt") + "\". No such file or directory"},
        // No terminal to ask on.
        {{"encrypt", "--input", path("list.txt")}, "No terminal to read the passphrase from"},
    };
    for (const Case& c : cases) {
        const CliResult result = RunCli(c.args);
        EXPECT_EQ(result.status, 1) << c.message;
        EXPECT_NE(result.err.find("quorvane-cli: " + c.message), std::string::npos) << result.err;
    }
    EXPECT_EQ(read(path("list.txt")), "abc\r\n");
}
