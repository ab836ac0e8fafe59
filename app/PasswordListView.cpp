/*
 * Shows a PasswordList as read-only, word-wrapped text with a cursor, a selection and copying.
 * Positions are a line and a UTF-16 column, while scrolling and painting count screen rows;
 * layoutRows() records only the lines that wrap, and the lookups between the two derive everything
 * else from those records. Key and mouse handlers compute a target position and mostly pass it to
 * moveCursor(), which scrolls and repaints. Glyph advances come first, then rows, then the scroll
 * bar range, because each step uses the one before it. Rows are cached, so a change to the list
 * has to be followed by refresh().
 */
#include "app/PasswordListView.h"

#include "crypto/secret.h"
#include "crypto/wipe.h"
#include "engine/storage/PasswordList.h"
#include "widgets/AppLook.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScopeGuard>
#include <QScrollBar>

#include <algorithm>

namespace qv {

namespace {

// Needs i within the text. A high surrogate without its low half does not count, so callers can
// treat it as a stray unit.
bool startsPair(QStringView text, qsizetype i)
{
    return text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate();
}
bool endsPair(QStringView text, qsizetype i)
{
    return i > 0 && text[i].isLowSurrogate() && text[i - 1].isHighSurrogate();
}

// Keeps right-to-left runs in logical order, so columns and pixels agree.
constexpr char16_t kLeftToRightOverride = 0x202D;

} // namespace

// The calls at the end leave advances and rows ready even if setFont() changed nothing and so
// raised no FontChange. Metrics come first because layoutRows() measures with them.
PasswordListView::PasswordListView(const PasswordList& list, QWidget* parent) : QAbstractScrollArea(parent), list_(list)
{
    setFont(listFont());
    // With the bar always shown, the text width does not depend on the number of rows, so wrapping
    // cannot alter the width it was computed for.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    updateMetrics();
    layoutRows();
}

// Maps one unit to exactly one unit, so replacing characters for display keeps the columns of the
// text. Surrogates pass through unchanged and are handled by the callers.
char16_t PasswordListView::displayUnit(char16_t unit)
{
    // Control characters appear as their Unicode control pictures, for example tab 0x09 as 0x2409.
    if (unit < 0x20)
        return char16_t(0x2400 + unit);
    if (unit == 0x7F)
        return 0x2421;
    // C1 controls, line and paragraph separators and the bidirectional controls would affect
    // layout instead of showing, so each becomes the replacement character.
    if ((unit >= 0x80 && unit < 0xA0) || unit == 0x2028 || unit == 0x2029 || (unit >= 0x202A && unit <= 0x202E) ||
        (unit >= 0x2066 && unit <= 0x2069))
        return 0xFFFD;
    return unit;
}

// ---- metrics and rows --------------------------------------------------

void PasswordListView::updateMetrics()
{
    // Kerning would make a drawn run narrower or wider than the sum of its single advances, on
    // which xOf() and columnAt() rely. Setting the font raises FontChange and re-enters this
    // method through changeEvent(); the comparison ends that, since kerning is off by then.
    QFont unkerned = font();
    unkerned.setKerning(false);
    if (unkerned != font())
        setFont(unkerned);
    const QFontMetricsF metrics(font());
    // Rows as tall as the ink of printable ASCII, not the font's line box,
    // which leaves room for stacked accents and would cost a third of the rows.
    QString printable;
    for (char16_t u = 0x21; u < 0x7F; ++u)
        printable += QChar(u);
    // The ink's top is negative above the baseline. With ink from -10.3 to 2.6, the ascent is 11 +
    // 1 = 12 and the row 12 + 3 + 1 = 16 pixels, unless the font's own metrics are smaller. The
    // floor of 1 keeps divisions by rowHeight_ valid.
    const QRectF ink = metrics.tightBoundingRect(printable);
    ascent_ = qMin(qCeil(metrics.ascent()), qCeil(-ink.top()) + 1);
    rowHeight_ = qMax(1, qMin(qCeil(metrics.height()), ascent_ + qCeil(ink.bottom()) + 1));
    maxAsciiAdvance_ = 0;
    for (char16_t u = 0; u < 128; ++u) {
        // Measures the character that is drawn, so a control character gets the width of its
        // picture.
        asciiAdvance_[u] = metrics.horizontalAdvance(QChar(displayUnit(u)));
        maxAsciiAdvance_ = qMax(maxAsciiAdvance_, asciiAdvance_[u]);
    }
    // These widths are filled in on demand and belong to the previous font.
    otherAdvance_.clear();
}

int PasswordListView::textWidth() const { return qMax(1, viewport()->width() - 2 * kMargin); }

// A surrogate pair has its full width on the high half and 0 on the low half, so advances can be
// summed unit by unit. Non-ASCII widths are measured once per font and then kept.
qreal PasswordListView::advance(QStringView text, qsizetype i) const
{
    const char16_t u = text[i].unicode();
    if (u < 128)
        return asciiAdvance_[u];
    if (endsPair(text, i))
        return 0;
    // A pair is keyed by its code point, at least 0x10000, so it cannot collide with the key of a
    // single unit, stray surrogates included.
    const char32_t key = startsPair(text, i) ? QChar::surrogateToUcs4(text[i], text[i + 1]) : char32_t(u);
    auto found = otherAdvance_.constFind(key);
    if (found != otherAdvance_.constEnd())
        return *found;
    QString glyph;
    // A stray surrogate is measured as the replacement character, which is what displayText()
    // draws for it.
    if (startsPair(text, i))
        glyph = text.mid(i, 2).toString();
    else
        glyph = QChar(QChar::isSurrogate(u) ? char16_t(0xFFFD) : displayUnit(u));
    const qreal width = QFontMetricsF(font()).horizontalAdvance(glyph);
    otherAdvance_.insert(key, width);
    return width;
}

bool PasswordListView::fitsOneRow(QStringView text) const
{
    const qreal limit = textWidth();
    // Generated and encrypted lines are short ASCII: even at the widest ASCII
    // advance they fit, which one pass over the units tells.
    if (qreal(text.size()) * maxAsciiAdvance_ <= limit) {
        // OR-ing the units leaves a value below 128 only if every unit is ASCII. Other characters
        // may be wider than maxAsciiAdvance_, so such text goes to the exact loop below.
        char16_t units = 0;
        for (QChar c : text)
            units |= c.unicode();
        if (units < 128)
            return true;
    }
    qreal x = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        x += advance(text, i);
        if (x > limit)
            return false;
    }
    return true;
}

