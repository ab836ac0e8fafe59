/*
 * Supplies the accessible objects that Qt hands to screen readers for four of the program's widget
 * classes. Qt asks the installed factory by class name, and the factory wraps the widget in a
 * matching adapter or returns null. The adapters keep no copy of the content: they read the widget
 * at each request, so answers follow its current state. The list adapter also translates between
 * flat text offsets and line and column positions, and its selection, cursor and hit-testing
 * methods rely on that.
 */
#include "app/Accessibility.h"

#include "app/PasswordListView.h"
#include "engine/storage/PasswordList.h"
#include "widgets/StatusBar.h"

#include <QAccessibleWidget>
#include <QAbstractButton>
#include <QPushButton>

#include <climits>

namespace qv {

namespace {

// The list as one text, its lines joined by CR LF, offsets counted in code
// units as everywhere else.
class ListViewAccessible final : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    // The editable text role goes together with the readOnly state set in state(), which tells a
    // reader that the text cannot be changed.
    explicit ListViewAccessible(PasswordListView* view) : QAccessibleWidget(view, QAccessible::EditableText) {}

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // The result is a void pointer, so the cast to the text base must happen here: with two
        // base classes that base lies at another address than the object itself.
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.readOnly = true;
        s.multiLine = true;
        s.selectableText = true;
        return s;
    }
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return view()->list().text();
        return QAccessibleWidget::text(t);
    }

    void selection(int index, int* start, int* end) const override
    {
        *start = *end = 0;
        // There is at most one selection, so any index but 0 reports the empty range 0 to 0.
        if (index == 0 && view()->hasSelection()) {
            *start = offsetOf(view()->selectionStart());
            *end = offsetOf(view()->selectionEnd());
        }
    }
    int selectionCount() const override { return view()->hasSelection() ? 1 : 0; }
    void addSelection(int start, int end) override { setSelection(0, start, end); }
    // Placing the cursor at the selection's end, without extending, is what clears the selection.
    void removeSelection(int) override { view()->setCursorPosition(view()->selectionEnd()); }
    void setSelection(int, int start, int end) override
    {
        // The first call sets the cursor at start, the second extends the selection from there to
        // end; swapping them would reverse its direction.
        view()->setCursorPosition(positionOf(start));
        view()->setCursorPosition(positionOf(end), true);
    }
    int cursorPosition() const override { return offsetOf(view()->cursor()); }
    void setCursorPosition(int position) override { view()->setCursorPosition(positionOf(position)); }
    QString text(int start, int end) const override { return view()->list().text().mid(start, end - start); }
    // Qt's text interface counts in int while the list uses qsizetype, so larger values are capped
    // here and in offsetOf().
    int characterCount() const override { return int(qMin<qsizetype>(view()->list().textLength(), INT_MAX)); }
    QRect characterRect(int offset) const override
    {
        // The view works in viewport coordinates and accessibility in screen coordinates, hence
        // the mapping here and its inverse in offsetAtPoint(). The width is an average, at least
        // 1, so the rectangle is never empty.
        const QPoint at = view()->pointOf(positionOf(offset));
        const QPoint global = view()->viewport()->mapToGlobal(at);
        return {global, QSize(qMax(1, view()->fontMetrics().averageCharWidth()), view()->rowHeight())};
    }
    int offsetAtPoint(const QPoint& point) const override
    {
        return offsetOf(view()->positionAt(view()->viewport()->mapFromGlobal(point)));
    }
    void scrollToSubstring(int start, int) override { view()->setCursorPosition(positionOf(start)); }
    QString attributes(int offset, int* start, int* end) const override
    {
        *start = *end = offset;
        return {};
    }

