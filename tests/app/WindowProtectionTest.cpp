// Encrypt and Decrypt as the window runs them: the passphrase taken from the
// real dialog, the list replaced through the engine, the buttons left as the
// availability rule says, and nothing else touched.

#include "dialogs/PassphraseDialog.h"
#include "engine/ListProtection.h"
#include "tests/app/WindowFixture.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

namespace {

class WindowProtectionTest : public WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        // The pointer rests on the list, which has no hint: the dialog opening
        // over the window then takes it off no control that writes the status.
        QTest::mouseMove(view()->viewport(), QPoint(5, 5));
    }
    // The user types the passphrase into the dialog and presses Enter.
    void answer(const QString& passphrase) {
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
    void encrypt(const QString& passphrase) {
        answer(passphrase);
        press("btn7");
    }
    void decrypt(const QString& passphrase) {
        answer(passphrase);
        press("btn6");
    }
    static QString engine(const QString& text, const QString& passphrase, bool encrypting) {
        qv::PasswordList list;
        list.setText(text);
        if (encrypting)
            qv::EncryptList(list, passphrase);
        else
            qv::DecryptList(list, passphrase);
        return list.text();
    }
};

// Esc, Cancel or the close box: no cipher, no change, no message.
TEST_F(WindowProtectionTest, CancelledDialogChangesNothing) {
    const struct {
        const char* name;
        const char* command;
        QByteArray file;
    } cases[] = {
        {"encrypt", "btn7", "abcdefghij\r\nklm\r\n"},
        {"decrypt", "btn6", "abcdefghijk\r\nklm\r\n"},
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
TEST_F(WindowProtectionTest, EncryptAndDecryptRoundTrip) {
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
    EXPECT_EQ(prompts.modalShown, 2);
    EXPECT_TRUE(prompts.boxes.empty());
    EXPECT_EQ(status()->simpleText(), QStringLiteral("before"));
}

TEST_F(WindowProtectionTest, GeneratedListEncryptsToLinesOfTwelveToTwentyEight) {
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

// A wrong passphrase gives lines of any code units, line breaks and zeros
// included; each stays one line, so encrypting again with that same wrong
// passphrase gives the encrypted text back.
TEST_F(WindowProtectionTest, WrongPassphraseIsUndoneByEncryptingWithIt) {
    const quint32 seed = 20240517;
    std::printf("seed %u\n", seed);
    QRandomGenerator random(seed);
    QByteArray file;
    for (int i = 0; i < 20000; ++i) {
        for (int k = 0; k < 10; ++k)
            file.append(char('a' + random.bounded(26)));
        file.append("\r\n");
    }
    openBytes(file);
    encrypt(QStringLiteral("right"));
    const QString encrypted = list().text();

    decrypt(QStringLiteral("wrong"));
    EXPECT_EQ(list().text(), engine(encrypted, QStringLiteral("wrong"), false));
    EXPECT_EQ(list().lineCount(), 20000);
    qsizetype breaksAndZeros = 0;
    for (qsizetype i = 0; i < list().lineCount(); ++i)
        for (QChar unit : list().line(i))
            breaksAndZeros += unit == u'\r' || unit == u'\n' || unit == u'\0';
    ASSERT_GT(breaksAndZeros, 0) << "the seed must give lines with breaks or zeros";
    EXPECT_TRUE(offersEncrypt());

    encrypt(QStringLiteral("wrong"));
    EXPECT_EQ(list().text(), encrypted);
    EXPECT_TRUE(offersDecrypt());
    EXPECT_TRUE(prompts.boxes.empty());
}

} // namespace
