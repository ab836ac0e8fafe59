#include "app/MainWindow.h"

#include "app/Accessibility.h"
#include "app/AppStyle.h"
#include "app/MainWindowLayout.h"
#include "app/PasswordListView.h"
#include "crypto/cryptobase.h"
#include "crypto/secret.h"
#include "dialogs/BusyDialog.h"
#include "dialogs/PassphraseDialog.h"
#include "dialogs/SealPassphraseDialog.h"
#include "dialogs/UserPrompts.h"
#include "engine/EngineError.h"
#include "engine/storage/FileReader.h"
#include "engine/storage/ListProtection.h"
#include "engine/generation/PasswordTypes.h"
#include "engine/storage/SealedList.h"
#include "widgets/AppLook.h"
#include "widgets/GlyphButton.h"
#include "widgets/GradientPanel.h"
#include "widgets/StatusBar.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QDialog>
#include <QEvent>
#include <QGuiApplication>
#include <QFocusEvent>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QKeyEvent>
#include <QDeadlineTimer>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <memory>
#include <mutex>
#include <initializer_list>
#include <utility>

namespace qv {

namespace {

const QString kMaker = QStringLiteral("Quorvane Developers");
const QString kMakerAddress = QStringLiteral("https://quorvane.example.org");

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

QString aboutText()
{
    return QStringLiteral("Quorvane v1.0") + QStringLiteral("\n\r") + QStringLiteral("by ") + kMaker +
           QStringLiteral(" (") + kMakerAddress + QStringLiteral(")");
}

MainWindow::MainWindow(UserPrompts& prompts, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      prompts_(prompts)
{
    resetFrmMain();
    initWidgetResources();
    installAccessibility();
    buildControls();
    placeControls();
    fillControls();
    setHints();
    setTabOrder();
    wireEvents();
    FormCreate();
    Form2 = new PassphraseDialog(this);
}

// The list view reads list_, so it goes before the list does. A derivation
// that Cancel left running is waited for: its thread must not outlive us.
MainWindow::~MainWindow()
{
    delete mmo1;
    for (const std::unique_ptr<QThread>& thread : abandoned_)
        thread->wait();
    for (const std::unique_ptr<QThread>& thread : abandonedReads_)
        thread->wait();
}

// ---- building ----------------------------------------------------------

GlyphButton* MainWindow::makeButton(const char* glyph)
{
    auto* button = new GlyphButton(this);
    button->setGlyph(QStringLiteral(":/glyphs/%1.svg").arg(QLatin1String(glyph)));
    return button;
}

void MainWindow::buildControls()
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Quorvane"));
    initAppResources();
    setWindowIcon(programIcon());
    setFont(appFont());

    gpnl1 = new GradientPanel(this);
    gpnl2 = new GradientPanel(this);
    gpnl3 = new GradientPanel(this);
    stsbr1 = new StatusBar(this);
    cbb1 = new QComboBox(this);
    cbb2 = new QComboBox(this);
    gpnl4 = new GradientPanel(this);
    lbledt1 = new QLineEdit(this);
    lbledt1Label = new QLabel(this);
    btn1 = makeButton("exit");
    btn2 = makeButton("about");
    btn3 = makeButton("save");
    btn4 = makeButton("copy");
    mmo1 = new PasswordListView(list_, this);
    btn5 = makeButton("generate");
    gpnl5 = new GradientPanel(this);
    chk1 = new QCheckBox(this);
    lbl1 = new QLabel(this);
    lbl2 = new QLabel(this);
    btn6 = makeButton("decrypt");
    btn7 = makeButton("encrypt");
    btn8 = makeButton("clear");
    btn9 = makeButton("open");
}

void MainWindow::placeControls()
{
    for (const MainWindowLayout::Place& place : MainWindowLayout::kPlaces) {
        QWidget* control = place.control(*this);
        control->setObjectName(QString::fromLatin1(place.name));
        QWidget* parent = place.parent ? place.parent(*this) : this;
        if (control->parentWidget() != parent)
            control->setParent(parent);
        control->setGeometry(place.geometry);
    }
    setFixedSize(MainWindowLayout::kClientWidth, MainWindowLayout::kClientHeight);
}

void MainWindow::fillControls()
{
    gpnl1->setGradient(kWhite, palette().color(QPalette::Button), GradientPanel::Direction::Vertical);
    for (GradientPanel* panel : {gpnl2, gpnl3, gpnl4, gpnl5})
        panel->setGradient(kWhite, kSkyBlue, GradientPanel::Direction::VerticalMirrored);

    lbl1->setText(QStringLiteral("Password type:"));
    lbl2->setText(QStringLiteral("Password length:"));
    for (int type = 0; type < kPasswordTypeCount; ++type)
        cbb1->addItem(passwordTypeEntry(type));
    cbb1->setMaxVisibleItems(kPasswordTypeCount);
    cbb1->setCurrentIndex(0);
    for (int length = kMinLength; length <= kMaxLength; ++length)
        cbb2->addItem(QString::number(length));
    cbb2->setMaxVisibleItems(kMaxLength - kMinLength + 1);
    cbb2->setCurrentIndex(0);

    chk1->setText(QStringLiteral("Allow multiple appearances of the same character"));
    lbledt1Label->setText(QStringLiteral("Count:"));
    lbledt1->setText(QStringLiteral("1"));
    // Screen readers name the lists and the edit by their labels. The labels
    // stand on a 13-pixel band: their text sits on its bottom edge so the
    // descenders of the taller font stay inside.
    for (auto [label, control] : {std::pair<QLabel*, QWidget*>{lbl1, cbb1}, {lbl2, cbb2}, {lbledt1Label, lbledt1}}) {
        control->setAccessibleName(label->text());
        label->setBuddy(control);
        label->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    }

    // The drop-downs' lists keep their current entry selected, where screen
    // readers look for what is chosen.
    for (QComboBox* box : {cbb1, cbb2}) {
        const auto select = [box](int index) { box->view()->setCurrentIndex(box->model()->index(index, 0)); };
        select(box->currentIndex());
        connect(box, &QComboBox::currentIndexChanged, box, select);
    }

    // A platform theme's font (qt6ct, KDE, GTK) reaches controls under a
    // style sheet by their class; set on each, the window's own font holds.
    for (QWidget* caption :
         std::initializer_list<QWidget*>{lbl1, lbl2, lbledt1Label, chk1, cbb1, cbb2, lbledt1, stsbr1})
        caption->setFont(appFont());

    mmo1->setAccessibleName(QStringLiteral("Passwords"));
    mmo1->setCopyHandler([this](const QString& text) { prompts_.setClipboard(text); });
    for (QWidget* panelChild :
         {static_cast<QWidget*>(gpnl1), static_cast<QWidget*>(gpnl2), static_cast<QWidget*>(gpnl3),
          static_cast<QWidget*>(gpnl4), static_cast<QWidget*>(gpnl5), static_cast<QWidget*>(lbl1),
          static_cast<QWidget*>(lbl2), static_cast<QWidget*>(lbledt1Label), static_cast<QWidget*>(stsbr1)})
        panelChild->setFocusPolicy(Qt::NoFocus);
}

void MainWindow::setHints()
{
    hints_ = {
        {cbb1, &MainWindow::cbb1MouseEnter}, {cbb2, &MainWindow::cbb2MouseEnter},
        {chk1, &MainWindow::chk1MouseEnter}, {lbledt1, &MainWindow::lbledt1MouseEnter},
        {btn1, &MainWindow::btn1MouseEnter}, {btn2, &MainWindow::btn2MouseEnter},
        {btn3, &MainWindow::btn3MouseEnter}, {btn4, &MainWindow::btn4MouseEnter},
        {btn5, &MainWindow::btn5MouseEnter}, {btn6, &MainWindow::btn6MouseEnter},
        {btn7, &MainWindow::btn7MouseEnter}, {btn8, &MainWindow::btn8MouseEnter},
        {btn9, &MainWindow::btn9MouseEnter},
    };
    cbb1->setToolTip(QStringLiteral("Select the suitable password type"));
    cbb2->setToolTip(QStringLiteral("Select the password length"));
    chk1->setToolTip(QStringLiteral("Allow using the same character more than once"));
    lbledt1->setToolTip(QStringLiteral("Enter the number of passwords to generate"));
    btn1->setToolTip(QStringLiteral("Exit"));
    btn2->setToolTip(QStringLiteral("About Quorvane..."));
    btn3->setToolTip(QStringLiteral("Save Passwords..."));
    btn4->setToolTip(QStringLiteral("Copy Passwords"));
    btn5->setToolTip(QStringLiteral("Generate Passwords"));
    btn6->setToolTip(QStringLiteral("Decrypt Passwords"));
    btn7->setToolTip(QStringLiteral("Encrypt Passwords"));
    btn8->setToolTip(QStringLiteral("Clear All"));
    btn9->setToolTip(QStringLiteral("Open saved passwords"));
    for (const HintWiring& wiring : hints_) {
        wiring.control->installEventFilter(this);
        wiring.control->setAccessibleDescription(wiring.control->toolTip());
    }
    // The glyph buttons have no caption: their hint names them.
    for (GlyphButton* button : {btn1, btn2, btn3, btn4, btn5, btn6, btn7, btn8, btn9})
        button->setAccessibleName(button->toolTip());
}

void MainWindow::setTabOrder()
{
    QWidget* const order[] = {cbb2, cbb1, lbledt1, btn1, btn2, btn3, btn4, btn5, btn6, btn7, btn8, btn9, mmo1, chk1};
    for (size_t i = 1; i < std::size(order); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
    // The control that has the focus when the window first shows.
    cbb1->setFocus();
}

void MainWindow::onClick(GlyphButton* button, Handler command)
{
    connect(button, &QPushButton::clicked, this, [this, command] { runCommand(command); });
}

void MainWindow::wireEvents()
{
    onClick(btn1, &MainWindow::btn1Click);
    onClick(btn2, &MainWindow::btn2Click);
    onClick(btn3, &MainWindow::btn3Click);
    onClick(btn4, &MainWindow::btn4Click);
    onClick(btn5, &MainWindow::btn5Click);
    onClick(btn6, &MainWindow::btn6Click);
    onClick(btn7, &MainWindow::btn7Click);
    onClick(btn8, &MainWindow::btn8Click);
    onClick(btn9, &MainWindow::btn9Click);
    connect(chk1, &QCheckBox::toggled, this, &MainWindow::chk1Click);
    lbledt1->installEventFilter(this);
    mmo1->installEventFilter(this);
}

namespace {

bool pointerOver(const QWidget* control)
{
    return control->isVisible() && control->rect().contains(control->mapFromGlobal(QCursor::pos()));
}

} // namespace

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::Enter || type == QEvent::Leave) {
        for (const HintWiring& wiring : hints_) {
            if (wiring.control != watched)
                continue;
            const bool entered = wiring.control == hintControl_;
            if (type == QEvent::Enter) {
                // A disabled control counts as the panel beneath it. An enter
                // that follows no leave comes from a modal box or dialog handing
                // the pointer back: the pointer never left, so the line keeps
                // what the command wrote meanwhile.
                if (entered || !wiring.control->isEnabled())
                    continue;
                hintControl_ = wiring.control;
                (this->*wiring.enter)();
            } else {
                // Only the control last entered is left. A control disabled
                // under the pointer (Encrypt after Encrypt) was entered while
                // enabled, so leaving it still empties the line. A leave of a
                // control the pointer left meanwhile (under a modal box, the
                // toolkit learning of it at the next move) writes nothing.
                // A leave while the pointer is still on the control is a
                // modal box or dialog taking the pointer, not the pointer moving.
                if (!entered)
                    continue;
                if (entered && pointerOver(wiring.control))
                    continue;
                hintControl_ = nullptr;
                cbb1MouseLeave();
            }
        }
    } else if (type == QEvent::KeyPress && watched == lbledt1) {
        // Typing is limited to digits; pasted text is not, so that it reaches
        // the count's conversion and its message.
        const auto* key = static_cast<QKeyEvent*>(event);
        const QString text = key->text();
        const bool typed = !text.isEmpty() && text.front().isPrint() &&
                           !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
        if (typed && std::any_of(text.begin(), text.end(), [](QChar c) { return c < u'0' || c > u'9'; }))
            return true;
    } else if (type == QEvent::FocusOut && watched == lbledt1) {
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        // Only the focus moving to another control of the window leaves the edit.
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
            lbledt1Exit();
    }
    return QWidget::eventFilter(watched, event);
}

void MainWindow::enterEvent(QEnterEvent* event)
{
    // Back from a modal box or dialog with the pointer elsewhere: the control
    // it was on was left meanwhile.
    if (hintControl_ && !pointerOver(hintControl_))
        hintControl_ = nullptr;
    QWidget::enterEvent(event);
}

// ---- commands ----------------------------------------------------------

void MainWindow::runCommand(Handler command)
{
    QString failure;
    try {
        (this->*command)();
    } catch (const EngineError& e) {
        failure = e.message();
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    if (listChanged_) {
        listChanged_ = false;
        mmo1->refresh();
    }
    if (!failure.isNull())
        prompts_.error(failure);
}

void MainWindow::listChanged() { listChanged_ = true; }

void MainWindow::clearList()
{
    list_.clear();
    listChanged();
}

void MainWindow::FormCreate()
{
    frmMain.AllowRepeats = false;
    btn6->setEnabled(false);
    btn7->setEnabled(false);
}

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

void MainWindow::chk1Click() { frmMain.AllowRepeats = chk1->isChecked(); }

void MainWindow::lbledt1Exit()
{
    if (lbledt1->text().isEmpty())
        lbledt1->setText(QStringLiteral("1"));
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

void MainWindow::mmo1Change()
{
    const ListAction action = list_.availability();
    const bool decrypt = action == ListAction::Decrypt, encrypt = action == ListAction::Encrypt;
    // The rule runs after every line of a long list; mostly it has nothing to
    // change (a focused button is one that stays enabled then).
    if (btn6->testAttribute(Qt::WA_ForceDisabled) != decrypt && btn7->testAttribute(Qt::WA_ForceDisabled) != encrypt)
        return;
    // A focused button turning disabled would hand the focus down the Tab
    // order, onto Clear All, where the next Space empties the list: it goes
    // to the button just enabled, or to the list, instead.
    QWidget* focused = focusWidget();
    if ((focused == btn6 && !decrypt) || (focused == btn7 && !encrypt)) {
        QWidget* next = decrypt ? btn6 : encrypt ? btn7 : static_cast<QWidget*>(mmo1);
        next->setEnabled(true);
        next->setFocus(Qt::OtherFocusReason);
    }
    btn6->setEnabled(decrypt);
    btn7->setEnabled(encrypt);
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
                QStringLiteral("The passphrase is probably wrong: the list did not decrypt to text."),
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
    std::erase_if(abandoned_, [](const std::unique_ptr<QThread>& thread) { return thread->isFinished(); });
    if (!abandoned_.empty()) {
        QThread& previous = *abandoned_.front();
        BusyDialog waiting(QStringLiteral("Sealed list"), QStringLiteral("Finishing the cancelled check..."), this);
        connect(&previous, &QThread::finished, &waiting, &QDialog::accept);
        if (!previous.isFinished() && prompts_.showModal(waiting) != QDialog::Accepted)
            return std::nullopt;
        previous.wait();
        abandoned_.clear();
    }
    struct Job {
        QByteArray sealed;
        std::vector<age::Identity> identities;
        std::optional<UnsealedText> result;
        std::exception_ptr error;
        std::mutex mutex;
        bool abandoned = false;
    };
    // Shared with the thread, which may go on after Cancel: the passphrase
    // and a text made after all are wiped as soon as either side is done.
    auto job = std::make_shared<Job>();
    job->sealed = sealed;
    job->identities = std::move(identities);
    const auto drop = [](Job& job) {
        job.identities.clear();
        if (job.abandoned)
            job.result.reset();
    };
    std::unique_ptr<QThread> worker(QThread::create([job, drop] {
        std::optional<UnsealedText> result;
        std::exception_ptr error;
        try {
            result = unsealListFile(job->sealed, job->identities);
        } catch (...) {
            error = std::current_exception();
        }
        const std::lock_guard lock(job->mutex);
        job->result = std::move(result);
        job->error = error;
        drop(*job);
    }));
    BusyDialog busy(QStringLiteral("Sealed list"), QStringLiteral("Checking the passphrase..."), this);
    connect(worker.get(), &QThread::finished, &busy, &QDialog::accept);
    worker->start();
    if (prompts_.showModal(busy) != QDialog::Accepted) {
        {
            const std::lock_guard lock(job->mutex);
            job->abandoned = true;
            if (worker->isFinished())
                drop(*job);
        }
        abandoned_.push_back(std::move(worker));
        return std::nullopt;
    }
    worker->wait();
    if (job->error)
        std::rethrow_exception(job->error);
    return std::move(job->result);
}

std::shared_ptr<MainWindow::OpenedFile> MainWindow::readWhileBusy(const QString& path)
{
    std::erase_if(abandonedReads_, [](const std::unique_ptr<QThread>& thread) { return thread->isFinished(); });
    auto opened = std::make_shared<OpenedFile>();
    std::unique_ptr<QThread> worker(QThread::create([opened, path] {
        try {
            readForOpen(path, *opened);
        } catch (...) {
            opened->error = std::current_exception();
        }
    }));
    BusyDialog busy(QStringLiteral("Open"), QStringLiteral("Reading the file..."), this);
    connect(worker.get(), &QThread::finished, &busy, &QDialog::accept);
    worker->start();
    // Most files are read at once; the dialog stands over a slow pipe.
    if (!worker->wait(QDeadlineTimer(kBusyAfterMs)) && prompts_.showModal(busy) != QDialog::Accepted) {
        opened->stop = true;
        abandonedReads_.push_back(std::move(worker));
        return nullptr;
    }
    worker->wait();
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
    QString text = list_.text(LineBreak::Lf);
    const WipeOnExit wipeText(text);
    prompts_.setClipboard(text);
}

// ---- hints -------------------------------------------------------------

void MainWindow::cbb1MouseEnter() { stsbr1->setSimpleText(cbb1->toolTip()); }
void MainWindow::cbb2MouseEnter() { stsbr1->setSimpleText(cbb2->toolTip()); }
void MainWindow::chk1MouseEnter() { stsbr1->setSimpleText(chk1->toolTip()); }
void MainWindow::lbledt1MouseEnter() { stsbr1->setSimpleText(lbledt1->toolTip()); }
void MainWindow::btn1MouseEnter() { stsbr1->setSimpleText(btn1->toolTip()); }
void MainWindow::btn2MouseEnter() { stsbr1->setSimpleText(btn2->toolTip()); }
void MainWindow::btn3MouseEnter() { stsbr1->setSimpleText(btn3->toolTip()); }
void MainWindow::btn4MouseEnter() { stsbr1->setSimpleText(btn4->toolTip()); }
void MainWindow::btn5MouseEnter() { stsbr1->setSimpleText(btn5->toolTip()); }
void MainWindow::btn6MouseEnter() { stsbr1->setSimpleText(btn6->toolTip()); }
void MainWindow::btn7MouseEnter() { stsbr1->setSimpleText(btn7->toolTip()); }
void MainWindow::btn8MouseEnter() { stsbr1->setSimpleText(btn8->toolTip()); }
void MainWindow::btn9MouseEnter() { stsbr1->setSimpleText(btn9->toolTip()); }
void MainWindow::cbb1MouseLeave() { stsbr1->setSimpleText(QString()); }

} // namespace qv
