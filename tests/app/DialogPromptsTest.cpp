// The real boxes behind the window's prompts, answered by a timer.

#include "dialogs/CustomCharsDialog.h"
#include "dialogs/DialogPrompts.h"

#include <QAbstractButton>
#include <QApplication>
#include <QAbstractItemView>
#include <QClipboard>
#include <QDir>
#include <QCompleter>
#include <QFileIconProvider>
#include <QFile>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>

namespace {

// Runs look on the next modal widget once it is up.
void whenModal(std::function<void(QWidget*)> look)
{
    QTimer::singleShot(0, [look] {
        QWidget* modal = QApplication::activeModalWidget();
        ASSERT_NE(modal, nullptr);
        look(modal);
    });
}

struct BoxCase {
    const char* kind;
    const char* title;
    QMessageBox::Icon icon;
};

TEST(DialogPromptsTest, BoxesHaveTheirTitleIconAndOneOkButton)
{
    const BoxCase cases[] = {
        {"warning", "Warning", QMessageBox::Warning},
        {"information", "Information", QMessageBox::Information},
        {"error", "Error", QMessageBox::Critical},
    };
    qv::DialogPrompts prompts;
    for (const BoxCase& c : cases) {
        SCOPED_TRACE(c.kind);
        QString title;
        QString text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QStringList buttons;
        Qt::TextFormat format = Qt::AutoText;
        whenModal([&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            ASSERT_NE(box, nullptr);
            title = box->windowTitle();
            text = box->text();
            format = box->textFormat();
            icon = box->icon();
            for (QAbstractButton* button : box->buttons())
                buttons << button->text().remove(QLatin1Char('&'));
            QTest::keyClick(box, Qt::Key_Return);
        });
        const QString message = QStringLiteral("Cannot open file \"/tmp/<b>x</b>.txt\".\n\rtwo");
        if (QLatin1String(c.kind) == QLatin1String("warning"))
            prompts.warning(message);
        else if (QLatin1String(c.kind) == QLatin1String("information"))
            prompts.information(message);
        else
            prompts.error(message);
        EXPECT_EQ(title, QString::fromLatin1(c.title));
        EXPECT_EQ(text, message);
        EXPECT_EQ(icon, c.icon);
        EXPECT_EQ(format, Qt::PlainText);
        EXPECT_EQ(buttons, QStringList({"OK"}));
    }
}

// Enter and Esc cancel; only the named button proceeds.
TEST(DialogPromptsTest, QuestionProceedsOnlyByItsButton)
{
    const struct {
        const char* answer;
        bool proceeds;
    } cases[] = {{"Return", false}, {"Escape", false}, {"Decrypt anyway", true}, {"Cancel", false}};
    qv::DialogPrompts prompts;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        QString title, text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QStringList buttons;
        QString defaultButton;
        whenModal([&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            ASSERT_NE(box, nullptr);
            title = box->windowTitle();
            text = box->text();
            icon = box->icon();
            for (QAbstractButton* button : box->buttons())
                buttons << button->text().remove(QLatin1Char('&'));
            defaultButton = box->defaultButton()->text().remove(QLatin1Char('&'));
            const QString answer = QString::fromLatin1(c.answer);
            if (answer == QLatin1String("Return"))
                QTest::keyClick(box, Qt::Key_Return);
            else if (answer == QLatin1String("Escape"))
                QTest::keyClick(box, Qt::Key_Escape);
            else
                for (QAbstractButton* button : box->buttons())
                    if (button->text().remove(QLatin1Char('&')) == answer)
                        button->click();
        });
        const QString message = QStringLiteral("The passphrase is probably wrong: <b>the list</b>");
        EXPECT_EQ(prompts.askToProceed(message, QStringLiteral("Decrypt anyway")), c.proceeds);
        EXPECT_EQ(title, QStringLiteral("Warning"));
        EXPECT_EQ(text, message);
        EXPECT_EQ(icon, QMessageBox::Warning);
        EXPECT_EQ(buttons.size(), 2);
        EXPECT_TRUE(buttons.contains(QStringLiteral("Decrypt anyway")));
        EXPECT_EQ(defaultButton, QStringLiteral("Cancel"));
    }
}