// Returns the column at which each row starts; the first is 0, even for empty text. With 10-pixel
// characters and a limit of 50, "aaa bbb" overflows at column 5 and breaks after the space, giving
// {0, 4}.
std::vector<qsizetype> PasswordListView::wrap(QStringView text) const
{
    std::vector<qsizetype> starts{0};
    const qreal limit = textWidth();
    qsizetype rowStart = 0;
    qsizetype afterSpace = -1;
    qreal x = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const qreal w = advance(text, i);
        // Requiring i > rowStart gives a row at least one unit, so a glyph wider than the view
        // cannot produce an empty row. The pair test keeps both surrogate halves in the same row.
        if (x + w > limit && i > rowStart && !endsPair(text, i)) {
            // Breaks after the last space in this row, or right before unit i when the row has
            // none.
            rowStart = afterSpace > rowStart ? afterSpace : i;
            starts.push_back(rowStart);
            afterSpace = -1;
            // The units from the new row start up to i have already been passed, so their width is
            // carried over before unit i is added.
            x = xOf(text, rowStart, i);
        }
        x += w;
        if (text[i] == u' ')
            afterSpace = i + 1;
    }
    return starts;
}

qreal PasswordListView::xOf(QStringView text, qsizetype from, qsizetype to) const
{
    qreal x = 0;
    for (qsizetype i = from; i < to; ++i)
        x += advance(text, i);
    return x;
}

