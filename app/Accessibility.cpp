#include "app/Accessibility.h"

#include "app/PasswordListView.h"
#include "engine/PasswordList.h"
#include "widgets/StatusBar.h"

#include <QAccessibleWidget>
#include <QComboBox>

#include <climits>

namespace qv {

namespace {

// The list as one text, its lines joined by CR LF, offsets counted in code
// units as everywhere else.
class ListViewAccessible final : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit ListViewAccessible(PasswordListView* view) : QAccessibleWidget(view, QAccessible::EditableText) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.readOnly = true;
        s.multiLine = true;
        s.selectableText = true;
        return s;
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value)
            return view()->list().text();
        return QAccessibleWidget::text(t);
    }

    void selection(int index, int* start, int* end) const override {
        *start = *end = 0;
        if (index == 0 && view()->hasSelection()) {
            *start = offsetOf(view()->selectionStart());
            *end = offsetOf(view()->selectionEnd());
        }
    }
    int selectionCount() const override { return view()->hasSelection() ? 1 : 0; }
    void addSelection(int start, int end) override { setSelection(0, start, end); }
    void removeSelection(int) override { view()->setCursorPosition(view()->selectionEnd()); }
    void setSelection(int, int start, int end) override {
        view()->setCursorPosition(positionOf(start));
        view()->setCursorPosition(positionOf(end), true);
    }
    int cursorPosition() const override { return offsetOf(view()->cursor()); }
    void setCursorPosition(int position) override { view()->setCursorPosition(positionOf(position)); }
    QString text(int start, int end) const override { return view()->list().text().mid(start, end - start); }
    int characterCount() const override { return int(qMin<qsizetype>(view()->list().textLength(), INT_MAX)); }
    QRect characterRect(int offset) const override {
        const QPoint at = view()->pointOf(positionOf(offset));
        const QPoint global = view()->viewport()->mapToGlobal(at);
        return {global, QSize(qMax(1, view()->fontMetrics().averageCharWidth()), view()->rowHeight())};
    }
    int offsetAtPoint(const QPoint& point) const override {
        return offsetOf(view()->positionAt(view()->viewport()->mapFromGlobal(point)));
    }
    void scrollToSubstring(int start, int) override { view()->setCursorPosition(positionOf(start)); }
    QString attributes(int offset, int* start, int* end) const override {
        *start = *end = offset;
        return {};
    }

private:
    PasswordListView* view() const { return static_cast<PasswordListView*>(widget()); }

    int offsetOf(PasswordListView::Position position) const {
        const PasswordList& list = view()->list();
        qsizetype offset = 0;
        for (qsizetype line = 0; line < position.line && line < list.lineCount(); ++line)
            offset += list.line(line).size() + 2;
        return int(qMin<qsizetype>(offset + position.column, INT_MAX));
    }
    PasswordListView::Position positionOf(int offset) const {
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
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name || t == QAccessible::Value)
            return static_cast<StatusBar*>(widget())->simpleText();
        if (t == QAccessible::Description)
            return QStringLiteral("Status line");
        return QAccessibleWidget::text(t);
    }
};

// A selection-only drop-down named by its label (Qt's own takes its current
// entry for its name on Linux); its entry is its value.
class LabelledComboAccessible final : public QAccessibleWidget {
public:
    explicit LabelledComboAccessible(QComboBox* box) : QAccessibleWidget(box, QAccessible::ComboBox) {
        addControllingSignal(QStringLiteral("activated(int)"));
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value)
            return static_cast<QComboBox*>(widget())->currentText();
        return QAccessibleWidget::text(t);
    }
    QStringList actionNames() const override { return {showMenuAction()}; }
    void doAction(const QString& action) override {
        if (action == showMenuAction())
            static_cast<QComboBox*>(widget())->showPopup();
    }
};

QAccessibleInterface* factory(const QString& className, QObject* object) {
    if (className == QLatin1String("qv::PasswordListView"))
        return new ListViewAccessible(static_cast<PasswordListView*>(object));
    if (className == QLatin1String("qv::StatusBar"))
        return new StatusBarAccessible(static_cast<StatusBar*>(object));
    if (className == QLatin1String("QComboBox") && !static_cast<QComboBox*>(object)->isEditable())
        return new LabelledComboAccessible(static_cast<QComboBox*>(object));
    return nullptr;
}

} // namespace

void installAccessibility() {
    static const bool installed = (QAccessible::installFactory(factory), true);
    (void)installed;
}

} // namespace qv
