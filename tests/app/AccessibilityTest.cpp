// What a screen reader gets through Qt's accessibility API: names, roles and
// text of the controls, the drop-downs' entries, the list's text and
// selection, the status line and the warnings and their announcements, and
// never a passphrase character, in no interface and no event.

#include "dialogs/SealPassphraseDialog.h"
#include "tests/app/WindowFixture.h"

#include <QAccessible>
#include <QtGui/private/qguiapplication_p.h>
#include <QtGui/qpa/qplatformaccessibility.h>
#include <QtGui/qpa/qplatformintegration.h>
#include <QLabel>

#include <functional>
#include <string_view>
#include <vector>

namespace {

QAccessibleInterface* accessible(QObject* object) { return QAccessible::queryAccessibleInterface(object); }

using AccessibilityTest = WindowFixture;

// Names by labels and captions; a hint as the description only where it adds
// to the name (a glyph button's hint is its name: said twice otherwise).
TEST_F(AccessibilityTest, ControlsAreNamedByTheirLabelsAndCaptions)
{
    const struct {
        const char* control;
        QAccessible::Role role;
        const char* name;
        const char* description; // the hint
    } cases[] = {
        {"Form1", QAccessible::Window, "Quorvane", ""},
        {"lbledt1", QAccessible::EditableText, "Count:", "Enter the number of passwords to generate"},
        {"chk1", QAccessible::CheckBox, "Allow multiple appearances of the same character",
         "Allow using the same character more than once"},
        {"btn5", QAccessible::Button, "Generate Passwords", ""},
        {"btn1", QAccessible::Button, "Exit", ""},
        {"btn9", QAccessible::Button, "Open saved passwords", ""},
        {"mmo1", QAccessible::EditableText, "Passwords", ""},
        {"stsbr1", QAccessible::StatusBar, "", "Status line"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.control);
        QObject* object = std::string_view(c.control) == "Form1" ? window.get() : control(c.control);
        QAccessibleInterface* face = accessible(object);
        ASSERT_NE(face, nullptr);
        EXPECT_EQ(face->role(), c.role);
        EXPECT_EQ(face->text(QAccessible::Name), QString::fromLatin1(c.name));
        EXPECT_EQ(face->text(QAccessible::Description), QString::fromLatin1(c.description));
    }
    for (const char* label : {"lbl1", "lbl2", "lbledt1Label"})
        EXPECT_NE(control<QLabel>(label)->buddy(), nullptr) << label;
    // The glyph buttons still press from the accessibility API.
    QAccessibleInterface* clear = accessible(button("btn8"));
    ASSERT_NE(clear->actionInterface(), nullptr);
    EXPECT_TRUE(clear->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
}

// The drop-downs say what is selected: Qt's own accessible, its text the
// current entry, its label linked as what labels it, and the entries
// readable as the children of its list, the current one selected.
TEST_F(AccessibilityTest, DropDownsExposeTheCurrentEntryAndTheirEntries)
{
    const struct {
        const char* control;
        const char* label;
        int index;
        const char* entry;
        int entries;
        const char* hint;
    } cases[] = {
        {"cbb1", "Password type:", 13, "Custom", 14, "Select the suitable password type"},
        {"cbb2", "Password length:", 3, "7", 7, "Select the password length"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.control);
        auto* box = control<QComboBox>(c.control);
        box->setCurrentIndex(c.index);
        QAccessibleInterface* face = accessible(box);
        ASSERT_NE(face, nullptr);
        EXPECT_EQ(face->role(), QAccessible::ComboBox);
        EXPECT_EQ(face->text(QAccessible::Value), QString::fromLatin1(c.entry));
        // On Linux the entry is the name too: the bridge announces a change
        // of entry as a change of name.
        EXPECT_EQ(face->text(QAccessible::Name), QString::fromLatin1(c.entry));
        EXPECT_EQ(face->text(QAccessible::Description), QString::fromLatin1(c.hint));
        QStringList labels;
        for (const auto& [other, relation] : face->relations(QAccessible::Label))
            labels << other->text(QAccessible::Name);
        EXPECT_EQ(labels, QStringList{QString::fromLatin1(c.label)});

        ASSERT_GE(face->childCount(), 1);
        QAccessibleInterface* list = face->child(0);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->role(), QAccessible::List);
        QStringList entries;
        for (int i = 0; i < list->childCount(); ++i)
            entries << list->child(i)->text(QAccessible::Name);
        EXPECT_EQ(entries.size(), c.entries);
        EXPECT_EQ(entries.value(c.index), QString::fromLatin1(c.entry));
        ASSERT_NE(list->tableInterface(), nullptr);
        const QList<QAccessibleInterface*> selected = list->tableInterface()->selectedCells();
        ASSERT_EQ(selected.size(), 1);
        EXPECT_EQ(selected[0]->text(QAccessible::Name), QString::fromLatin1(c.entry));
    }
}

TEST_F(AccessibilityTest, TheListIsReadOnlyMultiLineTextWithLinesAndSelection)
{
    generate(0, 0, QStringLiteral("3"));
    QAccessibleInterface* face = accessible(view());
    ASSERT_NE(face, nullptr);
    EXPECT_TRUE(face->state().readOnly);
    EXPECT_TRUE(face->state().multiLine);
    QAccessibleTextInterface* text = face->textInterface();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->characterCount(), list().text().size());
    EXPECT_EQ(text->text(0, text->characterCount()), list().text());
    int start = 0, end = 0;
    EXPECT_EQ(text->textAtOffset(8, QAccessible::LineBoundary, &start, &end).trimmed(), lines().at(1));