TEST(DialogPromptsTest, CustomPromptOpensSelectedAndLimitsTheEntry)
{
    qv::DialogPrompts prompts;
    QString title;
    bool allSelected = false;
    whenModal([&](QWidget* modal) {
        title = modal->windowTitle();
        auto* edit = modal->findChild<QLineEdit*>(QStringLiteral("customChars"));
        ASSERT_NE(edit, nullptr);
        allSelected = edit->selectedText() == QStringLiteral("abc");
        QTest::keyClicks(edit, QStringLiteral("x y"));
        QTest::keyClick(edit, Qt::Key_Return);
    });
    bool ok = false;
    EXPECT_EQ(prompts.inputCustomChars(QStringLiteral("abc"), ok), QStringLiteral("x y"));
    EXPECT_TRUE(ok);
    EXPECT_EQ(title, QStringLiteral("Enter Custom characters:"));
    EXPECT_TRUE(allSelected);

    whenModal([](QWidget* modal) { QTest::keyClick(modal, Qt::Key_Escape); });
    EXPECT_EQ(prompts.inputCustomChars(QStringLiteral("abc"), ok), QString());
    EXPECT_FALSE(ok);
}

// The entry holds 255 characters, a surrogate pair counting as one: what runs
// over goes from the end of the text just put in, and never half a pair.
TEST(DialogPromptsTest, CustomPromptLimitCountsCharacters)
{
    qv::CustomCharsDialog prompt{QString()};
    auto* edit = prompt.findChild<QLineEdit*>(QStringLiteral("customChars"));
    ASSERT_NE(edit, nullptr);
    const auto emoji = [](int n) {
        QString text;
        for (int k = 0; k < n; ++k)
            text += QStringLiteral("😀");
        return text;
    };
    struct Case {
        QString before;
        int cursor;
        QString inserted;
        QString after;
    };
    const Case cases[] = {
        {QString(), 0, emoji(256), emoji(255)},
        {QString(), 0, emoji(255), emoji(255)},
        {QString(), 0, QString(300, u'x'), QString(255, u'x')},
        {QStringLiteral("ab"), 2, emoji(300), QStringLiteral("ab") + emoji(253)},
        {QStringLiteral("abc"), 1, emoji(300), QStringLiteral("a") + emoji(252) + QStringLiteral("bc")},
        {emoji(254), 254 * 2, QStringLiteral("xy"), emoji(254) + QStringLiteral("x")},
        {QString(254, u'x'), 0, emoji(2), emoji(1) + QString(254, u'x')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before.size());
        edit->setText(c.before);
        edit->setCursorPosition(c.cursor);
        edit->insert(c.inserted);
        EXPECT_EQ(edit->text(), c.after);
        EXPECT_EQ(prompt.text(), c.after);
    }
    // A set entered before, at the limit, opens whole.
    qv::CustomCharsDialog full(emoji(255));
    EXPECT_EQ(full.text(), emoji(255));
}

