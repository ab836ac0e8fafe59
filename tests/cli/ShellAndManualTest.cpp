// What ships beside the binary: the shells' completions and the manual page,
// checked against real shells and against the binary's own help.

#include "tests/support/CliRunner.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QTemporaryDir>

#include <fstream>

namespace {

const std::string kPackaging = QV_PACKAGING_DIR;

class ShellAndManualTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder")));
        std::ofstream(dir.filePath(QStringLiteral("my list.txt")).toStdString()) << "x\n";
    }
    QTemporaryDir dir;
};

// Every "--long" name in text.
QSet<QString> longNames(const QString& text)
{
    // Plain, or as roff writes it: \-\-saved\-list.
    static const QRegularExpression name(QStringLiteral("(?:^|[\\s,<>])(?:\\\\)?-(?:\\\\)?-([a-z][a-z\\\\-]*[a-z])"));
    QSet<QString> names;
    for (const QRegularExpressionMatch& m : name.globalMatch(text))
        names.insert(m.captured(1).remove(u'\\'));
    return names;
}

} // namespace

// bash's completion function as bash runs it, with and without the
// bash-completion package: a name with a space is one word (readline quotes
// it, asked by -o filenames), a folder is offered for its slash; types,
// commands and options complete as words.
TEST_F(ShellAndManualTest, BashCompletesNamesWithSpacesFoldersAndWords)
{
    ASSERT_TRUE(QFile::exists(QStringLiteral("/usr/share/bash-completion/bash_completion")))
        << "install the Debian package bash-completion";
    struct Case {
        const char* words;
        const char* reply;
    };
    const Case cases[] = {
        {"encrypt my", "compopt -o filenames\n<my list.txt>"},
        {"decrypt fol", "compopt -o filenames\n<folder>"},
        {"seal -o my", "compopt -o filenames\n<my list.txt>"},
        {"unseal -i fo", "compopt -o filenames\n<folder>"},
        {"-t dig", "<digits><digits-special>"},
        {"enc", "<encrypt>"},
        {"unseal --ide", "<--identity>"},
        {"generate -", ""}, // checked below: every option of the command
        {"phrase -", ""},
        {"phrase --wordlist my", "compopt -o filenames\n<my list.txt>"},
        {"help se", "<seal>"},
    };
    for (const char* prelude : {"", ". /usr/share/bash-completion/bash_completion"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(prelude) + ": " + c.words);
            const CliResult result =
                RunShell("cd '" + dir.path().toStdString() + "'\n" + prelude +
                         "\ncompopt() { printf compopt; printf ' %s' \"$@\"; printf '\\n'; }\n. '" + kPackaging +
                         "/quorvane-cli.bash'\nCOMP_WORDS=(quorvane-cli " + c.words +
                         ")\nCOMP_CWORD=$((${#COMP_WORDS[@]} - 1))\n_quorvane_cli\nprintf '<%s>' \"${COMPREPLY[@]}\"");
            ASSERT_EQ(result.status, 0) << result.err;
            if (const std::string words = c.words; words == "generate -" || words == "phrase -")
                EXPECT_EQ(longNames(QString::fromStdString(result.out)),
                          longNames(QString::fromStdString(RunCli({words.substr(0, words.size() - 2), "--help"}).out)) +
                              QSet<QString>{QStringLiteral("version")});
            else
                EXPECT_EQ(result.out, c.reply);
        }
    }
}

TEST_F(ShellAndManualTest, ZshAndFishCompletionsParseAndComplete)
{
    const CliResult zsh = RunShell("zsh -n '" + kPackaging + "/quorvane-cli.zsh'");
    EXPECT_EQ(zsh.status, 0) << zsh.err << " (install the Debian package zsh)";
    const CliResult fish = RunShell(
        "cd '" + dir.path().toStdString() + "' && fish -n '" + kPackaging +
        "/quorvane-cli.fish' && fish -c \"source '" + kPackaging +
        "/quorvane-cli.fish'; complete -C 'quorvane-cli encrypt my'; complete -C 'quorvane-cli decrypt fol'\"");
    EXPECT_EQ(fish.status, 0) << fish.err << " (install the Debian package fish)";
    EXPECT_EQ(fish.out, "my list.txt\nfolder/\n");
}

// The manual page names every option some command's help names, and no other.
TEST_F(ShellAndManualTest, ManualAndHelpListTheSameOptions)
{
    QFile page(QString::fromStdString(kPackaging + "/quorvane-cli.1"));
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    const QString manual = QString::fromUtf8(page.readAll());
    const QString options = manual.section(QStringLiteral(".SH OPTIONS"), 1).section(QStringLiteral("\n.SH "), 0, 0);
    QSet<QString> documented;
    for (const QString& line : options.split(u'\n'))
        if (line.startsWith(QStringLiteral(".B")) && line.contains(QStringLiteral("\\-\\-")))
            documented += longNames(line);

    QSet<QString> helped;
    for (const char* command : {"types", "generate", "phrase", "encrypt", "decrypt", "seal", "unseal", "check"})
        helped += longNames(QString::fromStdString(RunCli({command, "--help"}).out));
    helped += longNames(QString::fromStdString(RunCli({"--help"}).out));
    EXPECT_EQ(documented, helped);
    EXPECT_TRUE(helped.contains(QStringLiteral("saved-list")));
}
