// The built program on a real X server, driven only from outside: pointer
// clicks at the window's fixed control positions, typed keys, the real
// clipboard and real files written through the real file dialogs.

#include "tests/e2e/QuorvaneSession.h"
#include "tests/support/AgeTool.h"
#include "tests/support/ListCipherOracle.h"
#include "tests/support/SpawnedProgram.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>

using namespace e2e;

namespace {

const std::string kLower = "abcdefghijklmnopqrstuvwxyz";
const std::string kCapitals = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
const std::string kDigits = "0123456789";
const std::string kSpecials = "~!@#$%^&*()?<>:\"{}[]=+_-'/\\|;?.,";

// The lines of a text in which every line ends with CR LF; a stray CR or LF
// fails the test.
// The clipboard's lines: LF after each, no CR anywhere (the list itself and
// its files keep CR LF).
std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            ADD_FAILURE() << "text does not end with LF: " << text.substr(start);
            break;
        }
        lines.push_back(text.substr(start, end - start));
        EXPECT_EQ(lines.back().find('\r'), std::string::npos) << "CR in line " << lines.size();
        start = end + 1;
    }
    return lines;
}

std::string joinLines(const std::vector<std::string>& lines)
{
    std::string text;
    for (const auto& line : lines)
        text += line + "\n";
    return text;
}

