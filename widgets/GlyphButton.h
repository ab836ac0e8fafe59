#pragma once

#include <QColor>
#include <QPushButton>

namespace qv {

// A push button painted with a mirrored vertical gradient and a 16 x 16
// glyph (and a caption when it has one). Its hovered, pressed and disabled
// looks are derived from the two gradient colours. Enter, Return and Space
// press it while it has the focus, which a two-pixel dark ring shows.
class GlyphButton : public QPushButton {
    Q_OBJECT
public:
    static constexpr int kGlyphSize = 16;
    // The focus ring's width, inside the frame.
    static constexpr int kFocusWidth = 2;

    explicit GlyphButton(QWidget* parent = nullptr);

    void setGlyph(const QString& resourcePath);

    enum class Look : std::uint8_t { Normal, Hovered, Pressed, Disabled };
    Look look() const;
    // The two gradient colours of a look.
    std::pair<QColor, QColor> colours(Look look) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QColor from_;
    QColor to_;
};

} // namespace qv
