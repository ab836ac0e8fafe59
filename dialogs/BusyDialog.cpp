#include "dialogs/BusyDialog.h"

#include "dialogs/DialogFlags.h"
#include "widgets/AppLook.h"

namespace qv {

BusyDialog::BusyDialog(const QString& title, const QString& text, QWidget* parent)
    : QProgressDialog(text, QStringLiteral("Cancel"), 0, 0, parent, kDialogFlags)
{
    setObjectName(QStringLiteral("BusyDialog"));
    setWindowTitle(title);
    setFont(appFont());
    setModal(true);
    // Its end is the work's, not the bar's.
    setAutoReset(false);
    setAutoClose(false);
    setMinimumDuration(0);
    holdAppFont(*this);
}

} // namespace qv
