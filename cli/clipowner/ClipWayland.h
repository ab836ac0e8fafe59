#pragma once

// quorvane-clip on a Wayland session: the password is served by wl-copy
// (wl-clipboard) and watched with wl-paste, the only clipboard route that
// works on every compositor without a window of our own.

#include <QByteArray>
#include <QString>

namespace qv::cli {

// Whether the owner takes the Wayland route: no X display, a Wayland one.
bool onWaylandOnly();

// Serves text as the clipboard until seconds have passed (0: until another
// program copies), then puts back the text that was there before if the
// clipboard still holds this one. Answers (Answer.h) "ok\n" once the
// clipboard holds the text, or why not. Wipes text. Returns the exit status.
int serveOnWayland(QByteArray& text, int seconds);

} // namespace qv::cli