// Open takes a typed name that exists as it stands. Save puts "txt" on a
// name typed without an extension, unless it names a device or a FIFO, which
// is written in place; the replace question, if any, is about the name
// written. The dialog is closed from outside when it would stay.
TEST(DialogPromptsTest, TypedNameGetsTheDefaultSuffixUnlessItNamesADevice)
{
    QTemporaryDir dir;
    for (const char* existing : {"notes", "notes.txt", "plain"}) {
        QFile file(dir.filePath(QString::fromLatin1(existing)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    ASSERT_EQ(mkfifo(QFile::encodeName(dir.filePath(QStringLiteral("pipe"))).constData(), 0600), 0);
    const struct {
        bool save;
        const char* typed;
        const char* chosen;   // empty: the dialog stays open
        const char* question; // the file the replace question names; empty: none
    } cases[] = {
        {false, "notes", "notes", ""},
        {false, "notes.txt", "notes.txt", ""},
        {false, "missing", "", ""},
        {true, "fresh", "fresh.txt", ""},
        {true, "fresh.list", "fresh.list", ""},
        {true, "plain", "plain.txt", ""},
        {true, "notes", "notes.txt", "notes.txt"},
        {true, "pipe", "pipe", "pipe"},
        {true, "/dev/null", "/dev/null", "null"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        qv::DialogPrompts prompts;
        QFileDialog* dialog = c.save ? prompts.saveDialog() : prompts.openDialog();
        dialog->setDirectory(dir.path());
        QStringList questions;
        QTimer::singleShot(0, dialog, [dialog, &questions, typed = QString::fromLatin1(c.typed)] {
            auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            ASSERT_NE(name, nullptr);
            // Typed into the focused field, as a user does: the dialog then
            // leaves the text alone while it marks matching names in its list.
            dialog->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
            name->setFocus();
            name->clear();
            QTest::keyClicks(name, typed);
            // A name that is not there is answered with a box, not silence;
            // the replace question is answered Yes.
            QTimer::singleShot(0, [&questions] {
                if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                    if (QAbstractButton* yes = box->button(QMessageBox::Yes)) {
                        questions << box->text();
                        yes->click();
                    } else {
                        box->reject();
                    }
                }
            });
            QTest::keyClick(name, Qt::Key_Return);
            if (dialog->isVisible())
                dialog->reject();
        });
        const QString chosen = c.save ? prompts.getSaveFileName() : prompts.getOpenFileName();
        EXPECT_EQ(chosen, *c.chosen ? QDir(dir.path()).absoluteFilePath(QString::fromLatin1(c.chosen)) : QString());
        if (*c.question) {
            ASSERT_EQ(questions.size(), 1);
            EXPECT_TRUE(questions[0].startsWith(QString::fromLatin1(c.question) + QStringLiteral(" already exists")))
                << questions[0].toStdString();
        } else {
            EXPECT_TRUE(questions.isEmpty());
        }
        EXPECT_EQ(dialog->defaultSuffix(), QStringLiteral("txt"));
    }
}

// The file dialogs never read a file to name its type or pick its icon: a
// file such as /proc/kmsg would block the window's thread for good. A file
// whose bytes say PDF but whose name says nothing is not called a PDF.
TEST(DialogPromptsTest, FileDialogsJudgeFilesByNameOnly)
{
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("noname")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n1 0 obj\n<<>>\nendobj\n");
    file.close();
    qv::DialogPrompts prompts;
    for (QFileDialog* dialog : {prompts.saveDialog(), prompts.openDialog()}) {
        ASSERT_NE(dialog->iconProvider(), nullptr);
        EXPECT_FALSE(dialog->iconProvider()->type(QFileInfo(file.fileName())).contains(QStringLiteral("PDF")));
    }
}

// Without a window manager the name's completion list outlived the dialog
// and took the next click.
TEST(DialogPromptsTest, CompletionListIsGoneWhenTheDialogCloses)
{
    QTemporaryDir dir;
    for (const char* name : {"alpha.txt", "alpine.txt"})
        QFile(dir.filePath(QString::fromLatin1(name))).open(QIODevice::WriteOnly);
    qv::DialogPrompts prompts;
    QFileDialog* dialog = prompts.openDialog();
    dialog->setDirectory(dir.path());
    QTimer::singleShot(0, dialog, [dialog] {
        dialog->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        name->setFocus();
        QTest::keyClicks(name, QStringLiteral("alp"));
        QTest::qWait(50);
        QTest::keyClicks(name, QStringLiteral("ha.txt"));
        QTest::keyClick(name, Qt::Key_Return);
        if (dialog->isVisible())
            dialog->reject();
    });
    EXPECT_EQ(prompts.getOpenFileName(), dir.filePath(QStringLiteral("alpha.txt")));
    for (QCompleter* completer : dialog->findChildren<QCompleter*>())
        EXPECT_FALSE(completer->popup() && completer->popup()->isVisible());
}

// The list keeps CR LF (Save writes it); the clipboard gets the platform's LF.
// A lone CR inside a line is the password's own and stays.
TEST(DialogPromptsTest, ClipboardGetsPlainTextWithLinuxBreaksAndTheSecretHint)
{
    qv::DialogPrompts prompts;
    prompts.setClipboard(QStringLiteral("abc\r\nd\u00E9f\r\n\r\nx\ry\r\n"));
    const QMimeData* data = QApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->text(), QStringLiteral("abc\nd\u00E9f\n\nx\ry\n"));
    EXPECT_EQ(data->data(QStringLiteral("x-kde-passwordManagerHint")), QByteArrayLiteral("secret"));
}

// A list handed over by move becomes the clipboard's own buffer, no copy
// made (a million lines are tens of megabytes); a text someone else still
// holds is copied, as the clipboard wipes its buffer when it is replaced.
TEST(DialogPromptsTest, ClipboardKeepsATextHandedOverAndCopiesASharedOne)
{
    qv::DialogPrompts prompts;
    QString handed = QStringLiteral("first\nsecond\n");
    handed.detach();
    const QChar* buffer = handed.constData();
    prompts.setClipboard(std::move(handed));
    EXPECT_EQ(QApplication::clipboard()->text().constData(), buffer);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("first\nsecond\n"));

    QString kept = QStringLiteral("kept\n");
    kept.detach();
    prompts.setClipboard(kept);
    EXPECT_NE(QApplication::clipboard()->text().constData(), kept.constData());
    prompts.setClipboard(QStringLiteral("next\n")); // wipes the clipboard's copy of kept
    EXPECT_EQ(kept, QStringLiteral("kept\n"));
}

} // namespace
