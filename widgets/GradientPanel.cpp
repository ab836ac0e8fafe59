/*
 * Fills a widget with a vertical gradient, then draws the bevel over its edges. setGradient stores
 * its values and schedules a repaint; paintEvent hands them to two free functions that keep no
 * state.
 */
#include "widgets/GradientPanel.h"

#include <QLinearGradient>
#include <QPainter>

namespace qv {

namespace {
const QColor kBevelHighlight(0xFF, 0xFF, 0xFF);
const QColor kBevelShadow(0xA0, 0xA0, 0xA0);
} // namespace

GradientPanel::GradientPanel(QWidget* parent) : QWidget(parent) {}

void GradientPanel::setGradient(QColor from, QColor to, Direction direction)
{
    from_ = from;
    to_ = to;
    direction_ = direction;
    update();
}

void GradientPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), verticalGradient(rect(), from_, to_, direction_));
    drawRaisedBevel(painter, rect());
}

QLinearGradient verticalGradient(const QRect& rect, QColor from, QColor to, GradientPanel::Direction direction)
{
    // QRect's bottom is top + height - 1, so the added pixel ends the gradient at the real lower
    // edge: 20, not 19, for height 20 at top 0.
    QLinearGradient gradient(rect.topLeft(), rect.bottomLeft() + QPoint(0, 1));
    gradient.setColorAt(0, from);
    if (direction == GradientPanel::Direction::VerticalMirrored) {
        gradient.setColorAt(0.5, to);
        gradient.setColorAt(1, from);
    } else {
        gradient.setColorAt(1, to);
    }
    return gradient;
}

void drawRaisedBevel(QPainter& painter, const QRect& rect)
{
    painter.setPen(kBevelHighlight);
    painter.drawLine(rect.topLeft(), rect.topRight());
    painter.drawLine(rect.topLeft(), rect.bottomLeft());
    // Drawn second, the shadow wins the top-right and bottom-left corners, which both colours'
    // lines touch.
    painter.setPen(kBevelShadow);
    painter.drawLine(rect.bottomLeft(), rect.bottomRight());
    painter.drawLine(rect.topRight(), rect.bottomRight());
}

} // namespace qv
