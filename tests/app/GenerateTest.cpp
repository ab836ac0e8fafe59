// The Generate command: the custom prompt, the checks, the count and the
// passwords it makes, and the two small handlers beside it.

#include "engine/generation/PasswordTypes.h"
#include "tests/app/WindowFixture.h"

#include <QApplication>
#include <QSet>

namespace {

using GenerateTest = WindowFixture;

// One row of the count table: the text put in the count edit, the lines expected in the list, and
// the status text.
struct CountCase {
    const char* text;
    int lines;
    const char* status; // nullptr: left as it was
};

// Each row starts from a five-line list and a marked status line, so both outcomes show. "0012"
// converts as decimal twelve, an empty edit makes one password, and "0" still removes the five old
// lines but writes no message.
TEST_F(GenerateTest, CountDecidesTheLinesAndTheStatusText)
{
    const CountCase cases[] = {
        {"1", 1, "1 Password created"},       {"3", 3, "3 Passwords created"},
        {"", 1, "1 Password created"},        {"0", 0, nullptr},
        {"0012", 12, "12 Passwords created"},
    };
    for (const CountCase& c : cases) {
        SCOPED_TRACE(c.text);
        generate(4, 0, QStringLiteral("5")); // something to replace
        status()->setSimpleText(QStringLiteral("before"));
        generate(8, 3, QString::fromLatin1(c.text));
        EXPECT_EQ(list().lineCount(), c.lines);
        EXPECT_EQ(status()->simpleText(), c.status ? QString::fromLatin1(c.status) : QStringLiteral("before"));
        EXPECT_TRUE(prompts.boxes.empty());
        for (const QString& line : lines()) {
            // The length argument is an index into a list that starts at 4, so index 3 asks for 4
            // + 3 = 7 characters.
            EXPECT_EQ(line.size(), 7);
            for (QChar ch : line)
                EXPECT_TRUE(qv::passwordTypeSet(8).contains(ch)) << line.toStdString();
        }
    }
}

TEST_F(GenerateTest, EveryLineEndsWithABreakAndTheViewShowsThemAll)
{
    generate(3, 6, QStringLiteral("20"));
    EXPECT_TRUE(list().endsWithLineBreak());
    // Twelve is the ten characters of length index 6 plus a two-character line break, so twenty
    // lines take 240 characters.
    EXPECT_EQ(list().textLength(), 20 * 12);
    // Twenty rows and the empty one after the final break.
    EXPECT_EQ(view()->rowCount(), 21);
    for (const QString& line : lines()) {
        // Numbers only at length 10 without repeats: every digit exactly once.
        QString sorted = line;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(sorted, QStringLiteral("0123456789"));
    }
}

// The check box and the global flag are compared after ticking and again after unticking, because
// generation is expected to follow the box through that flag.
TEST_F(GenerateTest, RepeatsFollowTheCheckBox)
{
    chk1()->setChecked(true);
    EXPECT_TRUE(qv::frmMain.AllowRepeats);
    // Ten digits drawn with repeats are all different only about 4 times in 10,000 (10! / 10^10),
    // so 200 lines without one repeat would practically never come up by chance.
    generate(3, 6, QStringLiteral("200"));
    bool anyRepeat = false;
    for (const QString& line : lines())
        anyRepeat = anyRepeat || QSet<QChar>(line.begin(), line.end()).size() < line.size();
    EXPECT_TRUE(anyRepeat) << "200 passwords of 10 digits with repeats allowed";
    chk1()->setChecked(false);
    EXPECT_FALSE(qv::frmMain.AllowRepeats);
}

// After two lines are added btn7 is enabled and btn6 is not. A count of zero then empties the list
// without touching either, so an enabled btn7 does not prove that the list holds something.
TEST_F(GenerateTest, AvailabilityRuleRunsForAddedLinesOnly)
{
    generate(0, 0, QStringLiteral("2"));
    EXPECT_TRUE(button("btn7")->isEnabled());
    EXPECT_FALSE(button("btn6")->isEnabled());
    // Emptying alone leaves the buttons as they were.
    generate(0, 0, QStringLiteral("0"));
    EXPECT_TRUE(list().isEmpty());
    EXPECT_TRUE(button("btn7")->isEnabled());
}

// A count that fails to convert costs the user the old list: the four lines are gone and the
// status text stays. Code that moves the conversion ahead of the emptying would break this order.
TEST_F(GenerateTest, CountThatDoesNotConvertIsReportedWithTheListAlreadyEmpty)
{
    // 2147483648 is one more than a 32-bit signed integer holds, the next is far beyond it, and
    // the last two fail on a letter and on a space between digits.
    for (const char* text : {"2147483648", "99999999999", "abc", "1 2"}) {
        SCOPED_TRACE(text);
        generate(0, 0, QStringLiteral("4"));
        prompts.boxes.clear();
        status()->setSimpleText(QStringLiteral("before"));
        // The start value of -1 cannot be a row count, so the check below also fails if the box
        // never opens. An empty list still has one row, hence the expected 1.
        qsizetype rowsWhenShown = -1;
        prompts.onBox = [&](const FakePrompts::Box&) { rowsWhenShown = view()->rowCount(); };
        // Typing is digits only; pasted or programmatic text can still get here.
        generate(0, 0, QString::fromLatin1(text));
        ASSERT_TRUE(shownOneBox(QStringLiteral("error"), QStringLiteral("''") + QString::fromLatin1(text) +
                                                             QStringLiteral("'' is not a valid integer value")));
        EXPECT_TRUE(list().isEmpty());
        EXPECT_EQ(rowsWhenShown, 1) << "the view is up to date behind the box";
        EXPECT_EQ(status()->simpleText(), QStringLiteral("before"));
    }
}

// 2147483647 is the largest 32-bit signed integer, so it passes the conversion and has to be
// stopped by the capacity check. At twelve characters a line it would need over 25 billion
// characters. The old list is emptied here too.
TEST_F(GenerateTest, CountBeyondTheListCapacityEndsBeforeAnythingIsMade)
{
    generate(0, 0, QStringLiteral("4"));
    status()->setSimpleText(QStringLiteral("before"));
    generate(4, 6, QStringLiteral("2147483647"));
    ASSERT_TRUE(shownOneBox(QStringLiteral("error"), QStringLiteral("Text exceeds memo capacity")));
    EXPECT_TRUE(list().isEmpty());
    EXPECT_EQ(status()->simpleText(), QStringLiteral("before"));
}

// An index of -1 stands for nothing selected in that combo box. The focus field is the object name
// of the control that must hold the focus afterwards.
struct SelectionCase {
    int type;
    int length;
    const char* warning;
    const char* focus;
};

// Type is checked before length, as the row with both missing shows: it gets the type warning.
// Unlike a bad count, a missing selection stops the command before the old list is touched.
TEST_F(GenerateTest, MissingSelectionWarnsAndMovesTheFocus)
{
    const SelectionCase cases[] = {
        {-1, 0, "Select a password type first", "cbb1"},
        {-1, -1, "Select a password type first", "cbb1"},
        {2, -1, "Select a password length first", "cbb2"},
    };
    window->activateWindow();
    // Focus is only reported for an active window, so without this wait focusWidget() could be
    // null below.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    for (const SelectionCase& c : cases) {
        SCOPED_TRACE(c.warning);
        generate(0, 0, QStringLiteral("2"));
        const QStringList before = lines();
        status()->setSimpleText(QStringLiteral("before"));
        prompts.boxes.clear();
        // The focus is parked on a third control first, so finding it on the combo box proves that
        // the command moved it.
        count()->setFocus();
        generate(c.type, c.length, QStringLiteral("3"));
        ASSERT_TRUE(shownOneBox(QStringLiteral("warning"), QString::fromLatin1(c.warning)));
        EXPECT_EQ(QApplication::focusWidget()->objectName(), QString::fromLatin1(c.focus));
        EXPECT_EQ(lines(), before);
        EXPECT_EQ(status()->simpleText(), QStringLiteral("before"));
    }
}