// Finds the character boundary nearest to x, measured from the row's left edge. With 10-pixel
// characters, x = 14 gives the second character's left side and x = 16 its right side. An x left
// of the row gives from, one past it gives to, and the inside of a surrogate pair is skipped.
qsizetype PasswordListView::columnAt(QStringView text, qsizetype from, qsizetype to, qreal x) const
{
    qreal left = 0;
    for (qsizetype i = from; i < to; ++i) {
        if (endsPair(text, i))
            continue;
        const qreal w = advance(text, i);
        if (x < left + w / 2)
            return i;
        left += w;
    }
    return to;
}

// An empty list or a final line break adds one empty line, so the cursor has a place to stand
// there.
qsizetype PasswordListView::viewLineCount() const
{
    const qsizetype lines = list_.lineCount();
    return list_.isEmpty() || list_.endsWithLineBreak() ? lines + 1 : lines;
}

QStringView PasswordListView::viewLine(qsizetype line) const
{
    // The added last line is not in list_, so it is answered here with an empty view.
    return line < list_.lineCount() ? list_.line(line) : QStringView();
}

void PasswordListView::layoutRows()
{
    wrapped_.clear();
    // The cached row starts depend on the text and the width, and either may have changed.
    cachedLine_ = -1;
    layoutWidth_ = textWidth();
    const qsizetype lines = list_.lineCount();
    qsizetype extra = 0;
    for (qsizetype i = 0; i < lines; ++i) {
        const QStringView text = list_.line(i);
        if (fitsOneRow(text))
            continue;
        const auto rows = qsizetype(wrap(text).size());
        wrapped_.push_back({i, rows, i + extra});
        extra += rows - 1;
    }
    rowCount_ = viewLineCount() + extra;
}

qsizetype PasswordListView::firstRowOf(qsizetype line) const
{
    auto after = std::upper_bound(wrapped_.begin(), wrapped_.end(), line,
                                  [](qsizetype l, const WrappedLine& w) { return l < w.line; });
    if (after == wrapped_.begin())
        return line;
    const WrappedLine& last = *(after - 1);
    if (last.line == line)
        return last.firstRow;
    return last.firstRow + last.rows + (line - last.line - 1);
}

qsizetype PasswordListView::rowsOf(qsizetype line) const
{
    auto found = std::lower_bound(wrapped_.begin(), wrapped_.end(), line,
                                  [](const WrappedLine& w, qsizetype l) { return w.line < l; });
    return found != wrapped_.end() && found->line == line ? found->rows : 1;
}

PasswordListView::RowPlace PasswordListView::rowPlace(qsizetype row) const
{
    auto after = std::upper_bound(wrapped_.begin(), wrapped_.end(), row,
                                  [](qsizetype r, const WrappedLine& w) { return r < w.firstRow; });
    if (after == wrapped_.begin())
        return {row, 0};
    const WrappedLine& last = *(after - 1);
    if (row < last.firstRow + last.rows)
        return {last.line, row - last.firstRow};
    return {last.line + 1 + (row - last.firstRow - last.rows), 0};
}

// Remembers the starts of one line, since painting and cursor moves ask for the same line
// repeatedly. The returned reference holds its contents only until another line is asked for or
// the rows are laid out again.
const std::vector<qsizetype>& PasswordListView::rowStarts(qsizetype line) const
{
    if (line != cachedLine_) {
        cachedLine_ = line;
        if (rowsOf(line) > 1)
            cachedStarts_ = wrap(viewLine(line));
        else
            cachedStarts_.assign(1, 0);
    }
    return cachedStarts_;
}

// Needs subRow below the line's row count. A row ends where the next one starts, so the spans
// cover the line without gaps.
PasswordListView::RowSpan PasswordListView::rowSpan(qsizetype line, qsizetype subRow) const
{
    const auto& starts = rowStarts(line);
    const auto sub = size_t(subRow);
    const bool last = sub + 1 >= starts.size();
    return {starts[sub], last ? viewLine(line).size() : starts[sub + 1], last};
}

