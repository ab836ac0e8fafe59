// One pass through Encrypt, Decrypt, Save, Open and Copy as the window wires
// them: the passphrase dialog's answer, the availability rule after the
// walk, the status texts and the view catching up.

#include "tests/app/WindowFixture.h"

#include <QFile>
#include <QTemporaryDir>

namespace {

using WindowCommandsSmokeTest = WindowFixture;

// Installs an answer that stays in place until prompts.modal is assigned again, so one call serves
// every dialog a command shows. The passphrase is captured by value because the handler runs
// later, when a button press opens the dialog.
void answerPassphrase(FakePrompts& prompts, const QString& passphrase)
{
    prompts.modal = [passphrase](QDialog& dialog) {
        dialog.show();
        auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("edt1"));
        edit->setText(passphrase);
        QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("btn1")), Qt::LeftButton);
        // The dialog is only shown, not run with exec(), so the outcome of the OK click is read
        // back from result().
        return dialog.result();
    };
}

TEST_F(WindowCommandsSmokeTest, EncryptDecryptSaveOpenCopy)
{
    generate(5, 6, QStringLiteral("50"));
    const QStringList plain = lines();

    answerPassphrase(prompts, QStringLiteral("pass"));
    click("btn7");
    // The same handler answers both dialogs, so the confirmation matches the first entry.
    EXPECT_EQ(prompts.modalShown, 2) << "asked, then confirmed";
    for (const QString& line : lines())
        EXPECT_EQ(line.size(), 28);
    // Once the lines are encrypted the two buttons swap: Decrypt is offered and Encrypt is not.
    EXPECT_TRUE(button("btn6")->isEnabled());
    EXPECT_FALSE(button("btn7")->isEnabled());
    const QStringList encrypted = lines();

    // A cancelled dialog changes nothing.
    prompts.modal = [](QDialog&) { return int(QDialog::Rejected); };
    click("btn6");
    EXPECT_EQ(lines(), encrypted);

    QTemporaryDir dir;
    prompts.saveAnswer = dir.filePath(QStringLiteral("list.txt"));
    click("btn3");
    EXPECT_EQ(status()->simpleText(), QStringLiteral("Passwords saved to: ") + prompts.saveAnswer);
    QFile saved(prompts.saveAnswer);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    // On disk every line, the last included, ends in CR LF.
    EXPECT_EQ(saved.readAll(), (encrypted.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toLatin1());

    // The cancelling handler above is still installed and has to be replaced before Decrypt can
    // succeed.
    answerPassphrase(prompts, QStringLiteral("pass"));
    click("btn6");
    // The list is plain again before Open, so finding the encrypted lines afterwards proves that
    // they came from the file.
    EXPECT_EQ(lines(), plain);
    EXPECT_TRUE(button("btn7")->isEnabled());

    prompts.openAnswer = prompts.saveAnswer;
    click("btn9");
    EXPECT_EQ(lines(), encrypted);
    // One row more than the 50 lines generated.
    EXPECT_EQ(view()->rowCount(), 51);
    EXPECT_TRUE(button("btn6")->isEnabled());
    EXPECT_EQ(status()->simpleText(), QStringLiteral("File ") + prompts.openAnswer + QStringLiteral(" loaded"));

    // A marker replaces the text Open left, so a message written by Copy would show.
    status()->setSimpleText(QStringLiteral("kept"));
    click("btn4");
    ASSERT_TRUE(prompts.clipboard.has_value());
    // Built from the lines the view shows, not by the list's own text().
    EXPECT_EQ(*prompts.clipboard, encrypted.join(u'\n') + u'\n');
    EXPECT_EQ(view()->selectedText(), list().text());
    EXPECT_EQ(status()->simpleText(), QStringLiteral("kept"));
    EXPECT_TRUE(prompts.boxes.empty());
}

// Nothing is generated first, so both commands meet the empty list of a new window.
TEST_F(WindowCommandsSmokeTest, EmptyListWarnsBeforeSaveAndCopy)
{
    click("btn3");
    click("btn4");
    ASSERT_EQ(prompts.boxes.size(), 2u);
    EXPECT_EQ(prompts.boxes[0].text, QStringLiteral("No passwords to save"));
    EXPECT_EQ(prompts.boxes[1].text, QStringLiteral("No passwords to copy"));
    // The warning comes instead of the file dialog, and the clipboard is not even set to an empty
    // text.
    EXPECT_EQ(prompts.saveAsked, 0);
    EXPECT_FALSE(prompts.clipboard.has_value());
}

TEST_F(WindowCommandsSmokeTest, FileErrorsReachTheErrorBoxAndLeaveTheStatusLine)
{
    generate(0, 0, QStringLiteral("2"));
    status()->setSimpleText(QStringLiteral("kept"));
    // The missing folder makes both the create and the open fail.
    prompts.saveAnswer = QStringLiteral("/nonexistent-folder/x.txt");
    prompts.openAnswer = QStringLiteral("/nonexistent-folder/y.txt");
    click("btn3");
    click("btn9");
    ASSERT_EQ(prompts.boxes.size(), 2u);
    EXPECT_EQ(prompts.boxes[0].kind, QStringLiteral("error"));
    // Only the start is compared, which leaves the wording after the file name and full stop open.
    EXPECT_TRUE(prompts.boxes[0].text.startsWith(QStringLiteral("Cannot create file \"/nonexistent-folder/x.txt\". ")));
    EXPECT_TRUE(prompts.boxes[1].text.startsWith(QStringLiteral("Cannot open file \"/nonexistent-folder/y.txt\". ")));
    EXPECT_EQ(status()->simpleText(), QStringLiteral("kept"));
    // The failed Open has not cleared or replaced the two generated lines.
    EXPECT_EQ(list().lineCount(), 2);
}

} // namespace
