// The main window's layout, opening state, keyboard order, hints and the
// Exit, About and Clear All commands.

#include "app/MainWindowLayout.h"
#include "tests/app/WindowFixture.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QEnterEvent>
#include <QLabel>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <string_view>

namespace {

using MainWindowTest = WindowFixture;

// The window is checked twice: against the layout table, and against fixed rectangles that do not
// come from it.
TEST_F(MainWindowTest, EveryControlStandsWhereTheLayoutSays)
{
    EXPECT_EQ(window->size(), QSize(460, 264));
    EXPECT_EQ(window->minimumSize(), window->maximumSize()) << "the frame must not resize";
    EXPECT_FALSE(window->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(window->windowFlags() & Qt::WindowMinimizeButtonHint);
    for (const qv::MainWindowLayout::Place& place : qv::MainWindowLayout::kPlaces) {
        SCOPED_TRACE(place.name);
        QWidget* widget = place.control(*window);
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(widget, control(place.name)) << "named as the table says";
        // A row without a parent function describes a direct child of the window.
        EXPECT_EQ(widget->parentWidget(), place.parent ? place.parent(*window) : window.get());
        EXPECT_EQ(widget->geometry(), place.geometry);
        // The geometry above is relative to the parent, so a control inside a panel is mapped to
        // window coordinates before it is compared with windowRect().
        EXPECT_EQ(QRect(widget->mapTo(window.get(), QPoint(0, 0)), widget->size()),
                  qv::MainWindowLayout::windowRect(place.name));
        EXPECT_TRUE(widget->isVisible());
    }
    // The bands, buttons and lists at the places the click points use.
    const struct {
        const char* name;
        // These literals catch a change in the table itself, which the loop above would follow
        // without complaint. The bands stack without gaps: 49 + 30 + 41 + 125 + 19 = 264, the
        // window's height.
        QRect rect;
    } inWindow[] = {
        {"gpnl1", {0, 0, 460, 49}},   {"gpnl5", {0, 49, 460, 30}},   {"gpnl4", {0, 79, 460, 41}},
        {"mmo1", {0, 120, 460, 125}}, {"stsbr1", {0, 245, 460, 19}}, {"cbb1", {7, 22, 312, 21}},
        {"cbb2", {331, 22, 122, 21}}, {"chk1", {7, 56, 266, 17}},    {"lbledt1", {7, 95, 72, 21}},
        {"btn5", {89, 85, 45, 29}},   {"btn1", {421, 85, 33, 29}},
    };
    for (const auto& c : inWindow)
        EXPECT_EQ(qv::MainWindowLayout::windowRect(c.name), c.rect) << c.name;
}

TEST_F(MainWindowTest, CaptionsFitTheirControls)
{
    for (const char* name : {"lbl1", "lbl2", "lbledt1Label"}) {
        auto* label = control<QLabel>(name);
        EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->width()) << name;
    }
    // The size hint covers the indicator and its spacing as well as the caption, so measuring the
    // text alone would not be enough here.
    EXPECT_LE(chk1()->sizeHint().width(), chk1()->width());
}

TEST_F(MainWindowTest, OpensInItsStartingState)
{
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Quorvane"));
    EXPECT_EQ(window->font().pixelSize(), 11);
    // An assertion that ends the test, since the item texts read below need these entries. Other
    // tests select Custom by its index, 13.
    ASSERT_EQ(cbb1()->count(), 14);
    EXPECT_EQ(cbb1()->itemText(0), QStringLiteral("All lowercase letters"));
    EXPECT_EQ(cbb1()->itemText(13), QStringLiteral("Custom"));
    // With room for all fourteen entries the popup opens without scrolling.
    EXPECT_GE(cbb1()->maxVisibleItems(), 14);
    EXPECT_EQ(cbb1()->currentIndex(), 0);
    QStringList lengths;
    for (int i = 0; i < cbb2()->count(); ++i)
        lengths << cbb2()->itemText(i);
    // Length is index + 4 throughout, so tests that pass length index 6 get ten characters.
    EXPECT_EQ(lengths, QStringList({"4", "5", "6", "7", "8", "9", "10"}));
    EXPECT_EQ(cbb2()->currentIndex(), 0);
    EXPECT_EQ(count()->text(), QStringLiteral("1"));
    EXPECT_FALSE(chk1()->isChecked());
    EXPECT_EQ(chk1()->text(), QStringLiteral("Allow multiple appearances of the same character"));
    EXPECT_EQ(control<QLabel>("lbl1")->text(), QStringLiteral("Password type:"));
    EXPECT_EQ(control<QLabel>("lbl2")->text(), QStringLiteral("Password length:"));
    EXPECT_EQ(control<QLabel>("lbledt1Label")->text(), QStringLiteral("Count:"));
    // The global settings are checked beside the widgets because the commands work with both, and
    // the two have to agree from the start.
    EXPECT_FALSE(qv::frmMain.AllowRepeats);
    EXPECT_TRUE(qv::frmMain.CustomChars.isEmpty());
    EXPECT_TRUE(list().isEmpty());
    EXPECT_TRUE(status()->simpleText().isEmpty());
    for (const char* name : {"btn1", "btn2", "btn3", "btn4", "btn5", "btn8", "btn9"}) {
        EXPECT_TRUE(button(name)->isEnabled()) << name;
        EXPECT_TRUE(button(name)->text().isEmpty()) << name;
        EXPECT_FALSE(button(name)->icon().isNull()) << name;
    }
    EXPECT_FALSE(button("btn6")->isEnabled());
    EXPECT_FALSE(button("btn7")->isEnabled());
    // Made hidden at start-up, for the whole run.
    EXPECT_FALSE(window->passphraseDialog().isVisible());
}

// The letter, the dash and the space are refused one key at a time and the digits around them
// still go in, so "1a2-3 4" leaves 1234.
TEST_F(MainWindowTest, CountEditTakesDigitsOnly)
{
    count()->clear();
    count()->setFocus();
    QTest::keyClicks(count(), QStringLiteral("1a2-3 4"));
    EXPECT_EQ(count()->text(), QStringLiteral("1234"));
}

// The walk starts on cbb1, whose successor is lbledt1. Thirteen presses pass the twelve enabled
// controls and reach lbledt1 a second time, which proves the wrap. mmo1 has to let Tab through
// instead of keeping it.
TEST_F(MainWindowTest, TabWalksTheControlsInOrderSkippingDisabledButtonsAndWraps)
{
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    cbb1()->setFocus(Qt::TabFocusReason);
    const QStringList expected = {"lbledt1", "btn1", "btn2", "btn3", "btn4", "btn5",   "btn8",
                                  "btn9",    "mmo1", "chk1", "cbb2", "cbb1", "lbledt1"};
    QStringList walked;
    for (qsizetype i = 0; i < expected.size(); ++i) {
        // The key goes to whichever control has the focus at that moment, so one control that
        // swallows Tab would repeat its name in the walked list.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        walked << QApplication::focusWidget()->objectName();
    }
    EXPECT_EQ(walked, expected);

    cbb1()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget()->objectName(), QStringLiteral("cbb2"));

