// Encrypt and Decrypt as the window runs them: the passphrase taken from the
// real dialog, the list replaced through the engine, the buttons left as the
// availability rule says, and nothing else touched.

#include "dialogs/PassphraseDialog.h"
#include "engine/storage/ListProtection.h"
#include "engine/generation/PasswordTypes.h"
#include "tests/app/WindowFixture.h"

#include <QAccessible>
#include <QFile>
#include <QLabel>
#include <QRandomGenerator>
#include <QTemporaryDir>

namespace {

class WindowProtectionTest : public WindowFixture {
protected:
    void SetUp() override
    {
        WindowFixture::SetUp();
        // The pointer rests on the list, which has no hint: the dialog opening
        // over the window then takes it off no control that writes the status.
        QTest::mouseMove(view()->viewport(), QPoint(5, 5));
    }
    // The user types the passphrase into the dialog and presses Enter.
    void answer(const QString& passphrase)
    {
        prompts.modal = [passphrase](QDialog& dialog) {
            dialog.show();
            auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("edt1"));
            // Key by key, with the text of each (any character, not only ASCII).
            for (QChar ch : passphrase)
                QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(ch), Qt::NoModifier);
            QTest::keyClick(edit, Qt::Key_Return);
            return dialog.result();
        };
    }
    void encrypt(const QString& passphrase)
    {
        answer(passphrase);
        press("btn7");
    }
    void decrypt(const QString& passphrase)
    {
        answer(passphrase);
        press("btn6");
    }
    static QString engine(const QString& text, const QString& passphrase, bool encrypting)
    {
        qv::PasswordList list;
        list.setText(text);
        if (encrypting)
            qv::encryptList(list, passphrase);
        else
            qv::decryptList(list, passphrase);
        return list.text();
    }
};

