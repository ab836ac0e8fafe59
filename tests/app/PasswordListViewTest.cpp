// The list view: rows and wrapping drawn from the list, selection by mouse
// and keyboard, and copying exactly the list's code units.

#include "app/PasswordListView.h"
#include "engine/storage/PasswordList.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QImage>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Checks a view drawn from a separate list, through row counts, hit positions, grabbed images and
// copied text. A test changes the list, calls refresh() so that the view takes up the change, then
// selects by key, mouse or call and compares what the copy handler received. Copied text must
// equal the list's own code units, however the view wraps or displays them.
class PasswordListViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        view.resize(460, 125);
        // Keeps only the latest copy, so a test that copies several times must compare after each
        // one.
        view.setCopyHandler([this](const QString& text) { copied = text; });
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    }
    void setText(const QString& text)
    {
        list.setText(text);
        view.refresh();
    }

    // Declared before the view, which is built on it: members are constructed in this order and
    // destroyed in reverse, so the list outlives the view.
    qv::PasswordList list;
    qv::PasswordListView view{list};
    QString copied;
};

TEST_F(PasswordListViewTest, ShortLinesTakeOneRowEachAndAFinalBreakAddsAnEmptyRow)
{
    // An empty list still shows one row. Below, two breaks give three rows: "abc", "def" and the
    // empty one after the final break.
    EXPECT_EQ(view.rowCount(), 1);
    setText(QStringLiteral("abc\r\ndef\r\n"));
    EXPECT_EQ(view.rowCount(), 3);
    setText(QStringLiteral("abc\r\ndef"));
    EXPECT_EQ(view.rowCount(), 2);
    // The longest encrypted line still fits a row.
    setText(QString(28, QChar(u'W')) + QStringLiteral("\r\n"));
    EXPECT_EQ(view.rowsOf(0), 1);
}

TEST_F(PasswordListViewTest, LongLinesWrapInsideTheView)
{
    const QString longLine(300, QChar(u'm'));
    setText(QStringLiteral("first\r\n") + longLine + QStringLiteral("\r\nlast"));
    const qreal width = QFontMetricsF(view.font()).horizontalAdvance(QChar(u'm'));
    // Rows are computed from the actual viewport and font, not fixed. With a viewport 444 wide and
    // an advance of 8, 440 / 8 gives 55 per row, and 300 units need (300 + 54) / 55 = 6 rows.
    const int perRow = int(std::floor((view.viewport()->width() - 4) / width));
    const qsizetype rows = (300 + perRow - 1) / perRow;
    EXPECT_EQ(view.rowsOf(1), rows);
    EXPECT_EQ(view.firstRowOf(2), 1 + rows);
    EXPECT_EQ(view.rowCount(), 2 + rows);
    // Each row starts where the one before ended: the row starts, read back
    // through the pointer, cover the line without gaps.
    for (qsizetype r = 0; r < rows; ++r) {
        // Row 0 belongs to "first", so row r of the long line is view row 1 + r. At 55 per row, r
        // = 2 must start at column 110.
        const auto at = view.positionAt(QPoint(1, int(1 + r) * view.rowHeight() + 1));
        EXPECT_EQ(at.line, 1);
        EXPECT_EQ(at.column, r * perRow);
    }
}

TEST_F(PasswordListViewTest, WordsWrapAtSpaces)
{
    QString text;
    for (int i = 0; i < 40; ++i)
        text += QStringLiteral("word%1 ").arg(i % 10);
    setText(text);
    ASSERT_GT(view.rowsOf(0), 1);
    const auto second = view.positionAt(QPoint(1, view.rowHeight() + 1));
    EXPECT_EQ(second.line, 0);
    // The space a line breaks at stays at the end of the upper row, so the unit before the second
    // row's start is that space.
    EXPECT_EQ(text[second.column - 1], QChar(u' ')) << "the second row begins after a space";
}

TEST_F(PasswordListViewTest, SelectAllCopiesTheExactText)
{
    // An empty line, outer spaces and a final break are the parts that a copy rebuilt from drawn
    // rows could lose.
    const QString text = QStringLiteral("one\r\n\r\n  two \r\nthree\r\n");
    setText(text);
    view.selectAll();
    view.setFocus();
    QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(copied, text);
    EXPECT_EQ(list.text(), text);
}

