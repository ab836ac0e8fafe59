#pragma once

#include <QColor>
#include <QWidget>

namespace qv {

// A panel filled with a vertical gradient and framed by a one-pixel raised
// bevel, so its inner area begins at 1, 1.
class GradientPanel : public QWidget {
    Q_OBJECT
public:
    enum class Direction : std::uint8_t { Vertical, VerticalMirrored };

    explicit GradientPanel(QWidget* parent = nullptr);

    void setGradient(QColor from, QColor to, Direction direction);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor from_ = Qt::white;
    QColor to_ = Qt::white;
    Direction direction_ = Direction::Vertical;
};

// The panel's look, shared with the glyph buttons.
QLinearGradient verticalGradient(const QRect& rect, QColor from, QColor to, GradientPanel::Direction direction);
void drawRaisedBevel(QPainter& painter, const QRect& rect);

} // namespace qv