private:
    PasswordListView* view() const { return static_cast<PasswordListView*>(widget()); }

    int offsetOf(PasswordListView::Position position) const
    {
        const PasswordList& list = view()->list();
        qsizetype offset = 0;
        for (qsizetype line = 0; line < position.line && line < list.lineCount(); ++line)
            offset += list.line(line).size() + 2;
        return int(qMin<qsizetype>(offset + position.column, INT_MAX));
    }
    PasswordListView::Position positionOf(int offset) const
    {
        const PasswordList& list = view()->list();
        qsizetype left = qMax(0, offset);
        for (qsizetype line = 0; line < list.lineCount(); ++line) {
            const qsizetype size = list.line(line).size();
            if (left <= size)
                return {line, left};
            left -= qMin<qsizetype>(left, size + 2);
        }
        return {list.lineCount(), 0};
    }
};

// The status line: its current text is its name, so a change is announced.
class StatusBarAccessible final : public QAccessibleWidget {
public:
    explicit StatusBarAccessible(StatusBar* bar) : QAccessibleWidget(bar, QAccessible::StatusBar) {}
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name || t == QAccessible::Value)
            return static_cast<StatusBar*>(widget())->simpleText();
        if (t == QAccessible::Description)
            return QStringLiteral("Status line");
        return QAccessibleWidget::text(t);
    }
};

// The window itself: a frame named by its title. (Qt gives a plain widget
// the client role, which the Linux bridge calls a filler.)
class WindowAccessible final : public QAccessibleWidget {
public:
    explicit WindowAccessible(QWidget* window) : QAccessibleWidget(window, QAccessible::Window) {}
};

// A glyph button has no caption: its hint names it, and Qt would repeat the
// hint as its description, so it would be spoken twice.
class GlyphButtonAccessible final : public QAccessibleWidget {
public:
    explicit GlyphButtonAccessible(QAbstractButton* button) : QAccessibleWidget(button, QAccessible::Button)
    {
        // Lets Qt report the objects connected to the click as controlled by this button.
        addControllingSignal(QStringLiteral("clicked(bool)"));
    }
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Description) {
            // Suppressed only when equal to the name, so a description that says something else is
            // still spoken.
            const QString description = QAccessibleWidget::text(t);
            return description == text(QAccessible::Name) ? QString() : description;
        }
        // Without an accessible name set on the widget, the button's own text is the name.
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return button()->text();
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        // Other kinds of QAbstractButton have no default flag, so theirs keeps the value from the
        // base class.
        if (const auto* push = qobject_cast<const QPushButton*>(button()))
            s.defaultButton = push->isDefault();
        s.pressed = button()->isDown();
        return s;
    }
    QStringList actionNames() const override
    {
        QStringList names;
        // A disabled button does not offer the press, matching doAction(), which then ignores
        // every request.
        if (widget()->isEnabled())
            names << pressAction();
        return names + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& action) override
    {
        if (!widget()->isEnabled())
            return;
        if (action == pressAction())
            button()->click();
        else
            QAccessibleWidget::doAction(action);
    }
    QStringList keyBindingsForAction(const QString& action) const override
    {
        return action == pressAction() ? QStringList{QStringLiteral("Space")} : QStringList{};
    }

private:
    QAbstractButton* button() const { return static_cast<QAbstractButton*>(widget()); }
};

// The strings must equal the meta-object class names, namespace included; renaming a class without
// changing them loses its adapter. Null lets Qt go on to its other ways of finding an interface.
QAccessibleInterface* factory(const QString& className, QObject* object)
{
    if (className == QLatin1String("qv::PasswordListView"))
        return new ListViewAccessible(static_cast<PasswordListView*>(object));
    if (className == QLatin1String("qv::StatusBar"))
        return new StatusBarAccessible(static_cast<StatusBar*>(object));
    if (className == QLatin1String("qv::MainWindow"))
        return new WindowAccessible(static_cast<QWidget*>(object));
    if (className == QLatin1String("qv::GlyphButton"))
        return new GlyphButtonAccessible(static_cast<QAbstractButton*>(object));
    return nullptr;
}

} // namespace

void installAccessibility()
{
    // The comma expression gives the void call a value, so the static's one-time initialisation
    // installs the factory on the first call alone.
    static const bool installed = (QAccessible::installFactory(factory), true);
    (void)installed;
}

} // namespace qv
