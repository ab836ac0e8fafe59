#include "app/MainWindow.h"

#include "app/Accessibility.h"
#include "app/AppStyle.h"
#include "app/MainWindowLayout.h"
#include "app/PasswordListView.h"
#include "crypto/cryptobase.h"
#include "crypto/secret.h"
#include "dialogs/PassphraseDialog.h"
#include "dialogs/UserPrompts.h"
#include "engine/EngineError.h"
#include "engine/generation/PasswordTypes.h"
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

#include <algorithm>
#include <memory>
#include <initializer_list>
#include <utility>

namespace qv {

namespace {

const QString kMaker = QStringLiteral("Quorvane Developers");
const QString kMakerAddress = QStringLiteral("https://quorvane.example.org");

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

// The list view reads list_, so it goes before the list does. Work that
// Cancel left running is waited for by its BusyTasks: no thread outlives us.
MainWindow::~MainWindow() { delete mmo1; }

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

void MainWindow::chk1Click() { frmMain.AllowRepeats = chk1->isChecked(); }

void MainWindow::lbledt1Exit()
{
    if (lbledt1->text().isEmpty())
        lbledt1->setText(QStringLiteral("1"));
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