// A column on a wrap boundary belongs to the lower row: with starts {0, 4}, column 3 is in sub-row
// 0 and column 4 in sub-row 1.
qsizetype PasswordListView::rowOf(Position position) const
{
    const auto& starts = rowStarts(position.line);
    const auto sub = std::upper_bound(starts.begin(), starts.end(), position.column) - starts.begin() - 1;
    return firstRowOf(position.line) + qMax<qsizetype>(0, sub);
}

// Counts whole rows only; a row cut off at the bottom edge is left out, though paintEvent() draws
// it.
int PasswordListView::visibleRows() const { return qMax(1, viewport()->height() / rowHeight_); }

void PasswordListView::updateScrollBar()
{
    QScrollBar* bar = verticalScrollBar();
    // The bar counts rows, and its maximum puts the last row at the bottom: 8 rows with 3 visible
    // give 5. The cap is there because QScrollBar takes int.
    const qsizetype maximum = qMax<qsizetype>(0, rowCount_ - visibleRows());
    bar->setRange(0, int(qMin<qsizetype>(maximum, std::numeric_limits<int>::max())));
    bar->setPageStep(visibleRows());
    bar->setSingleStep(1);
}

// ---- positions and selection -------------------------------------------

PasswordListView::Position PasswordListView::endPosition() const
{
    const qsizetype last = viewLineCount() - 1;
    return {last, viewLine(last).size()};
}

// A position past the end becomes the end; otherwise only the column is limited. The line must not
// be negative.
PasswordListView::Position PasswordListView::clamped(Position position) const
{
    const Position end = endPosition();
    if (position > end)
        return end;
    position.column = std::clamp<qsizetype>(position.column, 0, viewLine(position.line).size());
    return position;
}

void PasswordListView::refresh()
{
    layoutRows();
    // The selection collapses, as its old ends may now enclose different text; the cursor stays
    // where it was if that place still exists.
    anchor_ = cursor_ = clamped(cursor_);
    preferredX_ = -1;
    updateScrollBar();
    viewport()->update();
}

// Sets both ends directly instead of through moveCursor(), so the view does not jump to the end of
// the list.
void PasswordListView::selectAll()
{
    anchor_ = {0, 0};
    cursor_ = endPosition();
    viewport()->update();
}

// For positions from outside, which may lie past the text; moveCursor() takes its argument as
// already valid.
void PasswordListView::setCursorPosition(Position position, bool keepAnchor)
{
    moveCursor(clamped(position), keepAnchor);
}

void PasswordListView::moveCursor(Position position, bool keepAnchor)
{
    cursor_ = position;
    // Leaving the anchor in place is what extends the selection; moving it along leaves the
    // selection empty.
    if (!keepAnchor)
        anchor_ = position;
    ensureCursorVisible();
    viewport()->update();
}

QString PasswordListView::selectedText() const
{
    const Position from = selectionStart();
    const Position to = selectionEnd();
    QString text;
    for (qsizetype line = from.line; line <= to.line; ++line) {
        const QStringView content = viewLine(line);
        const qsizetype begin = line == from.line ? from.column : 0;
        const qsizetype end = line == to.line ? to.column : content.size();
        text += content.mid(begin, end - begin);
        if (line < to.line)
            text += u"\r\n";
    }
    return text;
}

void PasswordListView::copy()
{
    if (!hasSelection())
        return;
    QString text = selectedText();
    const WipeOnExit wipeText(text);
    // A handler, when set, receives the text instead of the clipboard.
    if (copyHandler_)
        copyHandler_(text);
    else
        QApplication::clipboard()->setText(text);
}

// Crosses a surrogate pair in one step, goes from the start of a line to the end of the previous
// one, and stays put at the very beginning.
PasswordListView::Position PasswordListView::stepLeft(Position position) const
{
    if (position.column > 0) {
        const QStringView text = viewLine(position.line);
        --position.column;
        if (endsPair(text, position.column))
            --position.column;
        return position;
    }
    if (position.line == 0)
        return position;
    return {position.line - 1, viewLine(position.line - 1).size()};
}