struct CustomCase {
    const char* entry;
    bool repeats;
    const char* stored;
};

TEST_F(GenerateTest, CustomEntryIsCleanedAndStored)
{
    // Spaces go in both modes, while a tab stays. Without repeats the first appearance of each
    // character is kept in its order, so "banana" becomes "ban", and "a" and "A" count as
    // different.
    const CustomCase cases[] = {
        {"a b  c", false, "abc"},   {"  a b  c  ", true, "abc"}, {"banana", false, "ban"},
        {"banana", true, "banana"}, {"aA\tb", false, "aA\tb"},
    };
    for (const CustomCase& c : cases) {
        SCOPED_TRACE(c.entry);
        chk1()->setChecked(c.repeats);
        prompts.customAnswer = QString::fromLatin1(c.entry);
        generate(13, 4, QStringLiteral("5"));
        EXPECT_EQ(qv::frmMain.CustomChars, QString::fromLatin1(c.stored));
        ASSERT_EQ(list().lineCount(), 5);
        for (const QString& line : lines()) {
            if (!c.repeats) {
                // Length index 4 asks for 8 characters, but without repeats a password cannot be
                // longer than its set: "ban" gives lines of 3.
                EXPECT_EQ(line.size(), qMin<qsizetype>(8, qv::frmMain.CustomChars.size()));
            }
            for (QChar ch : line)
                EXPECT_TRUE(qv::frmMain.CustomChars.contains(ch));
        }
    }
    // Each prompt opens with the set the one before left.
    EXPECT_EQ(prompts.customPrompts[1], QStringLiteral("abc"));
    EXPECT_EQ(prompts.customPrompts[3], QStringLiteral("ban"));
}