    view()->setCursorPosition({1, 1});
    view()->setCursorPosition({2, 3}, true);
    ASSERT_EQ(text->selectionCount(), 1);
    text->selection(0, &start, &end);
    EXPECT_EQ(text->text(start, end), view()->selectedText());
    EXPECT_EQ(text->cursorPosition(), end);

    text->setSelection(0, 0, 4);
    EXPECT_EQ(view()->selectedText(), lines().at(0));
}

// The status line's text is its name, so the NameChanged event it sends on
// each change (not deliverable on the offscreen platform, which has no
// accessibility bridge) makes a screen reader speak it.
TEST_F(AccessibilityTest, TheStatusLineIsNamedByItsText)
{
    generate(0, 0, QStringLiteral("2"));
    EXPECT_EQ(accessible(status())->text(QAccessible::Name), QStringLiteral("2 Passwords created"));
    status()->setSimpleText(QString());
    EXPECT_EQ(accessible(status())->text(QAccessible::Name), QString());
    EXPECT_EQ(accessible(status())->role(), QAccessible::StatusBar);
}

// Walks every accessible object under an interface.
void walk(QAccessibleInterface* face, const std::function<void(QAccessibleInterface*)>& visit, int depth = 0)
{
    if (!face || depth > 12)
        return;
    visit(face);
    for (int i = 0; i < face->childCount(); ++i)
        walk(face->child(i), visit, depth + 1);
}

// The passphrase dialog's entry is named; the accepted passphrase is in no
// accessible object anywhere, edt2 included, with the dialog closed or open.
TEST_F(AccessibilityTest, NoInterfaceYieldsTheAcceptedPassphrase)
{
    qv::PassphraseDialog& dialog = window->passphraseDialog();
    auto* edt1 = dialog.findChild<QLineEdit*>(QStringLiteral("edt1"));
    EXPECT_EQ(accessible(edt1)->text(QAccessible::Name), QStringLiteral("Enter passphrase:"));

    const QString secret = QStringLiteral("Corr3ct-h0rse");
    dialog.show();
    QTest::keyClicks(edt1, secret);
    QTest::keyClick(edt1, Qt::Key_Return);
    ASSERT_EQ(dialog.passphrase(), secret);

    for (bool open : {false, true}) {
        SCOPED_TRACE(open ? "open" : "closed");
        dialog.setVisible(open);
        QStringList seen;
        for (QWidget* top : QApplication::topLevelWidgets())
            walk(accessible(top), [&](QAccessibleInterface* face) {
                for (QAccessible::Text t : {QAccessible::Name, QAccessible::Value, QAccessible::Description,
                                            QAccessible::Help, QAccessible::Accelerator})
                    seen << face->text(t);
                if (QAccessibleTextInterface* text = face->textInterface())
                    seen << text->text(0, text->characterCount());
                if (QAccessibleValueInterface* value = face->valueInterface())
                    seen << value->currentValue().toString();
            });
        EXPECT_GT(seen.size(), 20);
        for (const QString& text : seen)
            EXPECT_FALSE(text.contains(secret)) << text.toStdString();
    }
    dialog.hide();
}

// Every accessibility event as the desktop's bridge would get it: the text it
// carries and what its object's interface says at that moment.
struct EventRecorder {
    static inline QStringList seen;
    static inline std::vector<QAccessible::Event> types;
    static inline std::vector<std::pair<QAccessible::Event, QObject*>> objects;
    static void record(QAccessibleEvent* event)
    {
        types.push_back(event->type());
        objects.emplace_back(event->type(), event->object());
        switch (event->type()) {
        case QAccessible::TextInserted: seen << static_cast<QAccessibleTextInsertEvent*>(event)->textInserted(); break;
        case QAccessible::TextRemoved: seen << static_cast<QAccessibleTextRemoveEvent*>(event)->textRemoved(); break;
        case QAccessible::TextUpdated:
            seen << static_cast<QAccessibleTextUpdateEvent*>(event)->textRemoved()
                 << static_cast<QAccessibleTextUpdateEvent*>(event)->textInserted();
            break;
        case QAccessible::ValueChanged:
            seen << static_cast<QAccessibleValueChangeEvent*>(event)->value().toString();
            break;
        default: break;
        }
        if (QAccessibleInterface* face = event->accessibleInterface()) {
            for (QAccessible::Text t : {QAccessible::Name, QAccessible::Value, QAccessible::Description})
                seen << face->text(t);
            if (QAccessibleTextInterface* text = face->textInterface())
                seen << text->text(0, text->characterCount());
        }
    }
    EventRecorder()
    {
        seen.clear();
        types.clear();
        objects.clear();
        QAccessible::installUpdateHandler(&EventRecorder::record);
        // As when a screen reader runs: the widgets send their events.
        QGuiApplicationPrivate::platformIntegration()->accessibility()->setActive(true);
    }
    ~EventRecorder()
    {
        QGuiApplicationPrivate::platformIntegration()->accessibility()->setActive(false);
        QAccessible::installUpdateHandler(nullptr);
    }
    // Whether any event or interface showed one of the characters of secret.
    static QString leaked(const QString& secret)
    {
        for (const QString& text : seen)
            for (QChar c : secret)
                if (text.contains(c))
                    return text;
        return {};
    }
};