PasswordListView::Position PasswordListView::stepRight(Position position) const
{
    const QStringView text = viewLine(position.line);
    // The high half of a pair advances two units, so the cursor does not stop between the halves.
    if (position.column < text.size())
        return {position.line, position.column + (startsPair(text, position.column) ? 2 : 1)};
    if (position.line + 1 >= viewLineCount())
        return position;
    return {position.line + 1, 0};
}

// Needs preferredX_ to be set, as keyPressEvent() does before any vertical move. Moves past either
// end stop at the first or last row.
PasswordListView::Position PasswordListView::rowMove(qsizetype rows) const
{
    const qsizetype target = std::clamp<qsizetype>(rowOf(cursor_) + rows, 0, rowCount_ - 1);
    const RowPlace place = rowPlace(target);
    const RowSpan span = rowSpan(place.line, place.subRow);
    return {place.line, columnAt(viewLine(place.line), span.begin, span.end, preferredX_)};
}

// Takes viewport coordinates. Points above or below the text fall on the nearest row, and points
// beside a row on its nearest end.
PasswordListView::Position PasswordListView::positionAt(QPoint point) const
{
    const qsizetype row =
        std::clamp<qsizetype>(verticalScrollBar()->value() + qMax(0, point.y()) / rowHeight_, 0, rowCount_ - 1);
    const RowPlace place = rowPlace(row);
    if (place.line >= viewLineCount())
        return endPosition();
    const RowSpan span = rowSpan(place.line, place.subRow);
    return {place.line, columnAt(viewLine(place.line), span.begin, span.end, point.x() - kMargin)};
}

// Returns the top left of the cursor in the viewport; y is negative for a position scrolled off
// above.
QPoint PasswordListView::pointOf(Position position) const
{
    const qsizetype row = rowOf(position);
    const qsizetype begin = rowSpan(position.line, row - firstRowOf(position.line)).begin;
    const qreal x = xOf(viewLine(position.line), begin, position.column);
    return {kMargin + qRound(x), int((row - verticalScrollBar()->value()) * rowHeight_)};
}

// Scrolls by the least amount needed: with 10 rows visible from row 0, a cursor on row 12 moves
// the bar to 3, making row 12 the last visible one.
void PasswordListView::ensureCursorVisible()
{
    QScrollBar* bar = verticalScrollBar();
    const qsizetype row = rowOf(cursor_);
    if (row < bar->value())
        bar->setValue(int(row));
    else if (row >= bar->value() + visibleRows())
        bar->setValue(int(row - visibleRows() + 1));
}

// ---- painting ----------------------------------------------------------

QString PasswordListView::displayText(QStringView text) const
{
    QString shown;
    // One unit out for each unit in, plus the override, is the exact final size, so the string
    // does not reallocate and leave an earlier buffer behind that drawRow() cannot wipe.
    shown.reserve(text.size() + 1);
    shown += QChar(kLeftToRightOverride);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        // Valid pairs are copied whole, because replacing either half would destroy the character.
        if (startsPair(text, i)) {
            shown += text.mid(i, 2);
            ++i;
        } else if (QChar::isSurrogate(u)) {
            shown += QChar(0xFFFD);
        } else {
            shown += QChar(displayUnit(u));
        }
    }
    return shown;
}

