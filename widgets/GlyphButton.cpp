/*
 * Paints a push button entirely by itself: a mirrored gradient, a frame, an optional glyph and
 * caption, and a focus ring. paintEvent() asks look() for the current state once, and that one
 * answer picks the gradient colours, edge lines, glyph mode and shift. Clicking stays with
 * QPushButton, except that Enter is handled here.
 */
#include "widgets/GlyphButton.h"

#include "widgets/AppLook.h"
#include "widgets/GradientPanel.h"

#include <QIcon>
#include <QPainter>
#include <QKeyEvent>
#include <QPen>

namespace qv {

namespace {

const QColor kBorder(0x3C, 0x64, 0x78);
const QColor kDisabledBorder(0xA8, 0xB4, 0xBC);
const QColor kCaption(0x10, 0x20, 0x30);

// One part colour to three parts grey: kTeal (0, 128, 128) becomes (171, 206, 209).
QColor faded(QColor colour)
{
    // Most of the colour gone toward a light grey, as a disabled control reads.
    const QColor grey(0xE4, 0xE8, 0xEC);
    return QColor((colour.red() + 3 * grey.red()) / 4, (colour.green() + 3 * grey.green()) / 4,
                  (colour.blue() + 3 * grey.blue()) / 4);
}

} // namespace

GlyphButton::GlyphButton(QWidget* parent) : QPushButton(parent), from_(kTeal), to_(kSkyBlue)
{
    // Makes Qt repaint when the pointer enters or leaves, without which the hovered look could
    // appear late or stick.
    setAttribute(Qt::WA_Hover);
    // In a dialog, an auto-default button would answer Enter pressed in another control.
    setAutoDefault(false);
    setIconSize(QSize(kGlyphSize, kGlyphSize));
}

void GlyphButton::setGlyph(const QString& resourcePath) { setIcon(QIcon(resourcePath)); }

// The order decides: a disabled button shows no other state, and a pressed one usually has the
// pointer over it too, so Pressed is tested before Hovered.
GlyphButton::Look GlyphButton::look() const
{
    if (!isEnabled())
        return Look::Disabled;
    if (isDown())
        return Look::Pressed;
    if (underMouse())
        return Look::Hovered;
    return Look::Normal;
}

std::pair<QColor, QColor> GlyphButton::colours(Look look) const
{
    switch (look) {
    case Look::Hovered: return {from_.lighter(135), to_.lighter(112)};
    case Look::Pressed: return {from_.darker(125), to_.darker(112)};
    case Look::Disabled: return {faded(from_), faded(to_)};
    case Look::Normal: break;
    }
    return {from_, to_};
}

void GlyphButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const Look current = look();
    const auto [from, to] = colours(current);
    const QRect frame = rect();
    painter.fillRect(frame, verticalGradient(frame, from, to, GradientPanel::Direction::VerticalMirrored));
    painter.setPen(current == Look::Disabled ? kDisabledBorder : kBorder);
    // A one-pixel outline reaches one pixel past the rectangle's width and height, so without the
    // -1 the right and bottom edges would be cut off.
    painter.drawRect(frame.adjusted(0, 0, -1, -1));
    // A dark line along the top and left makes the button look sunken, a light one raised; a
    // disabled button gets neither.
    if (current == Look::Pressed) {
        painter.setPen(QColor(0, 0, 0, 60));
        painter.drawLine(1, 1, width() - 2, 1);
        painter.drawLine(1, 1, 1, height() - 2);
    } else if (current != Look::Disabled) {
        painter.setPen(QColor(255, 255, 255, 110));
        painter.drawLine(1, 1, width() - 2, 1);
        painter.drawLine(1, 1, 1, height() - 2);
    }

    const QPixmap glyph =
        icon().pixmap(iconSize(), devicePixelRatio(), current == Look::Disabled ? QIcon::Disabled : QIcon::Normal);
    const int shift = current == Look::Pressed ? 1 : 0;
    const QString caption = text();
    const int gap = caption.isEmpty() || glyph.isNull() ? 0 : 4;
    const int captionWidth = caption.isEmpty() ? 0 : fontMetrics().horizontalAdvance(caption);
    const int glyphWidth = glyph.isNull() ? 0 : kGlyphSize;
    // Glyph, gap and caption are centred as one block: a 30 pixel caption alone in a width of 80
    // starts at 25, or 26 while pressed.
    const int left = (width() - glyphWidth - gap - captionWidth) / 2 + shift;
    if (!glyph.isNull()) {
        if (current == Look::Disabled)
            painter.setOpacity(0.45);
        painter.drawPixmap(QRect(left, (height() - kGlyphSize) / 2 + shift, kGlyphSize, kGlyphSize), glyph);
        // Back to full opacity, or the caption and focus ring would be dimmed as well.
        painter.setOpacity(1);
    }
    if (!caption.isEmpty()) {
        painter.setPen(current == Look::Disabled ? QColor(0x80, 0x88, 0x90) : kCaption);
        const QRect captionRect(left + glyphWidth + gap, shift, captionWidth, height());
        painter.drawText(captionRect, Qt::AlignVCenter | Qt::AlignLeft, caption);
    }
    if (hasFocus()) {
        painter.setPen(QPen(kFocusRing, kFocusWidth));
        painter.setBrush(Qt::NoBrush);
        // Inset from the dark frame, so gradient shows on both of its sides.
        painter.drawRect(QRectF(frame).adjusted(4, 4, -4, -4));
    }
}

void GlyphButton::keyPressEvent(QKeyEvent* event)
{
    // Enter presses a focused button, as Space does.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // The keypad's Enter carries KeypadModifier, so that one is ignored. With another modifier, or
    // while the key repeats, the event goes to QPushButton, so holding Enter clicks once here.
    if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier && !event->isAutoRepeat()) {
        click();
        return;
    }
    QPushButton::keyPressEvent(event);
}

} // namespace qv
