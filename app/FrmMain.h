#pragma once

#include <QString>

namespace qv {

// The unit state of frmMain that the main window's handlers share. One
// window per run: creating a main window starts from resetFrmMain().
struct FrmMainState {
    qint32 SelectedLength = 0;
    bool LengthValid = false;
    bool AllowRepeats = false;
    QString CustomChars;
};
extern FrmMainState frmMain;

// Back to the state the unit has when the program starts.
void resetFrmMain();

} // namespace qv
