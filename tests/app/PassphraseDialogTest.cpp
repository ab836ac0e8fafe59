// The passphrase dialog: masking, OK only for an entry, what OK, Cancel, Esc
// and the close box leave behind, and its keyboard order.

#include "dialogs/PassphraseDialog.h"
#include "widgets/GlyphButton.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace {

// Drives a real, exposed and active dialog with synthetic keys and clicks, then checks its
// widgets, result() and passphrase(). gtest builds a new fixture for each test, so each starts
// with a fresh dialog that SetUp() has already opened. Several tests then open the same dialog
// again, because what one use leaves for the next is the point under test. Widgets are found by
// object name, so renaming one in the dialog breaks the lookups here.
class PassphraseDialogTest : public ::testing::Test {
protected:
    void SetUp() override { open(); }

    // Puts the focus into edt1 itself, which hides where the dialog would have put it. A test
    // about the initial focus must call show() instead.
    void open()
    {
        show();
        edt1()->setFocus();
    }
    // Shown as a caller shows it, the focus left to the dialog.
    void show()
    {
        dialog.show();
        // Exposure comes before activation, and both are waited for: until the window is active,
        // QApplication::focusWidget() does not report its widgets and the tab and focus tests have
        // nothing to go on.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        dialog.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    }
    template <typename W>
    W* control(const char* name)
    {
        auto* found = dialog.findChild<W*>(QString::fromLatin1(name));
        // EXPECT rather than ASSERT, since gtest's ASSERT macros return without a value and cannot
        // stand in a function that returns a pointer.
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    QLineEdit* edt1() { return control<QLineEdit>("edt1"); }
    QCheckBox* chk1() { return control<QCheckBox>("chk1"); }
    qv::GlyphButton* ok() { return control<qv::GlyphButton>("btn1"); }
    qv::GlyphButton* cancel() { return control<qv::GlyphButton>("btn2"); }

    qv::PassphraseDialog dialog;
};

TEST_F(PassphraseDialogTest, OpensAsDescribed)
{
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Passphrase"));
    EXPECT_EQ(dialog.size(), QSize(208, 110));
    // Equal minimum and maximum sizes mean that the user cannot resize the dialog.
    EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize());
    // The mask keeps only the window type bits, so hints such as title bar buttons do not affect
    // the comparison.
    EXPECT_EQ(dialog.windowFlags() & Qt::WindowType_Mask, Qt::Dialog);
    EXPECT_EQ(control<QLabel>("lbl1")->text(), QStringLiteral("Enter passphrase:"));
    EXPECT_TRUE(edt1()->text().isEmpty());
    EXPECT_EQ(edt1()->echoMode(), QLineEdit::Password);
    // QLineEdit stops at 32767 characters by default, so the dialog has to raise the limit
    // explicitly.
    EXPECT_EQ(edt1()->maxLength(), std::numeric_limits<int>::max()) << "no length limit";
    EXPECT_EQ(chk1()->text(), QStringLiteral("Show password"));
    EXPECT_FALSE(chk1()->isChecked());
    // edt2 is no widget: nothing on screen or in the accessibility tree holds it.
    EXPECT_EQ(dialog.findChild<QObject*>(QStringLiteral("edt2")), nullptr);
    // Until an OK has stored an entry, passphrase() returns this literal text and not an empty
    // string.
    EXPECT_EQ(dialog.passphrase(), QStringLiteral("edt2"));
    EXPECT_EQ(ok()->text(), QStringLiteral("OK"));
    EXPECT_FALSE(ok()->isEnabled());
    EXPECT_TRUE(ok()->isDefault());
    EXPECT_EQ(cancel()->text(), QStringLiteral("Cancel"));
    EXPECT_TRUE(cancel()->isEnabled());
    for (const char* name : {"gpnl1", "gpnl2", "image2"})
        EXPECT_NE(dialog.findChild<QWidget*>(QString::fromLatin1(name)), nullptr) << name;
}

TEST_F(PassphraseDialogTest, OkIsEnabledExactlyWhileTheEditHoldsSomething)
{
    // A single space counts as an entry: the test for emptiness must not trim.
    QTest::keyClick(edt1(), Qt::Key_Space);
    EXPECT_TRUE(ok()->isEnabled());
    QTest::keyClick(edt1(), Qt::Key_Backspace);
    EXPECT_FALSE(ok()->isEnabled());
    // Enter does nothing while OK is disabled.
    QTest::keyClick(edt1(), Qt::Key_Return);
    EXPECT_TRUE(dialog.isVisible());
}

TEST_F(PassphraseDialogTest, OkHandsOverTheEntryExactlyAndEmptiesTheEdit)
{
    // The outer and inner spaces would expose any trimming or collapsing on the way to
    // passphrase().
    QTest::keyClicks(edt1(), QStringLiteral(" pass phrase "));
    QTest::mouseClick(ok(), Qt::LeftButton);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.passphrase(), QStringLiteral(" pass phrase "));
    // The second read shows that reading does not consume the stored value.
    EXPECT_EQ(dialog.passphrase(), QStringLiteral(" pass phrase "));
    EXPECT_TRUE(edt1()->text().isEmpty());
    EXPECT_FALSE(ok()->isEnabled());

