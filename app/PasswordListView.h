#pragma once

#include <QAbstractScrollArea>
#include <QHash>
#include <QString>
#include <QStringView>

#include <array>
#include <compare>
#include <functional>
#include <vector>

namespace qv {

class PasswordList;

// The read-only view of the password list (mmo1). It draws the lines straight
// from the list, so a million lines cost no more than the list itself: only
// lines too wide for the view are remembered, with their number of rows.
// Long lines wrap at a space, or anywhere when a row has none. Control
// characters are drawn as visible symbols; the list's code units never change.
class PasswordListView : public QAbstractScrollArea {
    Q_OBJECT
public:
    // A place between two code units: line, and column within the line. The
    // line after a final line break is lineCount().
    struct Position {
        qsizetype line = 0;
        qsizetype column = 0;
        auto operator<=>(const Position&) const = default;
    };

    explicit PasswordListView(const PasswordList& list, QWidget* parent = nullptr);

    // Brings the view up to date after a command changed the list; the
    // selection is dropped and the cursor kept where it still exists.
    void refresh();

    void selectAll();
    bool hasSelection() const { return anchor_ != cursor_; }
    Position selectionStart() const { return std::min(anchor_, cursor_); }
    Position selectionEnd() const { return std::max(anchor_, cursor_); }
    Position cursor() const { return cursor_; }
    const PasswordList& list() const { return list_; }
    void setCursorPosition(Position position, bool keepAnchor = false);
    // The selected part of the list's text, line breaks as CR LF.
    QString selectedText() const;
    void copy();

    // Where Ctrl+C sends the selected text; the clipboard when unset.
    void setCopyHandler(std::function<void(const QString&)> handler) { copyHandler_ = std::move(handler); }

    qsizetype rowCount() const { return rowCount_; }
    int rowHeight() const { return rowHeight_; }
    int visibleRows() const;
    // The first row of a line and the number of rows it takes.
    qsizetype firstRowOf(qsizetype line) const;
    qsizetype rowsOf(qsizetype line) const;
    Position positionAt(QPoint viewportPoint) const;
    QPoint pointOf(Position position) const;

    // The character drawn for a code unit.
    static char16_t displayUnit(char16_t unit);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    // A line that takes more than one row.
    struct WrappedLine {
        qsizetype line;
        qsizetype rows;
        qsizetype firstRow;
    };
    struct RowPlace {
        qsizetype line;
        qsizetype subRow;
    };

    void updateMetrics();
    void layoutRows();
    void updateScrollBar();
    qsizetype viewLineCount() const;
    QStringView viewLine(qsizetype line) const;
    Position endPosition() const;
    Position clamped(Position position) const;
    int textWidth() const;
    qreal advance(QStringView text, qsizetype i) const;
    // The start column of each row of a line (the first is 0).
    const std::vector<qsizetype>& rowStarts(qsizetype line) const;
    // The columns one row of a line covers, and whether it is the line's last.
    struct RowSpan {
        qsizetype begin;
        qsizetype end;
        bool last;
    };
    RowSpan rowSpan(qsizetype line, qsizetype subRow) const;
    std::vector<qsizetype> wrap(QStringView text) const;
    bool fitsOneRow(QStringView text) const;
    RowPlace rowPlace(qsizetype row) const;
    qsizetype rowOf(Position position) const;
    qreal xOf(QStringView text, qsizetype from, qsizetype to) const;
    qsizetype columnAt(QStringView text, qsizetype from, qsizetype to, qreal x) const;
    QString displayText(QStringView text) const;
    void ensureCursorVisible();
    void moveCursor(Position position, bool keepAnchor);
    Position rowMove(qsizetype rows) const;
    Position stepLeft(Position position) const;
    Position stepRight(Position position) const;
    void drawRow(QPainter& painter, qsizetype row, int y);

    static constexpr int kMargin = 2;

    const PasswordList& list_;
    std::vector<WrappedLine> wrapped_;
    qsizetype rowCount_ = 1;
    int rowHeight_ = 13;
    int ascent_ = 10;
    int layoutWidth_ = 0;
    std::array<qreal, 128> asciiAdvance_{};
    qreal maxAsciiAdvance_ = 0;
    mutable QHash<char32_t, qreal> otherAdvance_;
    mutable qsizetype cachedLine_ = -1;
    mutable std::vector<qsizetype> cachedStarts_;
    Position anchor_;
    Position cursor_;
    qreal preferredX_ = -1;
    std::function<void(const QString&)> copyHandler_;
};

} // namespace qv