// A surrogate pair is one character of the set: passwords hold whole
// characters, as many as the length (the cap without repeats counts them),
// and a repeated pair goes as a repeated letter does.
TEST_F(GenerateTest, CustomPairsAreWholeCharacters)
{
    struct Case {
        const char16_t* entry;
        bool repeats;
        // Index 2 asks for 6 characters and index 6 for 10. Without repeats the set caps this:
        // four distinct pairs give 4 instead of 6.
        int lengthIndex;
        const char16_t* stored;
        int characters;
    };
    const Case cases[] = {
        {u"😀 😁😂😃😁", false, 2, u"😀😁😂😃", 4},
        {u"😀😁😂😃", true, 2, u"😀😁😂😃", 6},
        {u"a😀b😀", false, 0, u"a😀b", 3},
        {u"a😀b😀", true, 6, u"a😀b😀", 10},
    };
    for (const Case& c : cases) {
        const QString entry = QString::fromUtf16(c.entry), stored = QString::fromUtf16(c.stored);
        SCOPED_TRACE(entry.toStdString());
        chk1()->setChecked(c.repeats);
        prompts.customAnswer = entry;
        generate(13, c.lengthIndex, QStringLiteral("30"));
        EXPECT_EQ(qv::frmMain.CustomChars, stored);
        ASSERT_EQ(list().lineCount(), 30);
        // UCS-4 holds one element for each code point, whereas QString::size() would count a
        // surrogate pair as two and make the length checks wrong.
        const QList<uint> characters = stored.toUcs4();
        for (const QString& line : lines()) {
            // A password cut in the middle of a pair leaves a lone surrogate, which fails here
            // before the line is converted.
            ASSERT_TRUE(line.isValidUtf16()) << line.toStdString();
            const QList<uint> points = line.toUcs4();
            EXPECT_EQ(points.size(), c.characters) << line.toStdString();
            for (uint point : points)
                EXPECT_TRUE(characters.contains(point)) << line.toStdString();
            if (!c.repeats) {
                EXPECT_EQ(QSet<uint>(points.begin(), points.end()).size(), c.characters) << line.toStdString();
            }
        }
    }
}