    // A second use with Enter: edt2 holds the second passphrase.
    open();
    QTest::keyClicks(edt1(), QStringLiteral("second"));
    QTest::keyClick(edt1(), Qt::Key_Return);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.passphrase(), QStringLiteral("second"));
}

TEST_F(PassphraseDialogTest, CancelAndEscEmptyTheEditButKeepTheLastPassphrase)
{
    // Stores a known passphrase first, so that a cancelled "typed" leaking into passphrase() would
    // show up as a change from "first".
    QTest::keyClicks(edt1(), QStringLiteral("first"));
    QTest::mouseClick(ok(), Qt::LeftButton);

    open();
    QTest::keyClicks(edt1(), QStringLiteral("typed"));
    QTest::mouseClick(cancel(), Qt::LeftButton);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_TRUE(edt1()->text().isEmpty());
    EXPECT_EQ(dialog.passphrase(), QStringLiteral("first"));

    open();
    QTest::keyClicks(edt1(), QStringLiteral("typed"));
    QTest::keyClick(edt1(), Qt::Key_Escape);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_TRUE(edt1()->text().isEmpty());
    EXPECT_FALSE(ok()->isEnabled());
    EXPECT_EQ(dialog.passphrase(), QStringLiteral("first"));
}

TEST_F(PassphraseDialogTest, CloseBoxCancelsWithoutTouchingTheEntry)
{
    // Unmasks the entry, so that the reopened dialog can be checked for the box and echo mode as
    // well as the text.
    QTest::keyClick(chk1(), Qt::Key_Space);
    QTest::keyClicks(edt1(), QStringLiteral("kept"));
    dialog.close();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);

    // Unlike Cancel and Esc, closing the window leaves the text, the enabled OK and the ticked box
    // for the next showing. No OK was given, so passphrase() still returns its initial "edt2".
    open();
    EXPECT_EQ(edt1()->text(), QStringLiteral("kept"));
    EXPECT_TRUE(ok()->isEnabled());
    EXPECT_TRUE(chk1()->isChecked());
    EXPECT_EQ(edt1()->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(dialog.passphrase(), QStringLiteral("edt2"));
}

// Emptying the edit must not leave the passphrase behind in its undo
// history, where Ctrl+Z in clear text would bring it back.
TEST_F(PassphraseDialogTest, EmptiedEditCannotUndoThePassphraseBack)
{
    // Undo has to be tried in clear text: under the mask QLineEdit answers Ctrl+Z by clearing the
    // line, which would pass whatever the history held.
    QTest::keyClick(chk1(), Qt::Key_Space);
    // Both buttons empty the edit, so both must drop the history; the trace names the button whose
    // pass failed.
    for (QPushButton* close : {static_cast<QPushButton*>(ok()), static_cast<QPushButton*>(cancel())}) {
        SCOPED_TRACE(close->objectName().toStdString());
        open();
        QTest::keyClicks(edt1(), QStringLiteral("secret"));
        QTest::mouseClick(close, Qt::LeftButton);
        open();
        EXPECT_FALSE(edt1()->isUndoAvailable());
        QTest::keyClick(edt1(), Qt::Key_Z, Qt::ControlModifier);
        EXPECT_TRUE(edt1()->text().isEmpty());
        EXPECT_FALSE(ok()->isEnabled());
    }
}