// Esc, Cancel or the close box: no cipher, no change, no message.
TEST_F(WindowProtectionTest, CancelledDialogChangesNothing)
{
    const struct {
        const char* name;
        const char* command;
        QByteArray file;
    } cases[] = {
        {"encrypt", "btn7", "abcdefghij\r\nklm\r\n"},
        {"decrypt", "btn6", "YWJjZGVmZ2g=\r\nklm\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        openBytes(c.file);
        status()->setSimpleText(QStringLiteral("before"));
        const QString textBefore = list().text();
        const bool encryptBefore = offersEncrypt(), decryptBefore = offersDecrypt();
        prompts.modalShown = 0;
        prompts.modal = [](QDialog&) { return int(QDialog::Rejected); };
        press(c.command);
        EXPECT_EQ(prompts.modalShown, 1);
        EXPECT_EQ(list().text(), textBefore);
        EXPECT_EQ(offersEncrypt(), encryptBefore);
        EXPECT_EQ(offersDecrypt(), decryptBefore);
        EXPECT_TRUE(prompts.boxes.empty());
        EXPECT_EQ(status()->simpleText(), QStringLiteral("before"));
    }
}

// The passphrase typed into the dialog keys the engine's list encryption; the
// empty line stays empty, the buttons swap, the status line and the final
// break stay, and Decrypt brings the text back.
TEST_F(WindowProtectionTest, EncryptAndDecryptRoundTrip)
{
    const QString passphrase = QStringLiteral(" p\u00E4ss w\u20ACrd ");
    const QString plain = QStringLiteral("ab\u20ACdefghij\r\n\r\nKLMNOPQ\r\n9876543210\r\n");
    openBytes(plain.toUtf8().prepend("\xEF\xBB\xBF"));
    ASSERT_EQ(list().text(), plain);
    ASSERT_TRUE(offersEncrypt());
    status()->setSimpleText(QStringLiteral("before"));

    encrypt(passphrase);
    EXPECT_EQ(list().text(), engine(plain, passphrase, true));
    EXPECT_EQ(list().lineCount(), 4);
    EXPECT_TRUE(list().line(1).isEmpty());
    EXPECT_EQ(list().line(0).size(), 28);
    EXPECT_TRUE(list().endsWithLineBreak());
    EXPECT_TRUE(offersDecrypt());
    EXPECT_FALSE(offersEncrypt());

    // The dialog held the passphrase only until it was taken.
    auto* edt1 = window->passphraseDialog().findChild<QLineEdit*>(QStringLiteral("edt1"));
    EXPECT_TRUE(edt1->text().isEmpty());

    decrypt(passphrase);
    EXPECT_EQ(list().text(), plain);
    EXPECT_TRUE(offersEncrypt());
    EXPECT_FALSE(offersDecrypt());
    EXPECT_EQ(prompts.modalShown, 3) << "Encrypt asks twice, Decrypt once";
    EXPECT_TRUE(prompts.boxes.empty());
    EXPECT_EQ(status()->simpleText(), QStringLiteral("before"));
}

TEST_F(WindowProtectionTest, GeneratedListEncryptsToLinesOfTwelveToTwentyEight)
{
    for (int lengthIndex : {0, 6}) {
        generate(5, lengthIndex, QStringLiteral("50"));
        const QString plain = list().text();
        encrypt(QStringLiteral("k"));
        const qsizetype expected = lengthIndex == 0 ? 12 : 28;
        for (qsizetype i = 0; i < list().lineCount(); ++i)
            EXPECT_EQ(list().line(i).size(), expected);
        decrypt(QStringLiteral("k"));
        EXPECT_EQ(list().text(), plain);
    }
}

// A passphrase under which some line does not decrypt to text is refused
// with a question: Cancel (the default) leaves the list exactly as it was,
// "Decrypt anyway" decrypts it all the same; the right one asks nothing.
TEST_F(WindowProtectionTest, WrongPassphraseAsksBeforeDecrypting)
{
    const quint32 seed = 20240517;
    QRandomGenerator random(seed);
    QByteArray file;
    for (int i = 0; i < 2000; ++i) {
        for (int k = 0; k < 10; ++k)
            file.append(char('a' + random.bounded(26)));
        file.append("\r\n");
    }
    openBytes(file);
    const QString plain = list().text();
    encrypt(QStringLiteral("right"));
    const QString encrypted = list().text();
    status()->setSimpleText(QStringLiteral("before"));

    for (const char* wrong : {"wrong", "Right", "righ"}) {
        SCOPED_TRACE(wrong);
        decrypt(QString::fromLatin1(wrong));
        ASSERT_TRUE(shownOneBox(QStringLiteral("question: Decrypt anyway"),
                                QStringLiteral("The passphrase is probably wrong: the list did not decrypt to text. "
                                               "Decrypting anyway can be undone: Encrypt with the same passphrase "
                                               "gives back this list exactly.")));
        prompts.boxes.clear();
        EXPECT_EQ(list().text(), encrypted);
        EXPECT_TRUE(offersDecrypt());
        EXPECT_EQ(status()->simpleText(), QStringLiteral("before"));
    }
    decrypt(QStringLiteral("right"));
    EXPECT_EQ(list().text(), plain);
    EXPECT_TRUE(prompts.boxes.empty());

    encrypt(QStringLiteral("right"));
    prompts.proceedAnswer = true;
    decrypt(QStringLiteral("wrong"));
    EXPECT_EQ(prompts.boxes.size(), 1u);
    EXPECT_EQ(list().text(), engine(encrypted, QStringLiteral("wrong"), false));
    EXPECT_TRUE(offersEncrypt());
    EXPECT_EQ(status()->simpleText(), QStringLiteral("before"));

    // The way back the question gives, also where the wrong passphrase put a
    // line break inside a line.
    encrypt(QStringLiteral("wrong"));
    EXPECT_EQ(list().text(), encrypted);
    QString breaking;
    for (int i = 0; breaking.isEmpty() && i < 100; ++i) {
        const QString candidate = QStringLiteral("wrong %1").arg(i);
        qv::PasswordList decrypted;
        decrypted.setText(encrypted);
        qv::decryptList(decrypted, candidate);
        for (qsizetype k = 0; k < decrypted.lineCount(); ++k)
            if (decrypted.line(k).contains(u'\n') || decrypted.line(k).contains(u'\r'))
                breaking = candidate;
    }
    ASSERT_FALSE(breaking.isEmpty());
    decrypt(breaking);
    EXPECT_EQ(list().lineCount(), 2000);
    encrypt(breaking);
    EXPECT_EQ(list().text(), encrypted);
}

// Passwords of emoji take two code units a character: six of them still
// make a plain list, which offers Encrypt, and then Decrypt once encrypted.
TEST_F(WindowProtectionTest, EmojiPasswordsOfferEncrypt)
{
    prompts.customAnswer = QStringLiteral("\U0001F511\U0001F40E\U0001F30D\U0001F3B2\U0001F340\U0001F31F");
    generate(qv::kCustomType, 2, QStringLiteral("3"));
    ASSERT_EQ(list().line(0).size(), 12);
    EXPECT_TRUE(offersEncrypt());
    EXPECT_FALSE(offersDecrypt());
    const QString plain = list().text();
    encrypt(QStringLiteral("k"));
    EXPECT_TRUE(offersDecrypt());
    decrypt(QStringLiteral("k"));
    EXPECT_EQ(list().text(), plain);
    EXPECT_TRUE(offersEncrypt());
    EXPECT_TRUE(prompts.boxes.empty());
}

// One password is where a wrong passphrase slipped through most.
TEST_F(WindowProtectionTest, WrongPassphraseIsRefusedForOnePassword)
{
    openBytes("k3Jd9aQ1zz\r\n");
    encrypt(QStringLiteral("right"));
    const QString encrypted = list().text();
    for (int i = 0; i < 20; ++i) {
        const QString wrong = QStringLiteral("wrong %1").arg(i);
        SCOPED_TRACE(wrong.toStdString());
        decrypt(wrong);
        ASSERT_EQ(prompts.boxes.size(), 1u);
        EXPECT_EQ(prompts.boxes[0].kind, QStringLiteral("question: Decrypt anyway"));
        prompts.boxes.clear();
        EXPECT_EQ(list().text(), encrypted);
    }
}

// Encrypt asks for the passphrase a second time; two different entries (or
// a cancelled second asking) change nothing. Decrypt asks once.
TEST_F(WindowProtectionTest, EncryptAsksTwiceAndDecryptOnce)
{
    openBytes("abcdefghij\r\nklm\r\n");
    const QString plain = list().text();
    QStringList labels, names;
    auto answers = [&](QStringList typed) {
        prompts.modal = [&, typed](QDialog& dialog) mutable {
            labels << dialog.findChild<QLabel*>(QStringLiteral("lbl1"))->text();
            auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("edt1"));
            names << QAccessible::queryAccessibleInterface(edit)->text(QAccessible::Name);
            if (typed.isEmpty())
                return int(QDialog::Rejected);
            dialog.show();
            QTest::keyClicks(edit, typed.takeFirst());
            QTest::keyClick(edit, Qt::Key_Return);
            return dialog.result();
        };
    };
    const QStringList asked = {QStringLiteral("Enter passphrase:"), QStringLiteral("Confirm passphrase:")};
    const struct {
        const char* name;
        QStringList typed;
        const char* warning;
    } refused[] = {
        {"a typo", {"secret", "secrwt"}, "The two passphrases differ"},
        {"cancelled confirmation", {"secret"}, nullptr},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        labels.clear();
        names.clear();
        answers(c.typed);
        press("btn7");
        EXPECT_EQ(labels, asked);
        EXPECT_EQ(names, asked);
        EXPECT_EQ(list().text(), plain);
        EXPECT_TRUE(offersEncrypt());
        if (c.warning) {
            ASSERT_TRUE(shownOneBox(QStringLiteral("warning"), QString::fromLatin1(c.warning)));
        } else {
            EXPECT_TRUE(prompts.boxes.empty());
        }
        prompts.boxes.clear();
    }

    labels.clear();
    answers({QStringLiteral("secret"), QStringLiteral("secret")});
    press("btn7");
    EXPECT_EQ(labels, asked);
    EXPECT_EQ(list().text(), engine(plain, QStringLiteral("secret"), true));
    labels.clear();
    answers({QStringLiteral("secret")});
    press("btn6");
    EXPECT_EQ(labels, QStringList{QStringLiteral("Enter passphrase:")});
    EXPECT_EQ(list().text(), plain);
    EXPECT_TRUE(prompts.boxes.empty());
}

