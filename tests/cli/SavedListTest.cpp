// Every writer of a saved list against both readers: the window's Save and
// the CLI's --output of generate, decrypt and unseal each write a file that
// the window's loader and the CLI reopen as exactly the text meant. The
// texts are 8-bit strings that read back as UTF-8 or as a byte-order mark.

#include "age/Recipients.h"
#include "engine/storage/PasswordList.h"
#include "tests/cli/CliFixture.h"
#include "tests/support/CliRunner.h"

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <fstream>

namespace {

enum class Writer { WindowSave, Generate, Decrypt, Unseal };

const char* nameOf(Writer writer)
{
    switch (writer) {
    case Writer::WindowSave: return "window Save";
    case Writer::Generate: return "generate -o";
    case Writer::Decrypt: return "decrypt -o";
    case Writer::Unseal: return "unseal -o";
    }
    return "";
}

class SavedListTest : public CliFixture {
protected:
    void SetUp() override
    {
        const qv::age::X25519KeyPair key = qv::age::generateX25519();
        write(path("key.txt"), key.identity + "\n");
        recipient = key.recipient;
        write(path("pass"), "pass phrase\n");
    }

    // Writes the list file "list" through writer; for generate, text is the set.
    void writeThrough(Writer writer, const QString& text)
    {
        const std::string utf8 = text.toStdString() + "\n";
        CliResult result;
        switch (writer) {
        case Writer::WindowSave: {
            qv::PasswordList list;
            list.setText(text + QStringLiteral("\r\n"));
            list.SaveToFile(QString::fromStdString(path("list")));
            return;
        }
        case Writer::Generate:
            result = RunCli({"generate", "--custom", text.toStdString(), "--repeats", "-l", "4", "-c", "64",
                             "--saved-list", "-o", path("list")});
            break;
        case Writer::Decrypt:
            result = RunShell("\"$QV_CLI\" encrypt -p " + quoted("pass") + " > " + quoted("sealed") +
                                  " && \"$QV_CLI\" decrypt --saved-list " + quoted("sealed") + " -p " + quoted("pass") +
                                  " -o " + quoted("list"),
                              utf8);
            break;
        case Writer::Unseal:
            result = RunShell("\"$QV_CLI\" seal -r " + recipient + " > " + quoted("sealed") +
                                  " && \"$QV_CLI\" unseal --saved-list " + quoted("sealed") + " -i " +
                                  quoted("key.txt") + " -o " + quoted("list"),
                              utf8);
            break;
        }
        ASSERT_EQ(result.status, 0) << result.err;
    }

    // The lines the window's loader reads from "list".
    QStringList windowReopens() const
    {
        qv::PasswordList list;
        list.LoadFromFile(QString::fromStdString(path("list")));
        QStringList lines = list.text().split(QStringLiteral("\r\n"));
        EXPECT_TRUE(lines.last().isEmpty()) << "the final break is kept";
        lines.removeLast();
        return lines;
    }

    // The lines the CLI reads from "list", passed through encrypt and decrypt.
    QStringList cliReopens() const
    {
        const CliResult result = RunShell("\"$QV_CLI\" encrypt " + quoted("list") + " -p " + quoted("pass") +
                                          " | \"$QV_CLI\" decrypt -p " + quoted("pass"));
        EXPECT_EQ(result.status, 0) << result.err;
        std::string out = result.out;
        if (out.rfind("\xEF\xBB\xBF", 0) == 0)
            out.erase(0, 3);
        QStringList lines = QString::fromStdString(out).split(u'\n');
        EXPECT_TRUE(lines.last().isEmpty()) << "the final break is kept";
        lines.removeLast();
        return lines;
    }

    std::string recipient;
};

// The text meant: the one line, or for generate 64 passwords of 4 characters
// of the set.
void expectMeant(Writer writer, const QString& text, const QStringList& lines)
{
    if (writer != Writer::Generate) {
        EXPECT_EQ(lines, QStringList{text});
        return;
    }
    ASSERT_EQ(lines.size(), 64);
    for (const QString& line : lines) {
        ASSERT_EQ(line.size(), 4) << line.toStdString();
        for (QChar c : line)
            EXPECT_TRUE(text.contains(c)) << line.toStdString();
    }
}

} // namespace

TEST_F(SavedListTest, EveryWriterReopensAsTheTextMeantInTheWindowAndTheCli)
{
    const QString texts[] = {
        QStringLiteral("Ã©"),       // C3 A9 in the code page: valid UTF-8
        QStringLiteral("Ã¤Ã¶"),     // the same, twice
        QStringLiteral("ÿþx"),      // FF FE: a UTF-16 mark
        QStringLiteral("ï»¿x"),     // EF BB BF: the UTF-8 mark
        QStringLiteral("Zx9!Qw7#"), // ASCII
        QStringLiteral("é€ß"),      // the code page holds it, and it is no UTF-8
        QStringLiteral("жёлтый"),   // beyond the code page
    };
    for (const Writer writer : {Writer::WindowSave, Writer::Generate, Writer::Decrypt, Writer::Unseal})
        for (const QString& text : texts) {
            SCOPED_TRACE(std::string(nameOf(writer)) + ": " + text.toStdString());
            writeThrough(writer, text);
            expectMeant(writer, text, windowReopens());
            expectMeant(writer, text, cliReopens());
        }
}
