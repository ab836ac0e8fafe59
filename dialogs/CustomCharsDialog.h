#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace qv {

// The custom-set prompt: one clear-text edit of at most 255 characters (code
// points) that opens with its text all selected; OK is the default button,
// Esc cancels.
class CustomCharsDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kMaxLength = 255;

    explicit CustomCharsDialog(const QString& current, QWidget* parent = nullptr);
    QString text() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QLabel* prompt_;
    QLineEdit* edit_;
    QPushButton* ok_;
    QPushButton* cancel_;
};

} // namespace qv
