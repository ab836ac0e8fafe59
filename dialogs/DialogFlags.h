#pragma once

#include <Qt>

namespace qv {

// The flags of every dialog of ours: a dialog, not a tool window, so that a
// compositor (Wayland above all) places it over its parent and gives it a
// title and a close button, and no minimise or maximise buttons.
inline constexpr Qt::WindowFlags kDialogFlags =
    Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;

} // namespace qv