    // Once enabled, Encrypt and Decrypt take their places after Generate.
    button("btn6")->setEnabled(true);
    button("btn7")->setEnabled(true);
    button("btn5")->setFocus(Qt::TabFocusReason);
    QStringList after;
    for (int i = 0; i < 3; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        after << QApplication::focusWidget()->objectName();
    }
    EXPECT_EQ(after, QStringList({"btn6", "btn7", "btn8"}));
}

TEST_F(MainWindowTest, FocusStartsOnTheTypeList)
{
    // The window as start-up shows it: focus goes to the first control that
    // takes it, and the type list is the one.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    EXPECT_EQ(QApplication::focusWidget(), cbb1());
}

// The object name of a control and the hint it must give as tool tip, status text and accessible
// text.
struct Hint {
    const char* control;
    const char* text;
};
// Two tests walk this table. One of them takes a name that begins with "b" for a glyph button, so
// a new row has to keep to that naming. Note that btn6 is Decrypt and btn7 is Encrypt.
const Hint kHints[] = {
    {"cbb1", "Select the suitable password type"},
    {"cbb2", "Select the password length"},
    {"chk1", "Allow using the same character more than once"},
    {"lbledt1", "Enter the number of passwords to generate"},
    {"btn1", "Exit"},
    {"btn2", "About Quorvane..."},
    {"btn3", "Save Passwords..."},
    {"btn4", "Copy Passwords"},
    {"btn5", "Generate Passwords"},
    {"btn6", "Decrypt Passwords"},
    {"btn7", "Encrypt Passwords"},
    {"btn8", "Clear All"},
    {"btn9", "Open saved passwords"},
};

