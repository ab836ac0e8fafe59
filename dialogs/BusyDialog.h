#pragma once

#include <QDialog>

class QLabel;

namespace qv {

// Stands over the window while long work runs elsewhere (a sealed file's
// passphrase checked at a high scrypt work factor): the passphrase dialogs'
// panels, a moving bar and Cancel. Accepted when the work ends; Cancel, Esc
// or the close box reject it.
class BusyDialog final : public QDialog {
    Q_OBJECT
public:
    BusyDialog(const QString& title, const QString& text, QWidget* parent = nullptr);

    QString labelText() const;

private:
    QLabel* label_;
};

} // namespace qv
