#pragma once

#include <QString>
#include <QWidget>

namespace qv {

// A status bar in simple-text mode: one line of plain text across the bar.
// Writing the text it already shows changes nothing.
class StatusBar : public QWidget {
    Q_OBJECT
public:
    explicit StatusBar(QWidget* parent = nullptr);

    const QString& simpleText() const { return text_; }
    void setSimpleText(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
};

} // namespace qv