// Delivers an enter event straight to the widget without moving the pointer. sendEvent() returns
// after the event is handled, so the status line can be checked at once.
void enter(QWidget* widget)
{
    QEnterEvent event(QPointF(1, 1), widget->mapToGlobal(QPointF(1, 1)), widget->mapToGlobal(QPointF(1, 1)));
    QApplication::sendEvent(widget, &event);
}
// The counterpart of enter(), equally immediate. It can also stand for a leave that arrives late,
// when the pointer is already elsewhere.
void leave(QWidget* widget)
{
    QEvent event(QEvent::Leave);
    QApplication::sendEvent(widget, &event);
}

TEST_F(MainWindowTest, PointingAtAControlShowsItsHintAndLeavingEmptiesTheLine)
{
    // Both buttons start disabled, and a disabled button writes no hint.
    button("btn6")->setEnabled(true);
    button("btn7")->setEnabled(true);
    for (const Hint& hint : kHints) {
        SCOPED_TRACE(hint.control);
        QWidget* widget = control(hint.control);
        EXPECT_EQ(widget->toolTip(), QString::fromLatin1(hint.text));
        status()->setSimpleText(QStringLiteral("before"));
        enter(widget);
        EXPECT_EQ(status()->simpleText(), QString::fromLatin1(hint.text));
        leave(widget);
        // Leaving empties the line; it does not bring back the text that stood there before the
        // hint.
        EXPECT_TRUE(status()->simpleText().isEmpty());
    }
}

// Both halves matter: entering must not write, and leaving must not empty a line that the control
// never wrote to. btn6 and btn7 are here because they are disabled in the opening state.
TEST_F(MainWindowTest, DisabledButtonsListAndLabelsWriteNoHint)
{
    for (const char* name : {"btn6", "btn7", "mmo1", "lbl1", "lbl2", "lbledt1Label", "gpnl4", "stsbr1"}) {
        SCOPED_TRACE(name);
        status()->setSimpleText(QStringLiteral("kept"));
        enter(control(name));
        EXPECT_EQ(status()->simpleText(), QStringLiteral("kept"));
        leave(control(name));
        EXPECT_EQ(status()->simpleText(), QStringLiteral("kept"));
    }
}

TEST_F(MainWindowTest, RealPointerAcrossTheGapBetweenTwoButtons)
{
    QWidget* save = button("btn3");
    QWidget* copy = button("btn4");
    // The move is sent to the window with the button's point mapped into it, so the toolkit itself
    // works out the enter and leave events, unlike with enter() and leave().
    QTest::mouseMove(window.get(), save->mapTo(window.get(), QPoint(10, 10)));
    EXPECT_EQ(status()->simpleText(), QStringLiteral("Save Passwords..."));
    // The 7-pixel gap between the two is panel.
    QTest::mouseMove(window.get(), save->mapTo(window.get(), QPoint(save->width() + 3, 10)));
    EXPECT_TRUE(status()->simpleText().isEmpty());
    QTest::mouseMove(window.get(), copy->mapTo(window.get(), QPoint(10, 10)));
    EXPECT_EQ(status()->simpleText(), QStringLiteral("Copy Passwords"));
}

// What counts on leaving is whether the button wrote the hint, not whether it is enabled at that
// moment. Otherwise the hint would stay behind after the button is disabled, or a command's
// message would be wiped by a button that wrote nothing.
TEST_F(MainWindowTest, LeavingAButtonDisabledUnderThePointerEmptiesTheLine)
{
    // As after a click on Encrypt: the button turns disabled while pointed at.
    QWidget* encrypt = button("btn7");
    encrypt->setEnabled(true);
    QTest::mouseMove(window.get(), encrypt->mapTo(window.get(), QPoint(10, 10)));
    EXPECT_EQ(status()->simpleText(), QStringLiteral("Encrypt Passwords"));
    encrypt->setEnabled(false);
    QTest::mouseMove(window.get(), encrypt->mapTo(window.get(), QPoint(encrypt->width() + 3, 10)));
    EXPECT_TRUE(status()->simpleText().isEmpty());
    // Coming back onto it while disabled writes nothing.
    status()->setSimpleText(QStringLiteral("kept"));
    QTest::mouseMove(window.get(), encrypt->mapTo(window.get(), QPoint(10, 10)));
    QTest::mouseMove(window.get(), encrypt->mapTo(window.get(), QPoint(encrypt->width() + 3, 10)));
    EXPECT_EQ(status()->simpleText(), QStringLiteral("kept"));
}