TEST_F(PasswordListViewTest, ControlCharactersShowAsSymbolsAndKeepTheirUnits)
{
    setText(QStringLiteral("a\r\nb\r\n"));
    const QString odd = QString(QChar(u'x')) + QChar(0) + QChar(u'\r') + QChar(u'\n') + QChar(0x1F) + QChar(u'y');
    // replaceLine() puts a CR LF inside a line, where it is content and not a break: the list
    // still has two lines, and the third row is the empty one after the final break.
    list.replaceLine(0, odd);
    view.refresh();
    EXPECT_EQ(list.lineCount(), 2);
    EXPECT_EQ(view.rowCount(), 3);
    view.selectAll();
    view.copy();
    EXPECT_EQ(copied, odd + QStringLiteral("\r\nb\r\n"));
    EXPECT_EQ(qv::PasswordListView::displayUnit(0), u'\u2400');
    // The symbol is the control code plus 0x2400, so 0x0D becomes 0x240D. Only the drawing uses
    // it; the copy above holds the raw units.
    EXPECT_EQ(qv::PasswordListView::displayUnit(u'\r'), u'\u240D');
    EXPECT_EQ(qv::PasswordListView::displayUnit(u'a'), u'a');
    view.grab(); // paints without trouble
}

// A pair draws as one glyph (an emoji may be a box in the embedded fonts),
// never as two broken halves, which would each show as U+FFFD.
TEST_F(PasswordListViewTest, PairsDrawWhole)
{
    setText(QStringLiteral("😀😁\r\n"));
    const QImage pairs = view.grab().toImage();
    EXPECT_EQ(view.rowsOf(0), 1);
    // Two pairs are four code units, so halves drawn separately would look like these four
    // replacement characters.
    setText(QString(4, QChar(0xFFFD)) + QStringLiteral("\r\n"));
    EXPECT_NE(view.grab().toImage(), pairs);
    // A lone surrogate shows as U+FFFD.
    const QImage replacements = view.grab().toImage();
    // 0xD83D is a high surrogate, and four in a row never form a pair, so each one is lone.
    setText(QString(4, QChar(0xD83D)) + QStringLiteral("\r\n"));
    EXPECT_EQ(view.grab().toImage(), replacements);
}

TEST_F(PasswordListViewTest, KeyboardSelection)
{
    setText(QStringLiteral("alpha\r\nbeta\r\ngamma\r\n"));
    view.setFocus();
    // The selection starts at the beginning of the text, so one step down takes in "alpha" and its
    // break. End and then Left move its end to after "bet", while the start stays fixed.
    QTest::keyClick(&view, Qt::Key_Down, Qt::ShiftModifier);
    view.copy();
    EXPECT_EQ(copied, QStringLiteral("alpha\r\n"));
    QTest::keyClick(&view, Qt::Key_End, Qt::ShiftModifier);
    QTest::keyClick(&view, Qt::Key_Left, Qt::ShiftModifier);
    view.copy();
    EXPECT_EQ(copied, QStringLiteral("alpha\r\nbet"));
    QTest::keyClick(&view, Qt::Key_End, Qt::ControlModifier | Qt::ShiftModifier);
    view.copy();
    EXPECT_EQ(copied, QStringLiteral("alpha\r\nbeta\r\ngamma\r\n"));
    // Moving without Shift drops the selection.
    QTest::keyClick(&view, Qt::Key_Home, Qt::ControlModifier);
    EXPECT_FALSE(view.hasSelection());
    QTest::keyClick(&view, Qt::Key_A, Qt::ControlModifier);
    view.copy();
    EXPECT_EQ(copied, list.text());
}

TEST_F(PasswordListViewTest, MouseDragSelects)
{
    setText(QStringLiteral("alpha\r\nbeta\r\n"));
    const int h = view.rowHeight();
    QTest::mousePress(view.viewport(), Qt::LeftButton, {}, QPoint(1, h / 2));
    QMouseEvent move(QEvent::MouseMove, QPointF(view.pointOf({1, 2}).x(), h + h / 2),
                     view.viewport()->mapToGlobal(QPointF(view.pointOf({1, 2}).x(), h + h / 2)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &move);
    QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, QPoint(view.pointOf({1, 2}).x(), h + h / 2));
    view.copy();
    EXPECT_EQ(copied, QStringLiteral("alpha\r\nbe"));
}

TEST_F(PasswordListViewTest, AMillionLinesScrollToTheEnd)
{
    QString text;
    // Each line is ten digits plus CR LF, 12 units; reserving them all avoids repeated
    // reallocation.
    text.reserve(1000000 * 12);
    for (int i = 0; i < 1000000; ++i)
        text += QStringLiteral("%1\r\n").arg(i, 10, 10, QChar(u'0'));
    setText(text);
    EXPECT_EQ(view.rowCount(), 1000001);
    view.setFocus();
    QTest::keyClick(&view, Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(view.verticalScrollBar()->value(), view.verticalScrollBar()->maximum());
    // Ctrl+End stops on the empty row after the final break, so one step up with Shift selects the
    // whole last line and its break.
    QTest::keyClick(&view, Qt::Key_Up, Qt::ShiftModifier);
    view.copy();
    EXPECT_EQ(copied, QStringLiteral("0000999999\r\n"));
}

} // namespace
