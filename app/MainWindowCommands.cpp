// The commands of the main window's nine buttons.

#include "app/MainWindow.h"

#include "app/PasswordListView.h"
#include "crypto/secret.h"
#include "dialogs/PassphraseDialog.h"
#include "dialogs/SealPassphraseDialog.h"
#include "dialogs/UserPrompts.h"
#include "engine/EngineError.h"
#include "engine/generation/PasswordTypes.h"
#include "engine/storage/FileReader.h"
#include "engine/storage/ListProtection.h"
#include "engine/storage/SealedList.h"
#include "widgets/GlyphButton.h"
#include "widgets/StatusBar.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGuiApplication>
#include <QLineEdit>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <memory>
#include <utility>

namespace qv {

namespace {

// The busy pointer while scrypt works, a second or so at the default factor.
struct WaitCursor {
    WaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

// Asks for a sealed list's passphrase; false when cancelled. notice says
// why it asks again.
bool askSealPassphrase(UserPrompts& prompts, QWidget* parent, SealPassphraseDialog::Mode mode, QString& passphrase,
                       const QString& notice = {})
{
    SealPassphraseDialog dialog(mode, parent);
    dialog.setNotice(notice);
    if (prompts.showModal(dialog) != QDialog::Accepted)
        return false;
    passphrase = dialog.takePassphrase();
    return true;
}

// A sealed Open asks this many times before the wrong passphrase is an error.
constexpr int kSealedTries = 3;

// Open from a pipe or a device ends within this, whatever the writer does.
constexpr std::chrono::seconds kOpenTimeLimit{30};
// A file read within this opens without the busy dialog showing.
constexpr int kBusyAfterMs = 250;
// Sealed bytes are read this many at a time.
constexpr qsizetype kSealedPiece = qsizetype(1) << 20;

} // namespace

// What Open read off the window's thread: a sealed file's bytes, or the text
// list in a list of its own.
struct MainWindow::OpenedFile {
    std::atomic<bool> stop{false};
    bool sealed = false;
    QByteArray sealedBytes;
    std::optional<SealedFor> sealedFor;
    PasswordList text;
    std::exception_ptr error;
};

namespace {

// Never holds more than the largest sealed list the window can hold, and a
// pipe's reading ends at Cancel or kOpenTimeLimit.
void readForOpen(const QString& path, MainWindow::OpenedFile& opened)
{
    FileReader reader(path);
    reader.limitTotal(kOpenTimeLimit, &opened.stop);
    if (!startsSealed(reader)) {
        opened.text.LoadFromFile(reader);
        return;
    }
    opened.sealed = true;
    if (reader.size() > kMaxSealedListFile)
        throw EngineError(ErrorCode::SealedTooLarge, {path});
    QByteArray& bytes = opened.sealedBytes;
    if (reader.size() > 0)
        bytes.reserve(qsizetype(reader.size()) + 1);
    for (;;) {
        const qsizetype had = bytes.size();
        const qsizetype want = qsizetype(std::min<qint64>(kSealedPiece, kMaxSealedListFile + 1 - had));
        bytes.resize(had + want);
        const qsizetype got = reader.readInto(bytes.data() + had, want);
        bytes.truncate(had + got);
        if (bytes.size() > kMaxSealedListFile)
            throw EngineError(ErrorCode::SealedTooLarge, {path});
        if (got == 0 || opened.stop)
            break;
    }
    opened.sealedFor = sealedFor(bytes);
}

} // namespace

void MainWindow::btn1Click() { close(); }

void MainWindow::btn2Click() { prompts_.information(aboutText()); }

void MainWindow::btn8Click()
{
    clearList();
    cbb1->setCurrentIndex(0);
    cbb2->setCurrentIndex(0);
    lbledt1->setText(QStringLiteral("1"));
    chk1->setChecked(false);
    frmMain.CustomChars.clear();
    btn6->setEnabled(false);
    btn7->setEnabled(false);
}

qint32 MainWindow::readCount() const
{
    const QString text = lbledt1->text();
    if (text.isEmpty())
        return 1;
    bool ok = false;
    const qint32 count = text.toInt(&ok, 10);
    if (!ok)
        throw EngineError(ErrorCode::NotAnInteger, {text});
    return count;
}

void MainWindow::GetPassLen()
{
    const int index = cbb2->currentIndex();
    if (index == -1)
        frmMain.LengthValid = false;
    else
        frmMain.SelectedLength = index + kMinLength;
}

PasswordGenerator& MainWindow::generatorFor(int type, qint32 length)
{
    GeneratorKey key{type, length, frmMain.AllowRepeats, type == kCustomType ? frmMain.CustomChars : QString()};
    if (!generator_ || generatorKey_ != key) {
        generator_.reset();
        const QString set = type == kCustomType ? frmMain.CustomChars : passwordTypeSet(type).toString();
        generator_.emplace(set, length, frmMain.AllowRepeats ? Repeats::Allowed : Repeats::Forbidden,
                           type == kCustomType ? ShortSet::CapsLength : ShortSet::Refused, random_);
        generatorKey_ = std::move(key);
    }
    return *generator_;
}

QString MainWindow::RandomPassword(qint32 PLen)
{
    const int type = cbb1->currentIndex();
    if (type == -1) {
        frmMain.LengthValid = false;
        return {};
    }
    return generatorFor(type, PLen).next();
}

void MainWindow::btn5Click()
{
    if (cbb1->currentIndex() == kCustomType) {
        bool ok = false;
        const QString entry = prompts_.inputCustomChars(frmMain.CustomChars, ok);
        if (!ok)
            return;
        frmMain.CustomChars = entry;
        frmMain.CustomChars = RemoveSpaces(frmMain.CustomChars);
        if (!frmMain.AllowRepeats)
            frmMain.CustomChars = RemoveDuplicates(frmMain.CustomChars);
    }
    if (cbb1->currentIndex() == -1) {
        prompts_.warning(QStringLiteral("Select a password type first"));
        cbb1->setFocus();
        return;
    }
    if (cbb2->currentIndex() == -1) {
        prompts_.warning(QStringLiteral("Select a password length first"));
        cbb2->setFocus();
        return;
    }
    // An empty custom set can make no password at all.
    if (cbb1->currentIndex() == kCustomType && frmMain.CustomChars.isEmpty()) {
        prompts_.warning(QStringLiteral("Enter at least one custom character"));
        return;
    }
    clearList();
    const qint32 count = readCount();
    frmMain.LengthValid = true;
    GetPassLen();
    if (!frmMain.LengthValid || count <= 0)
        return;
    const int units = generatorFor(cbb1->currentIndex(), frmMain.SelectedLength).maxUnits();
    // The whole list must fit before the first line is made.
    list_.checkCapacity(qsizetype(count) * (units + 2));
    const QString status = QString::number(count) +
                           (count == 1 ? QStringLiteral(" Password created") : QStringLiteral(" Passwords created"));
    for (qint32 i = 0; i < count; ++i) {
        QString password = RandomPassword(frmMain.SelectedLength);
        const WipeOnExit wipePassword(password);
        list_.addLine(password);
        mmo1Change();
        stsbr1->setSimpleText(status);
    }
}

void MainWindow::btn7Click()
{
    if (prompts_.showModal(*Form2) == QDialog::Rejected)
        return;
    // One typo would make the list unrecoverable: the passphrase is asked
    // twice, the second time in a window of its own, gone with the command.
    PassphraseDialog confirm(this);
    confirm.setConfirming(true);
    confirm.setShowingPassphrase(Form2->showsPassphrase());
    if (prompts_.showModal(confirm) == QDialog::Rejected)
        return;
    if (confirm.passphrase() != Form2->passphrase()) {
        prompts_.warning(QStringLiteral("The two passphrases differ"));
        return;
    }
    listChanged();
    encryptList(list_, Form2->passphrase(), [this](qsizetype) { mmo1Change(); });
}

void MainWindow::btn6Click()
{
    if (prompts_.showModal(*Form2) == QDialog::Rejected)
        return;
    const auto ruleAfterLine = [this](qsizetype) { mmo1Change(); };
    // Unusual text can fail the check too, so the refusal has a way through.
    if (!decryptListToText(list_, Form2->passphrase(), ruleAfterLine)) {
        if (!prompts_.askToProceed(
                QStringLiteral("The passphrase is probably wrong: the list did not decrypt to text. Decrypting "
                               "anyway can be undone: Encrypt with the same passphrase gives back this list exactly."),
                QStringLiteral("Decrypt anyway")))
            return;
        decryptList(list_, Form2->passphrase(), ruleAfterLine);
    }
    listChanged();
}

void MainWindow::btn3Click()
{
    if (list_.isEmpty()) {
        prompts_.warning(QStringLiteral("No passwords to save"));
        return;
    }
    SaveFileType type = SaveFileType::Text;
    const QString path = prompts_.getSaveFileName(&type);
    if (path.isEmpty())
        return;
    if (type == SaveFileType::Sealed) {
        QString passphrase;
        const WipeOnExit wipePassphrase(passphrase);
        if (!askSealPassphrase(prompts_, this, SealPassphraseDialog::Mode::NewPassphrase, passphrase))
            return;
        const WaitCursor wait;
        saveSealedList(list_, path, passphraseRecipients(passphrase));
    } else {
        list_.SaveToFile(path);
    }
    stsbr1->setSimpleText(QStringLiteral("Passwords saved to: ") + path);
}

std::optional<UnsealedText> MainWindow::unsealWhileBusy(const QByteArray& sealed, std::vector<age::Identity> identities)
{
    // One derivation at a time: each can take gigabytes and both cores. A
    // new one waits for the one Cancel left running, saying so.
    if (!derivations_.finishAbandoned(prompts_, this, QStringLiteral("Sealed list"),
                                      QStringLiteral("Finishing the cancelled check...")))
        return std::nullopt;
    return derivations_.runWhileBusy(
        prompts_, this, {.title = QStringLiteral("Sealed list"), .text = QStringLiteral("Checking the passphrase...")},
        [sealed, identities = std::move(identities)] { return unsealListFile(sealed, identities); });
}

std::shared_ptr<MainWindow::OpenedFile> MainWindow::readWhileBusy(const QString& path)
{
    auto opened = std::make_shared<OpenedFile>();
    // Most files are read at once; the dialog stands over a slow pipe.
    const BusyTasks::Busy busy{QStringLiteral("Open"), QStringLiteral("Reading the file..."), kBusyAfterMs,
                               [opened] { opened->stop = true; }};
    const auto read = [opened, path] {
        try {
            readForOpen(path, *opened);
        } catch (...) {
            opened->error = std::current_exception();
        }
        return true;
    };
    if (!reads_.runWhileBusy(prompts_, this, busy, read))
        return nullptr;
    return opened;
}

void MainWindow::btn9Click()
{
    const QString path = prompts_.getOpenFileName();
    if (path.isEmpty())
        return;
    // Read once, off the window's thread: what a FIFO or a pipe gave cannot
    // be read a second time.
    const std::shared_ptr<OpenedFile> opened = readWhileBusy(path);
    if (!opened)
        return;
    if (opened->error) {
        try {
            std::rethrow_exception(opened->error);
        } catch (const EngineError& e) {
            if (e.code() == ErrorCode::NotTextList) {
                prompts_.warning(e.message());
                return;
            }
            // A text beyond the list's capacity: the encoding is the file's.
            if (e.code() == ErrorCode::CapacityExceeded && opened->text.encoding() != TextEncoding::None)
                list_.setEncoding(opened->text.encoding());
            throw;
        }
    }
    if (opened->sealed) {
        if (opened->sealedFor == SealedFor::Keys)
            throw EngineError(ErrorCode::SealedToKeys);
        for (int attempt = 1;; ++attempt) {
            QString passphrase;
            const WipeOnExit wipePassphrase(passphrase);
            if (!askSealPassphrase(prompts_, this, SealPassphraseDialog::Mode::Existing, passphrase,
                                   attempt > 1 ? QStringLiteral("Wrong passphrase") : QString()))
                return;
            try {
                const std::optional<UnsealedText> unsealed =
                    unsealWhileBusy(opened->sealedBytes, passphraseIdentities(passphrase));
                if (!unsealed)
                    return;
                if (adoptUnsealed(list_, *unsealed)) {
                    listChanged();
                    mmo1Change();
                }
                break;
            } catch (const EngineError& e) {
                if (e.code() != ErrorCode::SealedWrongKey || attempt == kSealedTries)
                    throw;
            }
        }
    } else if (list_.takeLoaded(opened->text)) {
        listChanged();
        mmo1Change();
    }
    stsbr1->setSimpleText(QStringLiteral("File ") + path + QStringLiteral(" loaded"));
}

void MainWindow::btn4Click()
{
    if (list_.isEmpty()) {
        prompts_.warning(QStringLiteral("No passwords to copy"));
        return;
    }
    mmo1->selectAll();
    // Handed over, not copied: the clipboard keeps and later wipes this buffer.
    QString text = list_.text(LineBreak::Lf);
    const WipeOnExit wipeText(text); // should the hand-over fail
    prompts_.setClipboard(std::move(text));
}

} // namespace qv
