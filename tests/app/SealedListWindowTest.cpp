// Sealed lists in the window: Save's second file type, the passphrase asked
// twice, Open recognising a sealed file by its first line, and the errors.

#include "dialogs/DialogPrompts.h"
#include "dialogs/SealPassphraseDialog.h"
#include "age/Recipients.h"
#include "engine/storage/SealedList.h"
#include "tests/app/WindowFixture.h"
#include "tests/support/ListFiles.h"

#include <QAccessible>
#include <QFileDialog>
#include <QLabel>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using SealPassphraseDialog = qv::SealPassphraseDialog;
using Mode = SealPassphraseDialog::Mode;

QLineEdit* entry(QDialog& dialog, const char* name) { return dialog.findChild<QLineEdit*>(QString::fromLatin1(name)); }
QPushButton* okButton(QDialog& dialog) { return dialog.findChild<QPushButton*>(QStringLiteral("btn1")); }

// A modal answer that types first and repeat into the entries, as a user
// does, and presses OK; the mode the window asked in is recorded.
std::function<int(QDialog&)> typeAndAccept(const QString& first, const QString& repeat, std::vector<Mode>* modes)
{
    return [=](QDialog& dialog) {
        auto* seal = dynamic_cast<SealPassphraseDialog*>(&dialog);
        EXPECT_NE(seal, nullptr);
        if (!seal)
            return int(QDialog::Rejected);
        modes->push_back(entry(dialog, "edt2")->isHidden() ? Mode::Existing : Mode::NewPassphrase);
        dialog.show();
        QTest::keyClicks(entry(dialog, "edt1"), first);
        if (!entry(dialog, "edt2")->isHidden())
            QTest::keyClicks(entry(dialog, "edt2"), repeat);
        if (!okButton(dialog)->isEnabled()) {
            dialog.reject();
            return int(QDialog::Rejected);
        }
        okButton(dialog)->click();
        return dialog.result();
    };
}

class SealedListWindowTest : public WindowFixture {
protected:
    // A sealed file of text at a cheap work factor.
    QString sealedFile(const char* name, const QString& text, const QString& passphrase)
    {
        qv::PasswordList list;
        list.setText(text);
        qv::saveSealedList(list, path(name), qv::passphraseRecipients(passphrase, 10));
        return path(name);
    }
    std::vector<Mode> modes;
};

// The same sealed file asking scrypt for more work: only the stanza's work
// factor changes (so its MAC no longer matches), which is all a slow opening
// needs.
QByteArray withWorkFactor(QByteArray sealed, int workFactor)
{
    const qsizetype line = sealed.indexOf("-> scrypt ");
    const qsizetype end = sealed.indexOf('\n', line);
    const qsizetype space = sealed.lastIndexOf(' ', end);
    return sealed.replace(space + 1, end - space - 1, QByteArray::number(workFactor));
}

// A FIFO whose writer is there all along: it waits for the window to open
// the FIFO, then writes bytes in two pieces, the second a moment later.
class LiveWriter {
public:
    LiveWriter(const QString& fifo, QByteArray bytes)
        : thread_([name = QFile::encodeName(fifo), bytes = std::move(bytes)] {
              const int fd = ::open(name.constData(), O_WRONLY);
              if (fd < 0)
                  return;
              const qsizetype half = bytes.size() / 2;
              EXPECT_EQ(::write(fd, bytes.constData(), size_t(half)), half);
              std::this_thread::sleep_for(std::chrono::milliseconds(100));
              EXPECT_EQ(::write(fd, bytes.constData() + half, size_t(bytes.size() - half)), bytes.size() - half);
              ::close(fd);
          })
    {
    }
    ~LiveWriter() { thread_.join(); }

private:
    std::thread thread_;
};