TEST_F(PassphraseDialogTest, ShowPasswordSwitchesTheMask)
{
    // displayText() is what the edit draws. The three units of "a b" give three stars, so the
    // space is masked too.
    QTest::keyClicks(edt1(), QStringLiteral("a b"));
    EXPECT_EQ(edt1()->displayText(), QStringLiteral("***"));
    // Without a point QTest clicks the centre of the widget, which can lie outside the part of a
    // check box that reacts when the widget is wider than its label. A point near the left edge
    // hits the box.
    QTest::mouseClick(chk1(), Qt::LeftButton, {}, QPoint(6, chk1()->height() / 2));
    EXPECT_EQ(edt1()->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(edt1()->displayText(), QStringLiteral("a b"));
    QTest::mouseClick(chk1(), Qt::LeftButton, {}, QPoint(6, chk1()->height() / 2));
    EXPECT_EQ(edt1()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(edt1()->displayText(), QStringLiteral("***"));
}

TEST_F(PassphraseDialogTest, TabOrder)
{
    // OK must be enabled first, because Tab skips disabled widgets and btn1 would be missing from
    // the walk.
    QTest::keyClicks(edt1(), QStringLiteral("x"));
    QStringList walked;
    // Each Tab goes to whichever widget has the focus by then, so four steps from edt1 make the
    // full circle back to it.
    for (int i = 0; i < 4; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        walked << QApplication::focusWidget()->objectName();
    }
    EXPECT_EQ(walked, QStringList({"chk1", "btn1", "btn2", "edt1"}));
}

// Typing goes into the entry at every showing, whatever the last use left
// focused: OK by the mouse, Cancel, a ticked "Show password".
TEST_F(PassphraseDialogTest, EveryShowingPutsTheFocusInTheEntry)
{
    // Each entry ends by closing the dialog and relies on it being visible at the start, through
    // SetUp() or the show() that ends the loop body.
    const std::function<void()> lastUse[] = {
        [this] {
            QTest::keyClicks(edt1(), QStringLiteral("one"));
            QTest::mouseClick(ok(), Qt::LeftButton);
        },
        [this] {
            QTest::keyClicks(edt1(), QStringLiteral("two"));
            QTest::mouseClick(cancel(), Qt::LeftButton);
        },
        [this] {
            QTest::mouseClick(chk1(), Qt::LeftButton, {}, QPoint(6, chk1()->height() / 2));
            QTest::keyClicks(edt1(), QStringLiteral("three"));
            QTest::mouseClick(ok(), Qt::LeftButton);
        },
    };
    int use = 0;
    for (const auto& before : lastUse) {
        SCOPED_TRACE(use++);
        before();
        ASSERT_FALSE(dialog.isVisible());
        // show() and not open(), which would set the focus itself and make the next check
        // meaningless.
        show();
        ASSERT_EQ(QApplication::focusWidget(), edt1());
        // Typed into the focused widget rather than edt1() by name. The exact match with "a b"
        // below also proves that nothing from the last use was left in front of it.
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("a b"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(dialog.passphrase(), QStringLiteral("a b"));
        show();
    }
}

// No limit of the toolkit's: a passphrase set elsewhere may be very long.
TEST_F(PassphraseDialogTest, LongPassphraseIsTakenWhole)
{
    // 40000 units lie above QLineEdit's default limit of 32767, so a cut would show. insert()
    // enters them in one step instead of 40000 key events.
    const QString longer(40000, QLatin1Char('k'));
    edt1()->insert(longer);
    QTest::keyClick(edt1(), Qt::Key_Return);
    EXPECT_EQ(dialog.passphrase(), longer);
}

// Enter presses the focused button; Space did already.
TEST_F(PassphraseDialogTest, EnterPressesTheFocusedButton)
{
    // With an entry present OK is enabled and is the default button, so Enter could accept the
    // dialog. The rejected result shows that the focused Cancel wins.
    QTest::keyClicks(edt1(), QStringLiteral("typed"));
    cancel()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(cancel(), Qt::Key_Return);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_TRUE(edt1()->text().isEmpty());
}

TEST_F(PassphraseDialogTest, ExecReturnsTheResult)
{
    // SetUp() has already shown the dialog; it is hidden so that exec() does the showing.
    dialog.hide();
    // Must be queued before exec(), which blocks until the dialog closes. The timer fires inside
    // exec()'s own event loop, and the Return key ends that loop.
    QTimer::singleShot(0, &dialog, [this] {
        QTest::keyClicks(edt1(), QStringLiteral("modal"));
        QTest::keyClick(edt1(), Qt::Key_Return);
    });
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    EXPECT_EQ(dialog.passphrase(), QStringLiteral("modal"));
}

} // namespace
