/*
 * Paints one line of text below a two-pixel top edge, in palette colours. A changed text is
 * stored, then triggers a repaint and an accessibility event; shortening happens only while
 * painting, so text_ stays whole.
 */
#include "widgets/StatusBar.h"

#include <QAccessible>
#include <QPainter>

namespace qv {

StatusBar::StatusBar(QWidget* parent) : QWidget(parent) {}

void StatusBar::setSimpleText(const QString& text)
{
    if (text == text_)
        return;
    text_ = text;
    update();
    // Screen readers announce the new text, which is the bar's name.
    QAccessibleEvent changed(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&changed);
}

void StatusBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawLine(0, 0, width() - 1, 0);
    painter.setPen(palette().color(QPalette::Light));
    painter.drawLine(0, 1, width() - 1, 1);
    painter.setPen(palette().color(QPalette::WindowText));
    // The top inset of 2 clears both edge lines: a 200 x 22 bar leaves 192 x 20 for text.
    const QRect textRect = rect().adjusted(4, 2, -4, 0);
    painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                     fontMetrics().elidedText(text_, Qt::ElideMiddle, textRect.width()));
}

} // namespace qv