// The clipboard's text as Save writes it: CR LF breaks.
std::string withCrLf(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The file's bytes once it has the expected size (the program writes it
// under another name and renames it, so a half-written file is never seen).
std::string waitForFile(const std::filesystem::path& path, size_t size)
{
    XDriver::waitUntil([&] {
        std::error_code ec;
        return std::filesystem::file_size(path, ec) == size && !ec;
    });
    return readFile(path);
}

void writeFile(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

void generate(QuorvaneSession& s, int type, int lengthIndex, const std::string& count)
{
    s.choose(at::typeList, type);
    s.choose(at::lengthList, lengthIndex);
    s.setCount(count);
    s.click(at::generate);
}

// Encrypt asks twice, in two windows; Decrypt once.
void answerPassphrase(QuorvaneSession& s, bool encrypting, const std::string& passphrase)
{
    s.answerDialog("Passphrase", passphrase);
    if (encrypting)
        s.answerDialog("Passphrase", passphrase);
}

void protect(QuorvaneSession& s, Point command, const std::string& passphrase)
{
    s.click(command);
    answerPassphrase(s, command.x == at::encrypt.x && command.y == at::encrypt.y, passphrase);
}

struct GenerateCase {
    const char* name;
    int type;
    int lengthIndex;
    bool repeats;
    const char* custom; // typed into the custom-set prompt (type 13)
    std::string alphabet;
    int count;
    size_t length; // of every password
};

void PrintTo(const GenerateCase& c, std::ostream* os) { *os << c.name; }

class GenerateAndCopy : public testing::TestWithParam<GenerateCase> {};

TEST_P(GenerateAndCopy, ClipboardHoldsTheRequestedPasswords)
{
    const GenerateCase& c = GetParam();
    QuorvaneSession s;
    if (c.repeats)
        s.click(at::repeats);
    generate(s, c.type, c.lengthIndex, std::to_string(c.count));
    if (c.custom)
        s.answerDialog("Enter Custom characters:", c.custom);

    const std::string text = s.copy();
    const auto lines = linesOf(text);
    ASSERT_EQ(lines.size(), size_t(c.count)) << text;
    for (const auto& line : lines) {
        EXPECT_EQ(line.size(), c.length) << line;
        EXPECT_EQ(line.find_first_not_of(c.alphabet), std::string::npos) << line;
        if (!c.repeats) {
            EXPECT_EQ(std::set<char>(line.begin(), line.end()).size(), line.size()) << line;
        }
    }
    EXPECT_EQ(s.x().clipboard("text/plain"), text);
    // Clipboard managers are told to keep the passwords out of their history.
    EXPECT_EQ(s.x().clipboard("x-kde-passwordManagerHint"), "secret");
}

INSTANTIATE_TEST_SUITE_P(
    Types, GenerateAndCopy,
    testing::Values(GenerateCase{"DigitsAtTenWithoutRepeats", 3, 6, false, nullptr, kDigits, 7, 10},
                    GenerateCase{"EverythingAtFourWithRepeats", 5, 0, true, nullptr,
                                 kLower + kCapitals + kDigits + kSpecials, 25, 4},
                    // Four distinct characters cap a length of 6 without repeats.
                    GenerateCase{"CustomSetShorterThanLength", 13, 2, false, "x y  z x w", "xyzw", 3, 4}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EndToEnd, EncryptAndDecryptThroughThePassphraseDialog)
{
    const std::string passphrase = "Open sesame, 7";
    QuorvaneSession s;
    generate(s, 4, 4, "30");
    const std::string plain = s.copy();
    const auto plainLines = linesOf(plain);
    ASSERT_EQ(plainLines.size(), 30u);

    std::vector<std::u16string> wide;
    for (const auto& line : plainLines)
        wide.emplace_back(line.begin(), line.end());
    std::vector<std::string> encrypted;
    for (const auto& line : qvtest::OracleEncryptLines(u"Open sesame, 7", wide))
        encrypted.emplace_back(line.begin(), line.end());
    const std::string expected = joinLines(encrypted);

    // Esc in the dialog leaves the list as it was.
    s.click(at::encrypt);
    s.cancelDialog("Passphrase");
    EXPECT_EQ(s.copy(), plain);

    protect(s, at::encrypt, passphrase);
    EXPECT_EQ(s.copy(), expected);

    protect(s, at::decrypt, passphrase);
    EXPECT_EQ(s.copy(), plain);

    // The same passphrase gives the same encrypted list again; saved, cleared,
    // opened and decrypted, it gives the passwords back.
    protect(s, at::encrypt, passphrase);
    EXPECT_EQ(s.copy(), expected);
    const auto file = s.folder() / "encrypted.txt";
    s.click(at::save);
    s.answerFileDialog("Save passwords", file);
    EXPECT_EQ(waitForFile(file, withCrLf(expected).size()), withCrLf(expected));

    s.click(at::clearAll);
    s.click(at::open);
    s.answerFileDialog("Open saved passwords", file);
    protect(s, at::decrypt, passphrase);
    EXPECT_EQ(s.copy(), plain);
}

// A list of the CLI's 20-character passwords, opened: its first line is no
// encrypted line, so Encrypt is the command offered, and then Decrypt.
TEST(EndToEnd, OpenedLongPasswordsOfferEncrypt)
{
    const std::vector<std::string> plainLines = {"k3Jd9aQ1zzk3Jd9aQ1zz", "Xy7pQ2rS9tUv4wZ1aB3c"};
    std::vector<std::u16string> wide;
    for (const auto& line : plainLines)
        wide.emplace_back(line.begin(), line.end());
    std::vector<std::string> encrypted;
    for (const auto& line : qvtest::OracleEncryptLines(u"long ones", wide))
        encrypted.emplace_back(line.begin(), line.end());

    QuorvaneSession s;
    const auto file = s.folder() / "long.txt";
    writeFile(file, withCrLf(joinLines(plainLines)));
    s.click(at::open);
    s.answerFileDialog("Open saved passwords", file);
    protect(s, at::encrypt, "long ones");
    EXPECT_EQ(s.copy(), joinLines(encrypted));
    protect(s, at::decrypt, "long ones");
    EXPECT_EQ(s.copy(), joinLines(plainLines));
}

// OK pressed with the mouse once must not leave the focus on a button at the
// next showing: the passphrase typed for Decrypt reaches the entry and Enter
// accepts it.
TEST(EndToEnd, EncryptByMouseThenDecryptByKeyboardRestoresTheList)
{
    QuorvaneSession s;
    generate(s, 0, 3, "4");
    const std::string plain = s.copy();
    ASSERT_EQ(linesOf(plain).size(), 4u);

    s.click(at::encrypt);
    auto dialog = s.x().findWindow("^Passphrase$");
    ASSERT_TRUE(dialog.has_value());
    s.x().focus(*dialog);
    s.x().type("mouse then keys");
    // OK, the left button of the dialog's lower panel (0, 73): 8, 5, 76 x 27.
    s.x().click(*dialog, 8 + 38, 73 + 5 + 13);
    ASSERT_TRUE(s.x().waitWindowGone(*dialog));
    s.answerDialog("Passphrase", "mouse then keys");
    const std::string encrypted = s.copy();
    EXPECT_NE(encrypted, plain);

    protect(s, at::decrypt, "mouse then keys");
    EXPECT_EQ(s.copy(), plain);
}

// Keyboard only: Generate, Encrypt (asked twice), then Space on whatever
// has the focus, which must be Decrypt and never Clear All; a second asking
// that differs changes nothing. (Copy is clicked, which leaves the focus on it.)
TEST(EndToEnd, KeyboardOnlyEncryptThenSpaceKeepsTheList)
{
    QuorvaneSession s;
    s.x().focus(s.window());
    // From the type list, focused at start: the count, then five on to Generate.
    s.x().key("Tab ctrl+a 4 Tab Tab Tab Tab Tab space");
    const std::string plain = s.copy();
    ASSERT_EQ(linesOf(plain).size(), 4u);

    s.x().focus(s.window());
    s.x().key("Tab Tab space"); // from Copy: Generate, then Encrypt (Decrypt is disabled)
    answerPassphrase(s, true, "keys only");
    s.x().focus(s.window());
    s.x().key("space");
    answerPassphrase(s, false, "keys only");
    EXPECT_EQ(s.copy(), plain);

    s.x().focus(s.window());
    s.x().key("Tab Tab space");
    s.answerDialog("Passphrase", "one");
    s.answerDialog("Passphrase", "two");
    s.answerDialog("Warning", "");
    EXPECT_EQ(s.copy(), plain);
}

TEST(EndToEnd, SaveOpenAndExit)
{
    QuorvaneSession s;
    generate(s, 0, 2, "5");
    const std::string plain = s.copy();
    ASSERT_EQ(linesOf(plain).size(), 5u);

    // Before any Open: one byte a character, CR LF after every line, no mark.
    const auto plainFile = s.folder() / "plain.txt";
    s.click(at::save);
    s.answerFileDialog("Save passwords", plainFile);
    EXPECT_EQ(waitForFile(plainFile, withCrLf(plain).size()), withCrLf(plain));

    // A UTF-8 file with its mark, LF and CR breaks and no final break.
    const auto utf8File = s.folder() / "utf8.txt";
    writeFile(utf8File, "\xEF\xBB\xBF"
                        "caf\xC3\xA9 first line\nsecond\rthird");
    s.click(at::open);
    s.answerFileDialog("Open saved passwords", utf8File);
    const std::string opened = "caf\xC3\xA9 first line\nsecond\nthird";
    EXPECT_EQ(s.copy(), opened);

    // The encoding is remembered: the next save has the mark and UTF-8, and a
    // name typed without an extension gets ".txt".
    s.click(at::save);
    s.answerFileDialog("Save passwords", s.folder() / "again");
    const std::string withMark = "\xEF\xBB\xBF" + withCrLf(opened);
    EXPECT_EQ(waitForFile(s.folder() / "again.txt", withMark.size()), withMark);

    s.click(at::open);
    s.answerFileDialog("Open saved passwords", plainFile);
    EXPECT_EQ(s.copy(), plain);

    s.click(at::exit);
    EXPECT_EQ(s.program().wait(std::chrono::seconds(20)), 0) << "the program did not end";
}

// Saved as a sealed list through the real dialogs (a name ending in ".age"
// typed under the text type, then the question's default, Seal; the
// passphrase typed twice), the file opens with the age tool to the list
// as a UTF-8 list file, and Open brings it back after one passphrase.
TEST(EndToEnd, SaveSealedOpensWithTheAgeTool)
{
    const std::string passphrase = "sealed 4 sure";
    QuorvaneSession s;
    generate(s, 4, 4, "7");
    const std::string plain = s.copy();
    ASSERT_EQ(linesOf(plain).size(), 7u);

    const auto file = s.folder() / "batch.age";
    s.click(at::save);
    s.answerFileDialog("Save passwords", file, "Seal the list", "Seal the list\\?");
    auto dialog = s.x().findWindow("^Seal the list$");
    ASSERT_TRUE(dialog.has_value());
    s.x().focus(*dialog);
    s.x().type(passphrase);
    s.x().key("Tab");
    s.x().type(passphrase);
    s.x().key("Return");
    ASSERT_TRUE(s.x().waitWindowGone(*dialog));
    XDriver::waitUntil([&] { return std::filesystem::exists(file); });

    const auto opened = s.folder() / "opened.txt";
    const qv::test::ToolResult age =
        qv::test::runOnTerminal({QV_AGE_TOOL, "-d", "-o", opened.string(), file.string()}, passphrase);
    ASSERT_EQ(age.exitCode, 0) << age.terminal;
    // Unix text, as the clipboard holds it: no mark, LF.
    EXPECT_EQ(readFile(opened), plain);

    s.click(at::clearAll);
    s.click(at::open);
    s.answerFileDialog("Open saved passwords", file, "Sealed list");
    s.answerDialog("Sealed list", passphrase);
    // The passphrase is checked behind a busy dialog of the same title, and
    // the window takes no click until it is gone.
    if (const auto busy = s.x().findWindow("^Sealed list$", std::chrono::seconds(2))) {
        ASSERT_TRUE(s.x().waitWindowGone(*busy));
    }
    EXPECT_EQ(s.copy(), plain);
}

// Help and version answer on a machine without a display; a file named on
// the command line opens at start, as the desktop entry's %f passes it.
TEST(EndToEnd, CommandLineHelpVersionAndFile)
{
    const std::vector<std::string> noDisplay{"PATH=/usr/bin:/bin", "LANG=C.UTF-8", "QT_QPA_PLATFORM=xcb"};
    const qv::test::CommandResult help =
        qv::test::runCommand({QV_PROGRAM, "--help"}, noDisplay, std::chrono::seconds(20));
    EXPECT_TRUE(help.ok()) << help.output;
    EXPECT_NE(help.output.find("Usage: quorvane [FILE]"), std::string::npos) << help.output;
    const qv::test::CommandResult version =
        qv::test::runCommand({QV_PROGRAM, "--version"}, noDisplay, std::chrono::seconds(20));
    EXPECT_TRUE(version.ok()) << version.output;
    EXPECT_EQ(version.output, "quorvane 1.0.0.0\n");

    std::string folder = (std::filesystem::temp_directory_path() / "quorvane-args-XXXXXX").string();
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    const auto file = std::filesystem::path(folder) / "given list.txt";
    writeFile(file, "alpha\r\nbeta\r\n");
    {
        QuorvaneSession s({file.string()});
        EXPECT_EQ(s.copy(), "alpha\nbeta\n");
    }
    std::filesystem::remove_all(folder);
}

} // namespace
