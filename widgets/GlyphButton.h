#pragma once

#include <QColor>
#include <QPushButton>

namespace qv {

// A push button painted with a mirrored vertical gradient and a 16 x 16
// glyph (and a caption when it has one). Its hovered, pressed and disabled
// looks are derived from the two gradient colours.
class GlyphButton : public QPushButton {
    Q_OBJECT
public:
    static constexpr int kGlyphSize = 16;

    explicit GlyphButton(QWidget* parent = nullptr);

    void setGlyph(const QString& resourcePath);

    enum class Look : std::uint8_t { Normal, Hovered, Pressed, Disabled };
    Look look() const;
    // The two gradient colours of a look.
    std::pair<QColor, QColor> colours(Look look) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor from_;
    QColor to_;
};

} // namespace qv