// A modal dialog takes the pointer's events while it is open and hands them
// back when it closes (on X the enter comes once the command has ended); with
// the pointer resting on the button all the while, neither may write a hint
// over the command's message.
TEST_F(MainWindowTest, ModalDialogOverAPointedButtonLeavesTheCommandsMessage)
{
    QTemporaryDir dir;
    generate(4, 6, QStringLiteral("3"));
    prompts.saveAnswer = dir.filePath(QStringLiteral("list.txt"));
    QWidget* save = button("btn3");
    // The zero timer fires only once exec() runs its event loop, so the dialog really opens as
    // modal and then closes by itself.
    auto runModal = [this] {
        QDialog modal(window.get());
        QTimer::singleShot(0, &modal, &QDialog::accept);
        modal.exec();
    };
    // The hook runs while the command is waiting for its file name, which puts the modal dialog in
    // the middle of the save.
    prompts.onFileDialog = runModal;
    const QString saved = QStringLiteral("Passwords saved to: ") + prompts.saveAnswer;
    QTest::mouseMove(window.get(), save->mapTo(window.get(), QPoint(10, 10)));
    ASSERT_EQ(status()->simpleText(), QStringLiteral("Save Passwords..."));
    QTest::mouseClick(save, Qt::LeftButton, {}, QPoint(10, 10));
    // Stands for the late enter event after the command has ended. It must not put the hint back
    // over the saved message.
    enter(save);
    EXPECT_EQ(status()->simpleText(), saved);
    // The message is protected only while the pointer rests on the button; really leaving empties
    // the line as usual.
    QTest::mouseMove(window.get(), save->mapTo(window.get(), QPoint(save->width() + 3, 10)));
    EXPECT_TRUE(status()->simpleText().isEmpty());

    // The pointer went elsewhere while the dialog was open: coming back onto
    // the button brings its hint again.
    QTest::mouseMove(window.get(), save->mapTo(window.get(), QPoint(10, 10)));
    prompts.onFileDialog = [&] {
        // The point lies on the list, well away from the button, so the pointer's resting place
        // has changed by the time the dialog closes.
        QCursor::setPos(window->mapToGlobal(QPoint(200, 200)));
        runModal();
    };
    QTest::mouseClick(save, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(status()->simpleText(), saved);
    // The move away and the one back are both needed: the first makes the toolkit see that the
    // button was left, the second is a real new entry that may show the hint.
    QTest::mouseMove(window.get(), QPoint(200, 200));
    QTest::mouseMove(window.get(), save->mapTo(window.get(), QPoint(10, 10)));
    EXPECT_EQ(status()->simpleText(), QStringLiteral("Save Passwords..."));
}

// The command's button was clicked, and the pointer moved onto the list
// while a modal prompt was open: the toolkit only now learns that the button
// was left. Moving within the list keeps the command's message.
TEST_F(MainWindowTest, PointerRestingOnTheListAfterAModalKeepsTheMessage)
{
    auto modalOverTheList = [this] {
        QDialog modal(window.get());
        QTimer::singleShot(0, &modal, [&] {
            // The cursor is moved before accept(), while the dialog still holds the pointer's
            // events, so the button gets no leave at that time.
            QCursor::setPos(view()->viewport()->mapToGlobal(QPoint(20, 20)));
            modal.accept();
        });
        modal.exec();
    };
    // Both hooks are set because the two commands open different prompts: btn5 asks for custom
    // characters, as its row selects type 13, and btn9 asks for a file.
    prompts.onCustomPrompt = modalOverTheList;
    prompts.onFileDialog = modalOverTheList;
    prompts.customAnswer = QStringLiteral("xyz");
    // The file has to be named before the table is built, because the expected message of the
    // second row contains its path.
    prompts.openAnswer = write("list.txt", "one\r\n");
    const struct {
        const char* button;
        // Runs before the button is pressed, to put the window in the state the command needs.
        std::function<void()> settings;
        QString message;
    } cases[] = {
        {"btn5",
         [this] {
             cbb1()->setCurrentIndex(13);
             count()->setText(QStringLiteral("3"));
         },
         QStringLiteral("3 Passwords created")},
        {"btn9", [] {}, QStringLiteral("File ") + prompts.openAnswer + QStringLiteral(" loaded")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        c.settings();
        QWidget* pressed = button(c.button);
        QTest::mouseMove(window.get(), pressed->mapTo(window.get(), QPoint(10, 10)));
        QTest::mouseClick(pressed, Qt::LeftButton, {}, QPoint(10, 10));
        ASSERT_EQ(status()->simpleText(), c.message);
        // As on X once the modal is gone: the window is entered where the
        // pointer rests, and the first move brings a leave of the button the
        // toolkit last saw the pointer on.
        const QPointF onList = view()->mapTo(window.get(), QPointF(20, 20));
        QEnterEvent back(onList, onList, window->mapToGlobal(onList));
        QApplication::sendEvent(window.get(), &back);
        // This is the leave that comes too late. Taken at face value it would empty the line and
        // lose the command's message.
        leave(pressed);
        // The first move brings the pointer onto the list and the other two stay within it, so the
        // message has to outlast both kinds.
        for (int step : {0, 3, 6})
            QTest::mouseMove(window.get(), view()->mapTo(window.get(), QPoint(20 + step, 20)));
        EXPECT_EQ(status()->simpleText(), c.message);
        // The next control the pointer reaches writes the line again.
        QTest::mouseMove(window.get(), button("btn4")->mapTo(window.get(), QPoint(10, 10)));
        EXPECT_EQ(status()->simpleText(), QStringLiteral("Copy Passwords"));
        // Back to the list, so that the next row begins with the pointer off the buttons.
        QTest::mouseMove(window.get(), view()->mapTo(window.get(), QPoint(20, 20)));
    }
}

// Moving the focus with Tab or Shift+Tab changes nothing in the status line:
// a command's message stays. Keyboard and screen-reader users hear each
// control's hint as its accessible description (a glyph button's as its name).
TEST_F(MainWindowTest, TabLeavesTheStatusLineAlone)
{
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    status()->setSimpleText(QStringLiteral("kept"));
    for (const Hint& hint : kHints) {
        SCOPED_TRACE(hint.control);
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(control(hint.control));
        ASSERT_NE(accessible, nullptr);
        // A glyph button has no caption: its hint is its name.
        const bool glyph = hint.control[0] == 'b';
        EXPECT_EQ(accessible->text(glyph ? QAccessible::Name : QAccessible::Description),
                  QString::fromLatin1(hint.text));
    }
    cbb1()->setFocus(Qt::OtherFocusReason);
    for (Qt::Key key : {Qt::Key_Tab, Qt::Key_Backtab}) {
        QSet<QWidget*> visited;
        // Sixteen presses are more than the twelve stops, so the walk passes each enabled control
        // at least once in either direction.
        for (int i = 0; i < 16; ++i) {
            QTest::keyClick(QApplication::focusWidget(), key,
                            key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
            visited.insert(QApplication::focusWidget());
            EXPECT_EQ(status()->simpleText(), QStringLiteral("kept"))
                << QApplication::focusWidget()->objectName().toStdString();
        }
        EXPECT_EQ(visited.size(), 12); // every enabled control: Encrypt and Decrypt are not
    }
}

// Enter and Return press a focused glyph button, as Space does.
TEST_F(MainWindowTest, EnterOnAFocusedButtonRunsItsCommand)
{
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    // The order of the rows matters. btn5 makes the list that btn3 needs to reach its file dialog
    // and that enables btn7; btn8 empties it only after them, and btn1 comes last because it
    // closes the window.
    const struct {
        const char* button;
        std::function<bool()> ran;
    } cases[] = {
        {"btn2",
         [this] { return !prompts.boxes.empty() && prompts.boxes.back().kind == QLatin1String("information"); }},
        {"btn5", [this] { return list().lineCount() == 1; }},
        {"btn4", [this] { return prompts.clipboard.has_value(); }},
        {"btn3", [this] { return prompts.saveAsked == 1; }},
        {"btn9", [this] { return prompts.openAsked == 1; }},
        {"btn7", [this] { return prompts.modalShown == 1; }},
        {"btn8", [this] { return list().isEmpty(); }},
        {"btn1", [this] { return !window->isVisible(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        qv::GlyphButton* target = button(c.button);
        target->setFocus(Qt::TabFocusReason);
        // The effect must not be there yet, or the check after the key press would pass without
        // the command having run.
        ASSERT_FALSE(c.ran());
        // One row uses the keypad's Enter and the others Return, since Qt reports these as two
        // different keys and both must work.
        QTest::keyClick(target, std::string_view(c.button) == "btn4" ? Qt::Key_Enter : Qt::Key_Return,
                        std::string_view(c.button) == "btn4" ? Qt::KeypadModifier : Qt::NoModifier);
        EXPECT_TRUE(c.ran());
    }
}

// Typing is limited to digits, but pasted text reaches the command and its
// conversion message.
TEST_F(MainWindowTest, PastedCountTextReachesTheConversion)
{
    count()->clear();
    count()->setFocus();
    QGuiApplication::clipboard()->setText(QStringLiteral("12x"));
    // Pasting goes around the filter on typed keys, so the "x" gets in here although typing it
    // would be refused.
    QTest::keyClick(count(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(count()->text(), QStringLiteral("12x"));
    press("btn5");
    ASSERT_TRUE(shownOneBox(QStringLiteral("error"), QStringLiteral("''12x'' is not a valid integer value")));
}

TEST_F(MainWindowTest, AboutShowsTheExactText)
{
    click("btn2");
    ASSERT_EQ(prompts.boxes.size(), 1u);
    EXPECT_EQ(prompts.boxes[0].kind, QStringLiteral("information"));
    const QString text = prompts.boxes[0].text;
    EXPECT_EQ(text, QStringLiteral("Quorvane v1.0\n\rby Quorvane Developers (https://quorvane.example.org)"));
    // The break is a line feed followed by a carriage return, the reverse of the usual order. It
    // is spelled out by code so that a tidied-up literal does not slip through.
    EXPECT_TRUE(text.startsWith(QStringLiteral("Quorvane v1.0") + QChar(0x0A) + QChar(0x0D) + "by "));
}

TEST_F(MainWindowTest, ExitClosesTheWindow)
{
    // Three unsaved passwords are in the list, so this is the case where a question on closing
    // would be most likely.
    generate(4, 6, QStringLiteral("3"));
    prompts.boxes.clear();
    click("btn1");
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(prompts.boxes.empty()) << "no question on the way out";
}

TEST_F(MainWindowTest, ClearAllRestoresTheOpeningSettingsButLeavesTheStatusLine)
{
    // Each setting is moved off its opening value first, because a check on a setting that never
    // changed would prove nothing.
    chk1()->setChecked(true);
    generate(5, 6, QStringLiteral("3"));
    qv::frmMain.CustomChars = QStringLiteral("xyz");
    ASSERT_TRUE(button("btn7")->isEnabled());
    // Set after the command, whose own message would otherwise overwrite it.
    status()->setSimpleText(QStringLiteral("from a command"));

    button("btn8")->click();

    EXPECT_TRUE(list().isEmpty());
    EXPECT_EQ(view()->rowCount(), 1);
    EXPECT_EQ(cbb1()->currentIndex(), 0);
    EXPECT_EQ(cbb2()->currentIndex(), 0);
    EXPECT_EQ(count()->text(), QStringLiteral("1"));
    EXPECT_FALSE(chk1()->isChecked());
    EXPECT_FALSE(qv::frmMain.AllowRepeats) << "the check box's handler ran";
    EXPECT_TRUE(qv::frmMain.CustomChars.isEmpty());
    EXPECT_FALSE(button("btn6")->isEnabled());
    EXPECT_FALSE(button("btn7")->isEnabled());
    EXPECT_EQ(status()->simpleText(), QStringLiteral("from a command"));
}

TEST_F(MainWindowTest, ClearAllRunsTheCheckBoxHandlerOnlyWhenItWasTicked)
{
    // Out of step on purpose: only a run of the handler would bring them together.
    qv::frmMain.AllowRepeats = true;
    // The box is not ticked, so unticking it is no change and its handler stays silent. Had the
    // handler run, it would have copied the box's state and turned the flag to false.
    button("btn8")->click();
    EXPECT_TRUE(qv::frmMain.AllowRepeats);
}

TEST_F(MainWindowTest, ClearAllThenCustomOpensTheEmptyPrompt)
{
    cbb1()->setCurrentIndex(13);
    prompts.customAnswer = QStringLiteral("abc");
    click("btn5");
    button("btn8")->click();
    // Clear All put the type back to the first entry, so Custom has to be selected again for the
    // prompt to open.
    cbb1()->setCurrentIndex(13);
    // The second prompt is cancelled, as only the text it opens with matters. It would be "abc" if
    // Clear All had left the stored set alone.
    prompts.customAnswer.reset();
    click("btn5");
    ASSERT_EQ(prompts.customPrompts.size(), 2);
    EXPECT_EQ(prompts.customPrompts[0], QString());
    EXPECT_EQ(prompts.customPrompts[1], QString());
}

} // namespace