TEST(SealPassphraseDialogTest, OkOnlyWhileBothEntriesAreEqualAndNotEmpty)
{
    const struct {
        Mode mode;
        const char* first;
        const char* repeat;
        bool ok;
        const char* check;
    } cases[] = {
        {Mode::NewPassphrase, "", "", false, ""},
        {Mode::NewPassphrase, "secret", "", false, ""},
        {Mode::NewPassphrase, "secret", "secre", false, "Entries differ"},
        {Mode::NewPassphrase, "secret", "secret", true, ""},
        {Mode::NewPassphrase, " ", " ", true, ""},
        {Mode::Existing, "secret", "", true, ""},
        {Mode::Existing, "", "", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.first) + "/" + c.repeat);
        SealPassphraseDialog dialog(c.mode);
        dialog.show();
        EXPECT_EQ(entry(dialog, "edt2")->isHidden(), c.mode == Mode::Existing);
        QTest::keyClicks(entry(dialog, "edt1"), QString::fromLatin1(c.first));
        QTest::keyClicks(entry(dialog, "edt2"), QString::fromLatin1(c.repeat));
        EXPECT_EQ(okButton(dialog)->isEnabled(), c.ok);
        EXPECT_EQ(dialog.findChild<QLabel*>(QStringLiteral("lbl3"))->text(), QString::fromLatin1(c.check));
        if (c.ok) {
            okButton(dialog)->click();
            EXPECT_EQ(dialog.result(), QDialog::Accepted);
            EXPECT_EQ(dialog.takePassphrase(), QString::fromLatin1(c.first));
            EXPECT_EQ(dialog.takePassphrase(), QString());
        }
    }
}

// Nothing is kept from one showing to the next, the focus starts in the first
// entry every time, and every entry has a name for screen readers.
TEST(SealPassphraseDialogTest, EveryShowingStartsEmptyWithTheFocusInTheFirstEntry)
{
    SealPassphraseDialog dialog(Mode::NewPassphrase);
    for (int showing = 0; showing < 2; ++showing) {
        dialog.show();
        QApplication::setActiveWindow(&dialog);
        EXPECT_EQ(entry(dialog, "edt1")->text(), QString());
        EXPECT_EQ(entry(dialog, "edt2")->text(), QString());
        EXPECT_EQ(dialog.focusWidget(), entry(dialog, "edt1"));
        QTest::keyClicks(entry(dialog, "edt1"), QStringLiteral("typed"));
        QTest::keyClicks(entry(dialog, "edt2"), QStringLiteral("typed"));
        entry(dialog, "edt2")->setFocus();
        dialog.close(); // the close box: rejected, entries emptied
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
    }
    for (const char* name : {"edt1", "edt2"}) {
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(entry(dialog, name));
        ASSERT_NE(accessible, nullptr);
        EXPECT_FALSE(accessible->text(QAccessible::Name).isEmpty()) << name;
    }
    EXPECT_EQ(entry(dialog, "edt1")->echoMode(), QLineEdit::Password);
}

