#pragma once

#include <QProgressDialog>

namespace qv {

// Stands over the window while long work runs elsewhere (a sealed file's
// passphrase checked at a high scrypt work factor): a moving bar and Cancel.
// Accepted when the work ends; Cancel or the close box reject it.
class BusyDialog final : public QProgressDialog {
public:
    BusyDialog(const QString& title, const QString& text, QWidget* parent = nullptr);
};

} // namespace qv
