// Small points users met: the version flag, messages that name what was
// given, a plain list given to decrypt, and what the README, the manual page
// and the package tell.

#include "tests/cli/CliFixture.h"
#include "tests/support/CliRunner.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

namespace {

class MessagesAndPackagingTest : public CliFixture {};

const std::string kPackaging = QV_PACKAGING_DIR;

QString fileText(const std::string& name)
{
    QFile file(QString::fromStdString(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return QString::fromUtf8(file.readAll());
}

} // namespace

// The window program answers -v and --version; so does the CLI.
TEST_F(MessagesAndPackagingTest, VersionAnswersToBothSpellings)
{
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-v"}, {"--version"}, {"generate", "-v"}, {"phrase", "--version"}}) {
        const CliResult result = RunCli(args);
        EXPECT_EQ(result.status, 0) << args[0];
        EXPECT_EQ(result.out, "quorvane-cli 1.0.0.0\n") << args[0];
    }
    EXPECT_NE(RunCli({"--help"}).out.find("-v, --version"), std::string::npos);
}

// A plain list is not blamed on the passphrase; a list that looks encrypted
// still is, and nothing is written either way.
TEST_F(MessagesAndPackagingTest, DecryptTellsAPlainListFromAWrongPassphrase)
{
    write(path("pass.txt"), "right\n");
    write(path("wrong.txt"), "wrong\n");
    const std::string plain = RunCli({"-c", "5", "-t", "all"}).out;
    const std::string encrypted = RunCli({"encrypt", "-p", path("pass.txt")}, plain).out;
    struct Row {
        std::string input, passphrase, says;
    } rows[] = {
        {plain, "pass.txt", "quorvane-cli: the input is not an encrypted list"},
        {"héllo wörld\n" + plain, "pass.txt", "quorvane-cli: the input is not an encrypted list"},
        {encrypted, "wrong.txt", "quorvane-cli: Line 1 does not decrypt to text: the passphrase is probably wrong"},
        // One line that encrypt could have made is enough to blame the passphrase.
        {plain + encrypted, "pass.txt", "the passphrase is probably wrong"},
    };
    for (const Row& row : rows) {
        const CliResult result =
            RunCli({"decrypt", "-p", path(row.passphrase.c_str()), "-o", path("out.txt")}, row.input);
        EXPECT_EQ(result.status, 1) << row.says;
        EXPECT_NE(result.err.find(row.says), std::string::npos) << result.err;
        EXPECT_FALSE(QFile::exists(QString::fromStdString(path("out.txt"))));
    }
}

// After `cmake --install build --prefix ~/.local`, the README's fpath line is
// what lets zsh find the completion there.
TEST_F(MessagesAndPackagingTest, TheReadmesFpathLineLetsZshFindTheCompletion)
{
    const QString readme = fileText(kPackaging + "/../README.md");
    const QRegularExpressionMatch line =
        QRegularExpression(QStringLiteral("\\n    (fpath=\\(~/\\.local/share/zsh/vendor-completions[^\\n]*)\\n"))
            .match(readme);
    ASSERT_TRUE(line.hasMatch()) << "the README tells what to add to fpath";
    const std::string home = dir.path().toStdString();
    const CliResult zsh =
        RunShell("export HOME='" + home + "' && mkdir -p ~/.local/share/zsh/vendor-completions && cp '" + kPackaging +
                 "/quorvane-cli.zsh' ~/.local/share/zsh/vendor-completions/_quorvane-cli && zsh -f -c '" +
                 line.captured(1).toStdString() +
                 "; autoload -Uz compinit && compinit -u -d ~/.zcompdump && print -r -- $_comps[quorvane-cli]'");
    ASSERT_EQ(zsh.status, 0) << zsh.err << " (install the Debian package zsh)";
    EXPECT_EQ(zsh.out, "_quorvane-cli\n");
}

// Each example of the manual page has a comment line, as the README's have,
// and its age example, run as shown, opens the list sealed to a key above it.
TEST_F(MessagesAndPackagingTest, ManualExamplesAreExplainedAndTheAgeOneRunsAsShown)
{
    const QString manual = fileText(kPackaging + "/quorvane-cli.1");
    const QStringList examples =
        manual.section(QStringLiteral(".SH EXAMPLES\n.nf\n"), 1).section(QStringLiteral("\n.fi"), 0, 0).split(u'\n');
    ASSERT_GE(examples.size(), 20);
    QString ageLine;
    for (qsizetype k = 0; k < examples.size(); ++k) {
        const bool comment = examples[k].startsWith(QStringLiteral("# "));
        EXPECT_EQ(comment, k % 2 == 0) << examples[k].toStdString();
        if (examples[k].startsWith(QStringLiteral("age -d")))
            ageLine = examples[k];
    }
    ASSERT_FALSE(ageLine.isEmpty());
    const CliResult age =
        RunShell("cd '" + dir.path().toStdString() +
                 "' && age-keygen -o key.txt 2>/dev/null && printf 'one\\ntwo\\n' > list.txt && '" + QV_CLI_PATH +
                 "' seal list.txt -r \"$(age-keygen -y key.txt)\" -o list.age && " + ageLine.toStdString());
    EXPECT_EQ(age.status, 0) << age.err << " (install the Debian package age)";
    EXPECT_EQ(age.out, "one\ntwo\n");
}

TEST_F(MessagesAndPackagingTest, PackageAndMetainfoTellOfPhrasesRulesAndSealedLists)
{
    const QString cmake = fileText(kPackaging + "/CMakeLists.txt");
    const QString description =
        cmake.section(QStringLiteral("set(CPACK_PACKAGE_DESCRIPTION \""), 1).section(u'"', 0, 0);
    const QString metainfo = fileText(kPackaging + "/org.quorvane.Quorvane.metainfo.xml");
    for (const QString& text : {description, metainfo}) {
        const QString flat =
            QString(text).replace(QRegularExpression(QStringLiteral("(\\\\n|\\s)+")), QStringLiteral(" "));
        for (const char* what : {"passphrases of words", "a site's rules", "sealed lists"})
            EXPECT_TRUE(flat.contains(QLatin1StringView(what))) << what << " in: " << flat.toStdString();
    }
}
