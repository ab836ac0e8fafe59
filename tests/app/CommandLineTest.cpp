// The window program's command line: help and version, one file that opens
// as Open opens it (a sealed one asks its passphrase), and what is refused.

#include "app/CommandLine.h"
#include "app/MainWindow.h"
#include "dialogs/SealPassphraseDialog.h"
#include "engine/storage/SealedList.h"
#include "tests/support/FakePrompts.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <tuple>

namespace {

using Action = qv::CommandLine::Action;

TEST(CommandLineTest, ReadsHelpVersionAndOneFile)
{
    const QString here = QDir::currentPath();
    const struct {
        QStringList arguments;
        Action action;
        QString file;
        const char* message; // a part of the message
    } cases[] = {
        {{}, Action::Run, {}, ""},
        {{QStringLiteral("--help")}, Action::Help, {}, "Usage: quorvane [FILE]"},
        {{QStringLiteral("-h")}, Action::Help, {}, "sealed list"},
        {{QStringLiteral("list.txt"), QStringLiteral("--version")}, Action::Version, {}, "quorvane " QV_VERSION "\n"},
        {{QStringLiteral("-v")}, Action::Version, {}, QV_VERSION},
        {{QStringLiteral("/tmp/a list.age")}, Action::Run, QStringLiteral("/tmp/a list.age"), ""},
        {{QStringLiteral("sub/list.txt")}, Action::Run, here + QStringLiteral("/sub/list.txt"), ""},
        // After "--" a name that looks like an option is a file.
        {{QStringLiteral("--"), QStringLiteral("--help")}, Action::Run, here + QStringLiteral("/--help"), ""},
        {{QStringLiteral("--frobnicate")}, Action::Error, {}, "unknown option --frobnicate"},
        {{QStringLiteral("a.txt"), QStringLiteral("b.txt")}, Action::Error, {}, "one file at a time"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(u' ').toStdString());
        const qv::CommandLine line = qv::parseCommandLine(c.arguments);
        EXPECT_EQ(line.action, c.action);
        EXPECT_EQ(line.file, c.file);
        EXPECT_TRUE(line.message.contains(QString::fromUtf8(c.message))) << line.message.toStdString();
    }
}

// The file given ahead answers the first Open only; later Opens, and every
// other question, go to the desktop.
TEST(CommandLineTest, TheFileAnswersTheFirstOpenOnly)
{
    FakePrompts desktop;
    desktop.openAnswer = QStringLiteral("/chosen/later.txt");
    qv::StartupPrompts prompts(desktop, QStringLiteral("/given/first.txt"));
    EXPECT_EQ(prompts.getOpenFileName(), QStringLiteral("/given/first.txt"));
    EXPECT_EQ(desktop.openAsked, 0);
    EXPECT_EQ(prompts.getOpenFileName(), QStringLiteral("/chosen/later.txt"));
    EXPECT_EQ(desktop.openAsked, 1);
    prompts.warning(QStringLiteral("w"));
    prompts.setClipboard(QStringLiteral("c"));
    ASSERT_EQ(desktop.boxes.size(), 1u);
    EXPECT_EQ(desktop.clipboard, QStringLiteral("c"));

    FakePrompts plain;
    plain.openAnswer = QStringLiteral("/chosen.txt");
    qv::StartupPrompts none(plain, QString());
    EXPECT_EQ(none.getOpenFileName(), QStringLiteral("/chosen.txt"));
}

// Started with a file, the window opens it as Open would: a text list at
// once, a sealed list after its passphrase, with no file dialog either way.
TEST(CommandLineTest, AFileGivenAheadOpensLikeOpen)
{
    QTemporaryDir dir;
    const QString text = dir.filePath(QStringLiteral("list.txt"));
    {
        QFile file(text);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("first\r\nsecond\r\n");
    }
    const QString sealed = dir.filePath(QStringLiteral("list.age"));
    qv::PasswordList source;
    source.setText(QStringLiteral("sealed one\r\n"));
    qv::saveSealedList(source, sealed, qv::passphraseRecipients(QStringLiteral("right"), 10));

    for (const auto& [file, expected, passphraseAsked] :
         {std::tuple{text, QStringLiteral("first\r\nsecond\r\n"), 0}, {sealed, QStringLiteral("sealed one\r\n"), 1}}) {
        SCOPED_TRACE(file.toStdString());
        FakePrompts desktop;
        desktop.modal = [](QDialog& dialog) {
            EXPECT_NE(dynamic_cast<qv::SealPassphraseDialog*>(&dialog), nullptr);
            dialog.show();
            QTest::keyClicks(dialog.findChild<QLineEdit*>(QStringLiteral("edt1")), QStringLiteral("right"));
            dialog.findChild<QPushButton*>(QStringLiteral("btn1"))->click();
            return dialog.result();
        };
        qv::StartupPrompts prompts(desktop, file);
        qv::MainWindow window(prompts);
        window.show();
        window.runCommand(&qv::MainWindow::btn9Click);
        EXPECT_EQ(window.list().text(), expected);
        EXPECT_EQ(desktop.openAsked, 0);
        EXPECT_EQ(desktop.modalShown, passphraseAsked);
        EXPECT_TRUE(desktop.boxes.empty());
    }
}

} // namespace