TEST_F(GenerateTest, CancelledCustomPromptChangesNothing)
{
    prompts.customAnswer = QStringLiteral("xyz");
    generate(13, 2, QStringLiteral("3"));
    const QStringList before = lines();
    status()->setSimpleText(QStringLiteral("before"));
    // An empty optional makes the prompt answer as cancelled, which differs from an entry of no
    // characters: that one is stored and warned about.
    prompts.customAnswer.reset();
    generate(13, 2, QStringLiteral("7"));
    EXPECT_EQ(qv::frmMain.CustomChars, QStringLiteral("xyz"));
    EXPECT_EQ(lines(), before);
    EXPECT_EQ(status()->simpleText(), QStringLiteral("before"));
    EXPECT_TRUE(prompts.boxes.empty());
}

TEST_F(GenerateTest, EmptyCustomSetWarnsAfterTheSelectionChecks)
{
    generate(0, 0, QStringLiteral("2"));
    const QStringList before = lines();
    status()->setSimpleText(QStringLiteral("before"));

    // The length check comes first, but the entry is stored already.
    prompts.customAnswer = QStringLiteral("   ");
    // A set that is not empty is planted, so finding it empty afterwards proves the blank entry
    // was stored even though the length warning ended the command.
    qv::frmMain.CustomChars = QStringLiteral("old");
    generate(13, -1, QStringLiteral("3"));
    ASSERT_EQ(prompts.boxes.size(), 1u);
    EXPECT_EQ(prompts.boxes[0].text, QStringLiteral("Select a password length first"));
    EXPECT_TRUE(qv::frmMain.CustomChars.isEmpty());

    for (const char* entry : {"", "    "}) {
        prompts.boxes.clear();
        prompts.customAnswer = QString::fromLatin1(entry);
        generate(13, 2, QStringLiteral("3"));
        ASSERT_TRUE(shownOneBox(QStringLiteral("warning"), QStringLiteral("Enter at least one custom character")));
        EXPECT_EQ(lines(), before);
        EXPECT_EQ(status()->simpleText(), QStringLiteral("before"));
    }
}

// The same set and length give one character without repeats, where the set is the cap, and the
// full seven with them.
TEST_F(GenerateTest, OneCustomCharacter)
{
    prompts.customAnswer = QStringLiteral("Z");
    generate(13, 3, QStringLiteral("3"));
    EXPECT_EQ(lines(), QStringList({"Z", "Z", "Z"}));
    chk1()->setChecked(true);
    generate(13, 3, QStringLiteral("2"));
    EXPECT_EQ(lines(), QStringList({"ZZZZZZZ", "ZZZZZZZ"}));
}

TEST_F(GenerateTest, TickingTheBoxLaterDoesNotBringRemovedCharactersBack)
{
    prompts.customAnswer = QStringLiteral("aab");
    generate(13, 0, QStringLiteral("1"));
    EXPECT_EQ(qv::frmMain.CustomChars, QStringLiteral("ab"));
    chk1()->setChecked(true);
    // The prompt is answered with the stored set, as a user would by accepting what it opens with.
    // Only "ab" was kept of "aab", so the second "a" has nowhere to come back from.
    prompts.customAnswer = qv::frmMain.CustomChars;
    generate(13, 0, QStringLiteral("1"));
    EXPECT_EQ(qv::frmMain.CustomChars, QStringLiteral("ab"));
}

// The edit is refilled when it loses the focus, so the window must be active for the Tab key and
// the click to move it.
TEST_F(GenerateTest, LeavingTheCountEditEmptyPutsOneBack)
{
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    count()->setFocus(Qt::TabFocusReason);
    count()->clear();
    QTest::keyClick(count(), Qt::Key_Tab);
    EXPECT_EQ(count()->text(), QStringLiteral("1"));

    // A click on Generate takes the focus first, so the command counts one.
    count()->setFocus(Qt::TabFocusReason);
    count()->clear();
    QTest::mouseClick(button("btn5"), Qt::LeftButton);
    EXPECT_EQ(count()->text(), QStringLiteral("1"));
    EXPECT_EQ(list().lineCount(), 1);
}

} // namespace