// Draws the row's text in the normal colour, then redraws it over the selection band, and the
// cursor last. The y argument is the top of the row.
void PasswordListView::drawRow(QPainter& painter, qsizetype row, int y)
{
    const RowPlace place = rowPlace(row);
    // This check and the sub-row check below cover a list that changed after the last
    // layoutRows(): rows that no longer exist draw nothing.
    if (place.line >= viewLineCount())
        return;
    const QStringView text = viewLine(place.line);
    if (size_t(place.subRow) >= rowStarts(place.line).size())
        return;
    const auto [begin, end, lastRow] = rowSpan(place.line, place.subRow);
    const QStringView piece = text.mid(begin, end - begin);
    const QString shown = displayText(piece);
    // In place: Qt's text drawing may still share the string, and a detached
    // copy would be wiped instead of it.
    const auto wipeShown = qScopeGuard(
        [&shown] { wipe(const_cast<QChar*>(shown.constData()), std::size_t(shown.size()) * sizeof(QChar)); });
    const int baseline = y + ascent_;

    painter.setPen(palette().color(QPalette::Text));
    painter.drawText(QPointF(kMargin, baseline), shown);

    const Position from = selectionStart();
    const Position to = selectionEnd();
    // Both comparisons include equality, so a row that merely touches the selection passes; one
    // with nothing to highlight drops out at the width test below.
    if (from != to && Position{place.line, end} >= from && Position{place.line, begin} <= to) {
        const qsizetype a = place.line == from.line ? qMax(begin, from.column) : begin;
        const qsizetype b = place.line == to.line ? qMin(end, to.column) : end;
        qreal left = kMargin + xOf(text, begin, a);
        // The maximum keeps the width from going negative. For a row covering columns 4 to 9 and a
        // selection ending at column 6 of that line, the band runs from 4 to 6.
        qreal right = kMargin + xOf(text, begin, qMax(a, b));
        // A selected line break shows as a small block after the row's text.
        if (lastRow && place.line < to.line)
            right += asciiAdvance_[' '];
        if (right > left) {
            const QRectF band(left, y, right - left, rowHeight_);
            painter.fillRect(band,
                             palette().color(hasFocus() ? QPalette::Active : QPalette::Inactive, QPalette::Highlight));
            painter.save();
            // The whole row is drawn again from the same origin but clipped, so selected glyphs
            // land exactly on the first pass even where the band cuts through one.
            painter.setClipRect(band);
            painter.setPen(
                palette().color(hasFocus() ? QPalette::Active : QPalette::Inactive, QPalette::HighlightedText));
            painter.drawText(QPointF(kMargin, baseline), shown);
            painter.restore();
        }
    }

    // A cursor at the end of a wrapped row is drawn at the start of the next one, matching
    // rowOf(), so it appears only once.
    if (hasFocus() && cursor_.line == place.line && cursor_.column >= begin &&
        (cursor_.column < end || (cursor_.column == end && lastRow))) {
        const int x = kMargin + qRound(xOf(text, begin, cursor_.column));
        painter.fillRect(x, y + 1, 1, rowHeight_ - 1, palette().color(QPalette::Text));
    }
}

void PasswordListView::paintEvent(QPaintEvent*)
{
    QPainter painter(viewport());
    painter.setFont(font());
    const qsizetype first = verticalScrollBar()->value();
    // The extra row covers a partly visible one at the bottom: a height of 105 with 10-pixel rows
    // draws up to 11.
    const qsizetype last = qMin(rowCount_, first + viewport()->height() / rowHeight_ + 1);
    for (qsizetype row = first; row < last; ++row)
        drawRow(painter, row, int((row - first) * rowHeight_));
}

void PasswordListView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    // Line breaks depend only on the width, so a change of height alone skips measuring the whole
    // list. The scroll bar still needs its update, because visibleRows() follows the height.
    if (textWidth() != layoutWidth_)
        layoutRows();
    updateScrollBar();
}

void PasswordListView::changeEvent(QEvent* event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        // New advances come before the new rows, and the rows before the range computed from them.
        updateMetrics();
        layoutRows();
        updateScrollBar();
    }
}

// Repaints everything instead of shifting pixels, as paintEvent() derives each row's place from
// the scroll bar value.
void PasswordListView::scrollContentsBy(int, int) { viewport()->update(); }

// ---- input -------------------------------------------------------------