// Characters found in no caption or hint of the program.
const QString kSecret = QStringLiteral("\u00A7\u00B5\u00B6\u03A9\u20AC\u00E6\u00F0");

// Typing, editing, accepting and the emptying that follows send no
// passphrase character to the accessibility bus, from any passphrase entry.
TEST(PassphraseEventsTest, NoEventCarriesAPassphraseCharacter)
{
    qv::PassphraseDialog form2;
    qv::SealPassphraseDialog sealNew(qv::SealPassphraseDialog::Mode::NewPassphrase);
    qv::SealPassphraseDialog sealOpen(qv::SealPassphraseDialog::Mode::Existing);
    const struct {
        const char* name;
        QDialog* dialog;
        std::vector<const char*> entries;
    } cases[] = {
        {"passphrase dialog", &form2, {"edt1"}},
        {"sealed list, new", &sealNew, {"edt1", "edt2"}},
        {"sealed list, existing", &sealOpen, {"edt1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const EventRecorder recorder;
        c.dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(c.dialog));
        for (const char* name : c.entries) {
            auto* entry = c.dialog->findChild<QLineEdit*>(QString::fromLatin1(name));
            ASSERT_NE(entry, nullptr);
            entry->setFocus();
            for (QChar ch : kSecret + QStringLiteral("x"))
                QTest::sendKeyEvent(QTest::Click, entry, Qt::Key_unknown, QString(ch), Qt::NoModifier);
            QTest::keyClick(entry, Qt::Key_Backspace);
            QTest::keyClick(entry, Qt::Key_Left);
            QTest::keyClick(entry, Qt::Key_Home, Qt::ShiftModifier);
        }
        QTest::keyClick(c.dialog->findChild<QLineEdit*>(QStringLiteral("edt1")), Qt::Key_Return);
        EXPECT_FALSE(c.dialog->isVisible());
        EXPECT_EQ(c.dialog->result(), QDialog::Accepted);
        EXPECT_GT(EventRecorder::types.size(), size_t(10)) << "the events must reach the handler";
        EXPECT_TRUE(EventRecorder::leaked(kSecret).isEmpty()) << EventRecorder::leaked(kSecret).toStdString();
    }
    EXPECT_EQ(form2.passphrase(), kSecret);
}

// The sealed dialog's warning is its text, announced as it appears.
TEST(PassphraseEventsTest, TheEntriesDifferWarningIsExposedAndAnnounced)
{
    qv::SealPassphraseDialog dialog(qv::SealPassphraseDialog::Mode::NewPassphrase);
    const EventRecorder recorder;
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    auto* warning = dialog.findChild<QLabel*>(QStringLiteral("lbl3"));
    ASSERT_NE(warning, nullptr);
    QTest::keyClicks(dialog.findChild<QLineEdit*>(QStringLiteral("edt1")), QStringLiteral("one"));
    EventRecorder::objects.clear();
    QTest::keyClicks(dialog.findChild<QLineEdit*>(QStringLiteral("edt2")), QStringLiteral("two"));
    QAccessibleInterface* face = accessible(warning);
    EXPECT_EQ(face->text(QAccessible::Name), QStringLiteral("Entries differ"));
    int alerts = 0;
    for (const auto& [type, object] : EventRecorder::objects)
        alerts += type == QAccessible::Alert && object == warning;
    EXPECT_EQ(alerts, 1) << "announced once, as it appears";
    dialog.hide();

    // A notice set before the dialog shows (why it asks again) is announced
    // as the dialog appears.
    qv::SealPassphraseDialog again(qv::SealPassphraseDialog::Mode::Existing);
    again.setNotice(QStringLiteral("Wrong passphrase"));
    auto* notice = again.findChild<QLabel*>(QStringLiteral("lbl3"));
    EXPECT_EQ(accessible(notice)->text(QAccessible::Name), QStringLiteral("Wrong passphrase"));
    EventRecorder::objects.clear();
    again.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&again));
    alerts = 0;
    for (const auto& [type, object] : EventRecorder::objects)
        alerts += type == QAccessible::Alert && object == notice;
    EXPECT_EQ(alerts, 1);
    again.hide();
}

} // namespace