// Keyboard only: Encrypt or Decrypt disables the focused button; the focus
// goes to the button just enabled, or to the list, so a second Space never
// reaches Clear All.
TEST_F(WindowProtectionTest, FocusAfterEncryptOrDecryptNeverFallsOnClearAll)
{
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    openBytes("abcdefghij\r\nklm\r\n");
    const QString plain = list().text();
    answer(QStringLiteral("k"));
    button("btn7")->setFocus(Qt::TabFocusReason);
    QTest::keyClick(button("btn7"), Qt::Key_Space);
    const QString encrypted = engine(plain, QStringLiteral("k"), true);
    ASSERT_EQ(list().text(), encrypted);
    EXPECT_EQ(window->focusWidget(), button("btn6"));
    QTest::keyClick(window->focusWidget(), Qt::Key_Space);
    EXPECT_EQ(list().text(), plain);
    EXPECT_EQ(window->focusWidget(), button("btn7"));
    QTest::keyClick(window->focusWidget(), Qt::Key_Space);
    EXPECT_EQ(list().text(), encrypted);

    // A list that decrypts to tabs offers neither command: the list takes the focus.
    openBytes(engine(QStringLiteral("\t\t\t\t\t\t\r\n"), QStringLiteral("k"), true).toLatin1());
    ASSERT_TRUE(offersDecrypt());
    button("btn6")->setFocus(Qt::TabFocusReason);
    QTest::keyClick(button("btn6"), Qt::Key_Space);
    ASSERT_EQ(list().text(), QStringLiteral("\t\t\t\t\t\t\r\n"));
    EXPECT_EQ(window->focusWidget(), view());
    QTest::keyClick(window->focusWidget(), Qt::Key_Space);
    EXPECT_EQ(list().text(), QStringLiteral("\t\t\t\t\t\t\r\n"));
    EXPECT_TRUE(prompts.boxes.empty());
}

} // namespace
