// Save, Open and Copy as the window runs them: the empty checks, the dialogs'
// answers, the status line, the encoding carried from Open to Save, the
// errors, and what reaches the clipboard.

#include "dialogs/DialogPrompts.h"
#include "tests/app/WindowFixture.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QGuiApplication>
#include <QMimeData>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using WindowStorageTest = WindowFixture;

// ---- Save and Copy: the raw empty check -------------------------------------

struct EmptyCheckCase {
    const char* command;
    const char* warning;
};

TEST_F(WindowStorageTest, EmptyListWarnsAndDoesNothingElse)
{
    for (const EmptyCheckCase& c :
         {EmptyCheckCase{"btn3", "No passwords to save"}, EmptyCheckCase{"btn4", "No passwords to copy"}}) {
        SCOPED_TRACE(c.command);
        prompts.boxes.clear();
        status()->setSimpleText(QStringLiteral("before"));
        press(c.command);
        ASSERT_TRUE(shownOneBox(QStringLiteral("warning"), QString::fromLatin1(c.warning)));
        EXPECT_EQ(prompts.saveAsked, 0);
        EXPECT_FALSE(prompts.clipboard.has_value());
        EXPECT_EQ(status()->simpleText(), QStringLiteral("before"));
    }
}

// Text of nothing but breaks or spaces is not empty: no warning, and it is
// saved and copied as it stands.
TEST_F(WindowStorageTest, BlankTextIsSavedAndCopiedWithoutWarning)
{
    const struct {
        const char* file;
        const char* listText;
    } cases[] = {{"\n", "\r\n"}, {"  ", "  "}, {"\r\n\r\n", "\r\n\r\n"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        open(write("blank.txt", c.file));
        ASSERT_EQ(list().text(), QString::fromLatin1(c.listText));
        save(path("saved.txt"));
        press("btn4");
        EXPECT_TRUE(prompts.boxes.empty());
        EXPECT_EQ(read(path("saved.txt")), QByteArray(c.listText));
        EXPECT_EQ(prompts.clipboard,
                  QString::fromLatin1(c.listText).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    }
}

// ---- Save ----------------------------------------------------------------------

TEST_F(WindowStorageTest, SaveWritesTheListAndNamesTheFile)
{
    generate(4, 6, QStringLiteral("3"));
    const QString file = path("passwords.txt");
    save(file);
    EXPECT_EQ(prompts.saveAsked, 1);
    EXPECT_TRUE(prompts.boxes.empty());
    // Before any Open: one byte a character, CR LF after every line, no mark.
    const QByteArray bytes = read(file);
    EXPECT_EQ(bytes, list().text().toLatin1());
    EXPECT_EQ(bytes.size(), 3 * 12);
    EXPECT_TRUE(bytes.endsWith("\r\n"));
    EXPECT_EQ(status()->simpleText(), QStringLiteral("Passwords saved to: ") + file);
}

TEST_F(WindowStorageTest, CancelledSaveChangesNothing)
{
    generate(0, 0, QStringLiteral("2"));
    const QString statusBefore = status()->simpleText();
    save(QString());
    EXPECT_EQ(prompts.saveAsked, 1);
    EXPECT_TRUE(prompts.boxes.empty());
    EXPECT_EQ(status()->simpleText(), statusBefore);
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
}

// One error box: prefix, then the system's reason.
void expectOneErrorWithReason(const FakePrompts& prompts, const QString& prefix)
{
    ASSERT_EQ(prompts.boxes.size(), 1u);
    EXPECT_EQ(prompts.boxes[0].kind, QStringLiteral("error"));
    EXPECT_TRUE(prompts.boxes[0].text.startsWith(prefix)) << prompts.boxes[0].text.toStdString();
    EXPECT_GT(prompts.boxes[0].text.size(), prefix.size()) << "the system's reason follows";
}

TEST_F(WindowStorageTest, FileThatCannotBeCreatedIsReportedAndTheStatusStays)
{
    generate(0, 0, QStringLiteral("2"));
    const QString statusBefore = status()->simpleText();
    const QString file = path("no-such-folder/passwords.txt");
    save(file);
    expectOneErrorWithReason(prompts, QStringLiteral("Cannot create file \"") + file + QStringLiteral("\". "));
    EXPECT_EQ(status()->simpleText(), statusBefore);
}

TEST_F(WindowStorageTest, WhatAnotherUserPlantedInASharedFolderIsNotUsed)
{
    // Another user's link or file in a sticky world-writable folder (/tmp)
    // must not turn a save into the overwriting of the file it points at, or
    // hand that user the passwords.
    if (geteuid() != 0)
        GTEST_SKIP() << "planting another user's file needs root";
    generate(0, 0, QStringLiteral("2"));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("shared")));
    const QByteArray shared = QFile::encodeName(path("shared"));
    ASSERT_EQ(chmod(shared.constData(), 01777), 0);
    const QString victim = path("secret.conf"), planted = path("shared/Passwords.txt");
    const auto writeFile = [](const QString& name, const QByteArray& bytes) {
        QFile file(name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    writeFile(victim, "precious");
    enum Planted { Link, File, HardLink };
    for (const Planted kind : {Link, File, HardLink}) {
        SCOPED_TRACE(kind == Link ? "a link" : kind == File ? "a file" : "a hard link to root's own file");
        if (kind == Link) {
            ASSERT_EQ(symlink(QFile::encodeName(victim).constData(), QFile::encodeName(planted).constData()), 0);
        } else if (kind == File) {
            writeFile(planted, "old");
            ASSERT_EQ(chmod(QFile::encodeName(planted).constData(), 0666), 0);
        } else {
            // What another user may make when fs.protected_hardlinks is off:
            // that name alone is replaced, the file behind it never written.
            ASSERT_EQ(link(QFile::encodeName(victim).constData(), QFile::encodeName(planted).constData()), 0);
        }
        if (kind != HardLink) {
            ASSERT_EQ(lchown(QFile::encodeName(planted).constData(), 4001, 4001), 0);
        }
        prompts.boxes.clear();
        save(planted);
        if (kind == HardLink) {
            EXPECT_TRUE(prompts.boxes.empty());
            EXPECT_EQ(read(planted), list().text().toLatin1());
        } else {
            ASSERT_EQ(prompts.boxes.size(), 1u);
            EXPECT_EQ(prompts.boxes[0].text.toStdString(),
                      "Cannot create file \"" + planted.toStdString() +
                          "\". Permission denied: \"Passwords.txt\" belongs to another user, in a folder anyone may "
                          "write to");
        }
        EXPECT_EQ(read(victim), QByteArray("precious"));
        if (kind == File) {
            EXPECT_EQ(read(planted), QByteArray("old"));
        }
        EXPECT_EQ(QDir(path("shared")).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                  QStringList{QStringLiteral("Passwords.txt")});
        QFile::remove(planted);
    }
}

QByteArray encoded(const QString& text, QStringConverter::Encoding encoding)
{
    QStringEncoder encoder(encoding);
    return encoder.encode(text);
}

// The file last opened decides how the next list is saved, whatever the
// commands in between.
TEST_F(WindowStorageTest, SaveFollowsTheMarkOfTheLastFileOpened)
{
    const struct {
        const char* name;
        QByteArray opened;
        QByteArray mark;
        QStringConverter::Encoding encoding;
    } cases[] = {
        {"utf8", "\xEF\xBB\xBFx", "\xEF\xBB\xBF", QStringConverter::Utf8},
        {"utf16le", QByteArray("\xFF\xFEx\0", 4), "\xFF\xFE", QStringConverter::Utf16LE},
        {"utf16be", QByteArray("\xFE\xFF\0x", 4), "\xFE\xFF", QStringConverter::Utf16BE},
        {"no mark", "x", "", QStringConverter::Latin1},
        {"empty", "", "", QStringConverter::Latin1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A marked file first, so that a file without mark has to undo it.
        open(write("marked.txt", "\xEF\xBB\xBFmarked"));
        open(write("opened.txt", c.opened));
        generate(5, 6, QStringLiteral("4"));
        press("btn8");
        generate(2, 3, QStringLiteral("3"));
        save(path("saved.txt"));
        EXPECT_EQ(read(path("saved.txt")), c.mark + encoded(list().text(), c.encoding));
    }
}

// Breaks of any kind come back as CR LF, and the last line keeps having no
// break when the file had none.
TEST_F(WindowStorageTest, OpenedTextIsSavedBackWithCrLfAndItsEnding)
{
    const QString text = QStringLiteral("eins\u20AC\nzwei\rdrei\r\nvier");
    open(write("lf.txt", QByteArray("\xFF\xFE") + encoded(text, QStringConverter::Utf16LE)));
    save(path("saved.txt"));
    const QString expected = QStringLiteral("eins\u20AC\r\nzwei\r\ndrei\r\nvier");
    EXPECT_EQ(read(path("saved.txt")), QByteArray("\xFF\xFE") + encoded(expected, QStringConverter::Utf16LE));
}

// ---- Open ----------------------------------------------------------------------

TEST_F(WindowStorageTest, OpenReplacesTheListNamesTheFileAndRunsTheRule)
{
    const struct {
        const char* bytes;
        const char* listText;
        bool encrypt, decrypt;
    } cases[] = {
        {"0123456789\n", "0123456789\r\n", true, false},
        {"YWJjZGVmZ2g=\r\nb", "YWJjZGVmZ2g=\r\nb", false, true}, // could be an encrypted line
        {"0123456789A\r\nb", "0123456789A\r\nb", true, false},   // could not
        {"k3Jd9aQ1zzk3Jd9aQ1zz\n", "k3Jd9aQ1zzk3Jd9aQ1zz\r\n", true, false},
        {"\nabc", "\r\nabc", true, false}, // an empty first line counts 0
        {" \r\n\t", " \r\n\t", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        generate(0, 0, QStringLiteral("2"));
        const QString file = write("open.txt", c.bytes);
        open(file);
        EXPECT_EQ(prompts.openAsked, int(&c - cases) + 1);
        EXPECT_TRUE(prompts.boxes.empty());
        EXPECT_EQ(list().text(), QString::fromLatin1(c.listText));
        EXPECT_EQ(status()->simpleText(), QStringLiteral("File ") + file + QStringLiteral(" loaded"));
        EXPECT_EQ(offersEncrypt(), c.encrypt);
        EXPECT_EQ(offersDecrypt(), c.decrypt);
    }
}

// A file holding the list's own text leaves the list alone: the rule does not
// run and the selection stays.
TEST_F(WindowStorageTest, OpenOfTheSameTextLeavesTheListAlone)
{
    generate(0, 0, QStringLiteral("2"));
    generate(0, 0, QStringLiteral("0")); // empty now, Encrypt still offered
    ASSERT_TRUE(offersEncrypt());
    open(write("empty.txt", ""));
    EXPECT_TRUE(offersEncrypt()) << "the rule ran for an unchanged list";
    EXPECT_EQ(status()->simpleText(), QStringLiteral("File ") + path("empty.txt") + QStringLiteral(" loaded"));

    generate(0, 0, QStringLiteral("3"));
    save(path("same.txt"));
    press("btn4");
    ASSERT_TRUE(view()->hasSelection());
    open(path("same.txt"));
    EXPECT_TRUE(view()->hasSelection());
    EXPECT_EQ(status()->simpleText(), QStringLiteral("File ") + path("same.txt") + QStringLiteral(" loaded"));
}

TEST_F(WindowStorageTest, CancelledOpenChangesNothing)
{
    generate(0, 0, QStringLiteral("2"));
    const QString textBefore = list().text();
    const QString statusBefore = status()->simpleText();
    open(QString());
    EXPECT_EQ(prompts.openAsked, 1);
    EXPECT_TRUE(prompts.boxes.empty());
    EXPECT_EQ(list().text(), textBefore);
    EXPECT_EQ(status()->simpleText(), statusBefore);
}

TEST_F(WindowStorageTest, FileThatCannotBeOpenedLeavesListEncodingAndStatus)
{
    open(write("marked.txt", "\xEF\xBB\xBF"
                             "abc"));
    generate(0, 0, QStringLiteral("2"));
    const QString textBefore = list().text();
    const QString statusBefore = status()->simpleText();
    const QString file = path("missing.txt");
    open(file);
    expectOneErrorWithReason(prompts, QStringLiteral("Cannot open file \"") + file + QStringLiteral("\". "));
    EXPECT_EQ(list().text(), textBefore);
    EXPECT_EQ(list().encoding(), qv::TextEncoding::Utf8);
    EXPECT_EQ(status()->simpleText(), statusBefore);
}

// Too long a text is refused before it is read: the list and the status line
// stay, the encoding is already the file's.
TEST_F(WindowStorageTest, TextBeyondTheListCapacityIsRefused)
{
    generate(0, 0, QStringLiteral("2"));
    const QString textBefore = list().text();
    const QString statusBefore = status()->simpleText();
    QFile big(write("big.txt", "\xFF\xFE"));
    ASSERT_TRUE(big.resize(2 + 2 * qv::PasswordList::Capacity + 2)); // sparse: no disk used
    open(big.fileName());
    ASSERT_TRUE(shownOneBox(QStringLiteral("error"), QStringLiteral("Text exceeds memo capacity")));
    EXPECT_EQ(list().text(), textBefore);
    EXPECT_EQ(status()->simpleText(), statusBefore);
    EXPECT_EQ(list().encoding(), qv::TextEncoding::Utf16LE);
}

// An empty file, and invalid UTF-8 after a mark, both open as an empty list,
// reported as loaded.
TEST_F(WindowStorageTest, EmptyAndUndecodableFilesOpenAsAnEmptyList)
{
    const struct {
        const char* name;
        QByteArray bytes;
        qv::TextEncoding encoding;
    } cases[] = {
        {"empty", "", qv::TextEncoding::Ansi},
        {"invalid utf-8",
         "\xEF\xBB\xBF"
         "ab\xFF\xFE"
         "cd",
         qv::TextEncoding::Utf8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        generate(0, 0, QStringLiteral("2"));
        const QString file = write("file.txt", c.bytes);
        open(file);
        EXPECT_TRUE(prompts.boxes.empty());
        EXPECT_TRUE(list().isEmpty());
        EXPECT_EQ(list().encoding(), c.encoding);
        EXPECT_EQ(status()->simpleText(), QStringLiteral("File ") + file + QStringLiteral(" loaded"));
        EXPECT_FALSE(offersEncrypt());
        EXPECT_FALSE(offersDecrypt());
    }
}

// ---- Copy ----------------------------------------------------------------------

TEST_F(WindowStorageTest, CopyPutsTheExactTextAndSelectsTheWholeList)
{
    const struct {
        const char* name;
        QByteArray file; // nullptr: three generated passwords
        const char* clipboard;
    } cases[] = {
        {"generated", {}, nullptr},
        {"no final break", "abc\ndef", "abc\ndef"},
        {"final break", "abc\rdef\r", "abc\ndef\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.file.isNull())
            generate(4, 6, QStringLiteral("3"));
        else
            open(write("copy.txt", c.file));
        status()->setSimpleText(QStringLiteral("before"));
        press("btn4");
        // The clipboard's breaks are LF, the platform's; the list keeps CR LF.
        const QString expected = c.clipboard ? QString::fromLatin1(c.clipboard) : list().text(qv::LineBreak::Lf);
        EXPECT_EQ(prompts.clipboard, expected);
        if (!c.clipboard) {
            EXPECT_EQ(expected.size(), 3 * 11);
            EXPECT_TRUE(expected.endsWith(QStringLiteral("\n")));
        }
        EXPECT_EQ(view()->selectedText(), list().text());
        EXPECT_TRUE(prompts.boxes.empty());
        EXPECT_EQ(status()->simpleText(), QStringLiteral("before"));
    }
}

// ---- The dialogs ---------------------------------------------------------------

TEST(FileDialogTest, SettingsOfSaveAndOpen)
{
    qv::DialogPrompts prompts;
    const struct {
        QFileDialog* dialog;
        const char* title;
        QFileDialog::AcceptMode mode;
        QFileDialog::FileMode fileMode;
        QStringList filters;
        bool showsSealed; // at first, under the type selected
    } cases[] = {
        {prompts.saveDialog(),
         "Save passwords",
         QFileDialog::AcceptSave,
         QFileDialog::AnyFile,
         {QStringLiteral("Text files (*.txt)"), QStringLiteral("Sealed list, age format (*.age)")},
         false},
        // A list just sealed is not hidden from Open.
        {prompts.openDialog(),
         "Open saved passwords",
         QFileDialog::AcceptOpen,
         QFileDialog::ExistingFile,
         {QStringLiteral("Text files and sealed lists (*.txt *.age)"), QStringLiteral("Text files (*.txt)"),
          QStringLiteral("Sealed list, age format (*.age)"), QStringLiteral("All files (*)")},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(c.dialog->windowTitle(), QString::fromLatin1(c.title));
        EXPECT_EQ(c.dialog->acceptMode(), c.mode);
        EXPECT_EQ(c.dialog->fileMode(), c.fileMode);
        EXPECT_EQ(c.dialog->nameFilters(), c.filters);
        const auto* files = c.dialog->findChild<QFileSystemModel*>();
        ASSERT_NE(files, nullptr);
        EXPECT_TRUE(QDir::match(files->nameFilters(), QStringLiteral("list.txt")));
        EXPECT_EQ(QDir::match(files->nameFilters(), QStringLiteral("list.age")), c.showsSealed);
        EXPECT_EQ(c.dialog->defaultSuffix(), QStringLiteral("txt"));
        EXPECT_FALSE(c.dialog->testOption(QFileDialog::DontConfirmOverwrite));
        EXPECT_TRUE(c.dialog->isSizeGripEnabled());
    }
    // The first save offers the name "Passwords".
    auto* name = prompts.saveDialog()->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text(), QStringLiteral("Passwords"));
}

// The path chosen last is offered at the next use.
TEST(FileDialogTest, SaveOffersTheLastPathAgain)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("list.txt"));
    qv::DialogPrompts prompts;
    QFileDialog* dialog = prompts.saveDialog();
    QTimer::singleShot(0, dialog, [dialog, file] {
        dialog->selectFile(file);
        static_cast<QDialog*>(dialog)->accept(); // QFileDialog checks the name first
    });
    EXPECT_EQ(prompts.getSaveFileName(), file);
    EXPECT_EQ(QDir(dialog->directory()).absolutePath(), QDir(dir.path()).absolutePath());
    EXPECT_EQ(dialog->selectedFiles().value(0), file);
}

} // namespace