void PasswordListView::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Copy) ||
        (event->key() == Qt::Key_Insert && event->modifiers() == Qt::ControlModifier)) {
        copy();
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
        return;
    }
    const bool extend = event->modifiers() & Qt::ShiftModifier;
    const bool control = event->modifiers() & Qt::ControlModifier;
    const bool vertical = event->key() == Qt::Key_Up || event->key() == Qt::Key_Down ||
                          event->key() == Qt::Key_PageUp || event->key() == Qt::Key_PageDown;
    // The first vertical key fixes the x to aim for, and later ones keep it. From x = 120, Down
    // onto a 30-pixel line and Down again onto a long one returns to about 120.
    if (vertical && preferredX_ < 0)
        preferredX_ = pointOf(cursor_).x() - kMargin;
    Position target = cursor_;
    switch (event->key()) {
    case Qt::Key_Left: target = stepLeft(cursor_); break;
    case Qt::Key_Right: target = stepRight(cursor_); break;
    case Qt::Key_Up: target = rowMove(-1); break;
    case Qt::Key_Down: target = rowMove(1); break;
    case Qt::Key_PageUp: target = rowMove(-visibleRows()); break;
    case Qt::Key_PageDown: target = rowMove(visibleRows()); break;
    case Qt::Key_Home:
        // Without Control, Home works on the wrapped row the cursor is in, not on the whole line.
        if (control)
            target = {0, 0};
        else
            target.column = rowSpan(cursor_.line, rowOf(cursor_) - firstRowOf(cursor_.line)).begin;
        break;
    case Qt::Key_End:
        if (control)
            target = endPosition();
        else
            target.column = rowSpan(cursor_.line, rowOf(cursor_) - firstRowOf(cursor_.line)).end;
        break;
    // Returns before preferredX_ is reset, so pressing Shift by itself between two vertical moves
    // does not lose the target x.
    default: QAbstractScrollArea::keyPressEvent(event); return;
    }
    if (!vertical)
        preferredX_ = -1;
    moveCursor(target, extend);
}

void PasswordListView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    preferredX_ = -1;
    // With Shift held the old anchor stays, so the click extends the selection; otherwise it
    // starts a new one that dragging can extend.
    moveCursor(positionAt(event->position().toPoint()), event->modifiers() & Qt::ShiftModifier);
}

void PasswordListView::mouseMoveEvent(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton))
        return;
    const QPoint point = event->position().toPoint();
    QScrollBar* bar = verticalScrollBar();
    // Dragging beyond an edge scrolls one row per event. This comes before positionAt(), which
    // reads the bar's new value.
    if (point.y() < 0)
        bar->setValue(bar->value() - 1);
    else if (point.y() >= viewport()->height())
        bar->setValue(bar->value() + 1);
    moveCursor(positionAt(point), true);
}

// Selects the run of non-space characters around the click: in "key: abc", a double click on the b
// selects columns 5 to 8. Between two spaces or on an empty line the selection is empty.
void PasswordListView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const Position at = positionAt(event->position().toPoint());
    const QStringView text = viewLine(at.line);
    qsizetype begin = at.column;
    qsizetype end = at.column;
    while (begin > 0 && !text[begin - 1].isSpace())
        --begin;
    while (end < text.size() && !text[end].isSpace())
        ++end;
    anchor_ = {at.line, begin};
    cursor_ = {at.line, end};
    viewport()->update();
}

void PasswordListView::focusInEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusInEvent(event);
    // Focus decides the highlight colour and whether the cursor is drawn, so gaining it needs a
    // repaint, and so does losing it.
    viewport()->update();
}

void PasswordListView::focusOutEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

void PasswordListView::contextMenuEvent(QContextMenuEvent* event)
{
    // The menu can live on the stack because exec() returns only once it has closed.
    QMenu menu(this);
    QAction* copyAction = menu.addAction(tr("Copy"), this, &PasswordListView::copy);
    copyAction->setEnabled(hasSelection());
    menu.addSeparator();
    QAction* selectAllAction = menu.addAction(tr("Select All"), this, &PasswordListView::selectAll);
    selectAllAction->setEnabled(!list_.isEmpty());
    menu.exec(event->globalPos());
}

} // namespace qv