TEST_F(SealedListWindowTest, SaveAsSealedAsksTwiceAndWritesASealedFile)
{
    generate(4, 4, QStringLiteral("6"));
    const QString text = list().text();
    prompts.saveType = qv::SaveFileType::Sealed;
    prompts.modal = typeAndAccept(QStringLiteral("pass word"), QStringLiteral("pass word"), &modes);
    save(path("list.txt"));
    EXPECT_TRUE(prompts.boxes.empty());
    EXPECT_EQ(modes, std::vector<Mode>{Mode::NewPassphrase});
    EXPECT_EQ(status()->simpleText(), QStringLiteral("Passwords saved to: ") + path("list.txt"));
    ASSERT_TRUE(qv::test::isSealedFile(path("list.txt")));
    struct stat st {};
    ASSERT_EQ(stat(path("list.txt").toLocal8Bit().constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    qv::PasswordList opened;
    qv::test::openSealedList(opened, path("list.txt"), qv::passphraseIdentities(QStringLiteral("pass word")));
    EXPECT_EQ(opened.text(), text);
}

// Cancelling the passphrase, or entries that never agree, write nothing.
TEST_F(SealedListWindowTest, ACancelledPassphraseWritesNothing)
{
    generate(4, 4, QStringLiteral("2"));
    status()->setSimpleText(QStringLiteral("before"));
    prompts.saveType = qv::SaveFileType::Sealed;
    for (const auto& [first, repeat] : {std::pair{"one", "other"}, std::pair{"", ""}}) {
        prompts.modal = typeAndAccept(QString::fromLatin1(first), QString::fromLatin1(repeat), &modes);
        save(path("list.age"));
        EXPECT_FALSE(QFile::exists(path("list.age")));
        EXPECT_EQ(status()->simpleText(), QStringLiteral("before"));
        EXPECT_TRUE(prompts.boxes.empty());
    }
}

TEST_F(SealedListWindowTest, OpenRecognisesASealedFileByItsFirstLine)
{
    const QString file =
        sealedFile("passwords.txt", QStringLiteral("a\u00e9cdefghijk\r\nsecond\r\n"), QStringLiteral("right"));
    prompts.modal = typeAndAccept(QStringLiteral("right"), {}, &modes);
    open(file);
    EXPECT_TRUE(prompts.boxes.empty());
    EXPECT_EQ(modes, std::vector<Mode>{Mode::Existing});
    EXPECT_EQ(lines(), (QStringList{QStringLiteral("a\u00e9cdefghijk"), QStringLiteral("second")}));
    EXPECT_EQ(status()->simpleText(), QStringLiteral("File ") + file + QStringLiteral(" loaded"));
    // The rule runs as after any Open: 11 characters, but no encrypted line.
    EXPECT_TRUE(offersEncrypt());
    EXPECT_FALSE(offersDecrypt());
}

// A text file whose first line only looks like a sealed file's opens as
// text, with no passphrase asked.
TEST_F(SealedListWindowTest, TextThatOnlyLooksSealedOpensAsText)
{
    const std::pair<const char*, QStringList> files[] = {
        {"age-encryption.org/v1\r\nhunter2\r\n", {QStringLiteral("age-encryption.org/v1"), QStringLiteral("hunter2")}},
        {"\r\n-----BEGIN AGE ENCRYPTED FILE-----\r\nhunter2\r\n",
         {QString(), QStringLiteral("-----BEGIN AGE ENCRYPTED FILE-----"), QStringLiteral("hunter2")}},
    };
    for (const auto& [bytes, expected] : files) {
        SCOPED_TRACE(bytes);
        prompts.modalShown = 0;
        const QString file = write("notes.txt", bytes);
        open(file);
        EXPECT_EQ(prompts.modalShown, 0);
        EXPECT_TRUE(prompts.boxes.empty());
        EXPECT_EQ(lines(), expected);
        EXPECT_EQ(status()->simpleText(), QStringLiteral("File ") + file + QStringLiteral(" loaded"));
    }
}

// A wrong passphrase is asked again, twice, before it is an error; the notice
// says why the dialog is back.
TEST_F(SealedListWindowTest, AWrongPassphraseIsAskedAgainUpToThreeTimes)
{
    const QString file = sealedFile("sealed.age", QStringLiteral("secret\r\n"), QStringLiteral("right"));
    const struct {
        QStringList typed;
        QStringList lines; // after the last asking
        const char* error; // nullptr: none
    } cases[] = {
        {{"wrong", "Right", "right"}, {QStringLiteral("secret")}, nullptr},
        {{"wrong", "wronger", "wrongest"}, {QStringLiteral("kept")}, "Wrong passphrase, or the file is damaged"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed.join(u' ').toStdString());
        openBytes("kept\r\n");
        QStringList notices;
        int asked = 0;
        prompts.modal = [&](QDialog& dialog) {
            notices << dialog.findChild<QLabel*>(QStringLiteral("lbl3"))->text();
            return typeAndAccept(c.typed.at(asked++), {}, &modes)(dialog);
        };
        open(file);
        EXPECT_EQ(asked, 3);
        EXPECT_EQ(notices,
                  (QStringList{QString(), QStringLiteral("Wrong passphrase"), QStringLiteral("Wrong passphrase")}));
        EXPECT_EQ(lines(), c.lines);
        if (c.error) {
            ASSERT_EQ(prompts.boxes.size(), 1u);
            EXPECT_EQ(prompts.boxes[0].text, QString::fromLatin1(c.error));
        } else {
            EXPECT_TRUE(prompts.boxes.empty());
        }
        prompts.boxes.clear();
    }
}

// A wrong passphrase, a damaged file or a cancelled dialog: a clear box (or
// none for the cancel), the list and the status line as they were.
TEST_F(SealedListWindowTest, FailedOpensLeaveTheListAsItWas)
{
    const QString good = sealedFile("good.age", QStringLiteral("secret\r\n"), QStringLiteral("right"));
    QByteArray bytes = read(good);
    bytes[bytes.size() - 1] = char(bytes[bytes.size() - 1] ^ 1);
    const QString damaged = write("damaged.age", bytes);
    const struct {
        QString file;
        const char* passphrase; // nullptr: cancelled
        const char* error;      // nullptr: no box
    } cases[] = {
        {good, "wrong", "Wrong passphrase, or the file is damaged"},
        {damaged, "right", "The sealed file is damaged, cut short or was altered"},
        {good, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error ? c.error : "cancelled");
        openBytes("kept\r\n");
        status()->setSimpleText(QStringLiteral("before"));
        prompts.modal = c.passphrase ? typeAndAccept(QString::fromLatin1(c.passphrase), {}, &modes)
                                     : [](QDialog&) { return int(QDialog::Rejected); };
        open(c.file);
        if (c.error) {
            ASSERT_TRUE(shownOneBox(QStringLiteral("error"), QString::fromLatin1(c.error)));
        } else {
            EXPECT_TRUE(prompts.boxes.empty());
        }
        prompts.boxes.clear();
        EXPECT_EQ(lines(), QStringList{QStringLiteral("kept")});
        EXPECT_EQ(status()->simpleText(), QStringLiteral("before"));
    }
}

// A FIFO with a live writer opens, as a list or as a sealed file: the file
// is read once, and whether it is sealed is told from the same bytes.
TEST_F(SealedListWindowTest, AFifoWithALiveWriterOpens)
{
    const QByteArray sealed = read(sealedFile("sealed.age", QStringLiteral("sealed line\r\n"), QStringLiteral("pw")));
    const struct {
        QByteArray bytes;
        QStringList lines;
        int asked;
    } cases[] = {
        {"first\nsecond\n" + QByteArray(300, 'x') + '\n', {"first", "second", QString(300, u'x')}, 0},
        {sealed, {"sealed line"}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.asked);
        const QString fifo = path("fifo");
        QFile::remove(fifo);
        ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        modes.clear();
        prompts.modal = typeAndAccept(QStringLiteral("pw"), {}, &modes);
        {
            const LiveWriter writer(fifo, c.bytes);
            open(fifo);
        }
        EXPECT_TRUE(prompts.boxes.empty()) << (prompts.boxes.empty() ? "" : prompts.boxes[0].text.toStdString());
        prompts.boxes.clear();
        EXPECT_EQ(lines(), c.lines);
        EXPECT_EQ(int(modes.size()), c.asked);
    }
}

// The key derivation runs off the window's thread while a busy dialog offers
// Cancel; Cancel ends the command with the list as it was, and the window
// goes on at once (the derivation's result, if it comes, is dropped).
TEST_F(SealedListWindowTest, CancelWhileThePassphraseIsCheckedLeavesTheList)
{
    const QString slow =
        write("slow.age", withWorkFactor(read(sealedFile("fast.age", QStringLiteral("secret\r\n"), "right")), 18));
    openBytes("kept\r\n");
    status()->setSimpleText(QStringLiteral("before"));
    prompts.modal = typeAndAccept(QStringLiteral("right"), {}, &modes);
    QString busyText;
    prompts.busy = [&](qv::BusyDialog& dialog) {
        busyText = dialog.labelText();
        EXPECT_TRUE(dialog.findChild<QPushButton*>() != nullptr);
        return int(QDialog::Rejected);
    };
    open(slow);
    EXPECT_EQ(prompts.busyShown, 1);
    EXPECT_EQ(busyText, QStringLiteral("Checking the passphrase..."));
    EXPECT_TRUE(prompts.boxes.empty());
    EXPECT_EQ(lines(), QStringList{QStringLiteral("kept")});
    EXPECT_EQ(status()->simpleText(), QStringLiteral("before"));
    // The window answers while the abandoned derivation may still run.
    generate(0, 0, QStringLiteral("3"));
    EXPECT_EQ(list().lineCount(), 3);
    // A busy dialog that runs to the end opens the file.
    prompts.busy = [](qv::BusyDialog& dialog) { return dialog.exec(); };
    open(path("fast.age"));
    EXPECT_EQ(lines(), QStringList{QStringLiteral("secret")});
    // The second Open first waited for the cancelled derivation.
    EXPECT_EQ(prompts.busyShown, 3);
}

// One key derivation at a time: Open after a Cancel waits for the abandoned
// derivation to end, saying so, before it starts another; Cancel there starts
// none.
TEST_F(SealedListWindowTest, OnlyOneKeyDerivationRunsAtATime)
{
    const QString slow =
        write("slow.age", withWorkFactor(read(sealedFile("fast.age", QStringLiteral("secret\r\n"), "right")), 18));
    openBytes("kept\r\n");
    prompts.modal = typeAndAccept(QStringLiteral("right"), {}, &modes);
    QStringList shown;
    const QString checking = QStringLiteral("Checking the passphrase...");
    const QString finishing = QStringLiteral("Finishing the cancelled check...");
    recordBusy(shown, [](qv::BusyDialog&) { return int(QDialog::Rejected); });
    open(slow);
    open(slow); // Cancel while waiting: no second derivation
    EXPECT_EQ(shown, (QStringList{checking, finishing}));
    // Waited for to the end, the abandoned one makes way for the next.
    shown.clear();
    recordBusy(shown, [](qv::BusyDialog& dialog) { return dialog.exec(); });
    open(path("fast.age"));
    EXPECT_EQ(shown, (QStringList{finishing, checking}));
    EXPECT_EQ(lines(), QStringList{QStringLiteral("secret")});
    EXPECT_TRUE(prompts.boxes.empty());
}

// A list sealed to age keys asks no passphrase: the window says how to open
// it and stops, the list as it was.
TEST_F(SealedListWindowTest, AKeySealedListSaysHowToOpenIt)
{
    const qv::age::X25519KeyPair key = qv::age::generateX25519();
    const std::vector<qv::age::Recipient> recipients{qv::parseRecipient(QString::fromStdString(key.recipient))};
    for (const qv::age::Armor armor : {qv::age::Armor::No, qv::age::Armor::Yes}) {
        const std::vector<std::uint8_t> sealed = qv::age::seal({}, recipients, armor);
        openBytes("kept\r\n");
        status()->setSimpleText(QStringLiteral("before"));
        prompts.modalShown = 0;
        prompts.modal = typeAndAccept(QStringLiteral("anything"), {}, &modes);
        open(write("keys.age", QByteArray(reinterpret_cast<const char*>(sealed.data()), qsizetype(sealed.size()))));
        EXPECT_EQ(prompts.modalShown, 0);
        ASSERT_EQ(prompts.boxes.size(), 1u);
        EXPECT_EQ(prompts.boxes[0].text,
                  QStringLiteral("This list is sealed to age keys; open it with quorvane-cli unseal -i KEYFILE"));
        prompts.boxes.clear();
        EXPECT_EQ(lines(), QStringList{QStringLiteral("kept")});
        EXPECT_EQ(status()->simpleText(), QStringLiteral("before"));
    }
}

// A "sealed" file larger than the largest list the window holds is refused
// before anything is asked: a sparse file unread, a FIFO that never ends as
// soon as it passes the bound, holding nothing beyond it.
class HostileSealedFileTest : public SealedListWindowTest {
protected:
    void SetUp() override
    {
        SealedListWindowTest::SetUp();
        const QByteArray good = read(sealedFile("good.age", QStringLiteral("secret\r\n"), QStringLiteral("pw")));
        header = good.first(good.indexOf("\n", good.indexOf("\n---") + 1) + 1);
        openBytes("kept\r\n");
    }
    void expectRefused(const QString& file)
    {
        EXPECT_EQ(prompts.modalShown, 0);
        ASSERT_EQ(prompts.boxes.size(), 1u);
        EXPECT_EQ(prompts.boxes[0].text,
                  u'"' + file + u'"' + QStringLiteral(" is larger than any sealed list the window can hold"));
        EXPECT_EQ(lines(), QStringList{QStringLiteral("kept")});
    }
    QByteArray header;
};

TEST_F(HostileSealedFileTest, ASparseFileIsRefusedUnread)
{
    QFile sparse(write("sparse.age", header));
    ASSERT_TRUE(sparse.resize(qv::kMaxSealedListFile + 1));
    open(sparse.fileName());
    expectRefused(sparse.fileName());
}

TEST_F(HostileSealedFileTest, AnEndlessFifoIsRefusedAtTheBound)
{
    const QString endless = fifo("endless.age");
    bool first = true;
    const FifoWriter writer(endless, [&] { return std::exchange(first, false) ? header : QByteArray(1 << 20, '\0'); });
    open(endless);
    expectRefused(endless);
}

// The save dialog offers both types; the sealed one puts ".age" on a bare
// name. Where the type selected and the name typed disagree ("mylist.txt"
// under the sealed type saved plain text unasked), the dialog asks: Seal,
// Save as Text, or Cancel, which leaves it open.
TEST(FileDialogTest, SaveTellsWhichTypeWasChosen)
{
    QTemporaryDir dir;
    qv::DialogPrompts prompts;
    auto* dialog = static_cast<qv::FileDialog*>(prompts.saveDialog());
    const QString textFilter = QStringLiteral("Text files (*.txt)");
    const QString sealedFilter = QStringLiteral("Sealed list, age format (*.age)");
    EXPECT_EQ(dialog->nameFilters(), (QStringList{textFilter, sealedFilter}));
    const struct {
        bool sealedFilter;
        const char* typed;
        const char* answer; // to the question, or nullptr: none asked
        const char* chosen; // empty: cancelled
        qv::SaveFileType type;
    } cases[] = {
        {false, "plain", nullptr, "plain.txt", qv::SaveFileType::Text},
        {true, "sealed", nullptr, "sealed.age", qv::SaveFileType::Sealed},
        {true, "named.AGE", nullptr, "named.AGE", qv::SaveFileType::Sealed},
        {false, "other.list", nullptr, "other.list", qv::SaveFileType::Text},
        {true, "mylist.txt", "Seal", "mylist.txt.age", qv::SaveFileType::Sealed},
        {true, "mylist.txt", "Save as Text", "mylist.txt", qv::SaveFileType::Text},
        {true, "mylist.txt", "Cancel", "", qv::SaveFileType::Text},
        {true, "other.list", "Seal", "other.list.age", qv::SaveFileType::Sealed},
        {false, "named.age", "Seal", "named.age", qv::SaveFileType::Sealed},
        {false, "named.age", "Save as Text", "named.age", qv::SaveFileType::Text},
        {false, "named.age", "Cancel", "", qv::SaveFileType::Text},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.typed) + " " + (c.answer ? c.answer : "-"));
        dialog->setDirectory(dir.path());
        dialog->selectNameFilter(c.sealedFilter ? sealedFilter : textFilter);
        emit dialog->filterSelected(dialog->selectedNameFilter());
        QStringList questions;
        QTimer::singleShot(0, dialog, [&, dialog, typed = QString::fromLatin1(c.typed)] {
            dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(typed);
            QTimer::singleShot(0, [&] {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                if (!box || box == static_cast<QWidget*>(dialog))
                    return;
                questions << box->text();
                for (QAbstractButton* button : box->buttons())
                    if (button->text() == QString::fromLatin1(c.answer ? c.answer : "Cancel"))
                        button->click();
            });
            dialog->accept();
            if (dialog->isVisible())
                dialog->reject();
        });
        qv::SaveFileType type = qv::SaveFileType::Text;
        EXPECT_EQ(prompts.getSaveFileName(&type).toStdString(),
                  (*c.chosen ? dir.filePath(QString::fromLatin1(c.chosen)) : QString()).toStdString());
        EXPECT_EQ(type, c.type);
        ASSERT_EQ(questions.size(), c.answer ? 1 : 0);
        if (c.answer) {
            EXPECT_TRUE(questions[0].startsWith(QStringLiteral("\"%1\" ").arg(QString::fromLatin1(c.typed))))
                << questions[0].toStdString();
        }
    }
}

} // namespace
