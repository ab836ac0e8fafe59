/*
 * Holds the shared frmMain state; resetting assigns the struct's default values.
 */
#include "app/FrmMain.h"

namespace qv {

FrmMainState frmMain;

void resetFrmMain() { frmMain = {}; }

} // namespace qv
