#pragma once

// quorvane-clip on a Wayland session: the password is served by wl-copy
// (wl-clipboard) and watched with wl-paste, the only clipboard route that
// works on every compositor without a window of our own.

#include <QByteArray>
#include <QString>

namespace qv::cli {

class ClipLock;

// Whether the owner takes the Wayland route: no X display, a Wayland one.
bool onWaylandOnly();

// Serves text as the clipboard until seconds have passed (0: until another
// program copies) or TERM, HUP or INT comes (blocked by the caller before
// any thread starts), then puts back the text that was there before if the
// clipboard still holds this one; a newer owner at lock takes over instead.
// Answers (Answer.h) "ok\n" once the clipboard holds the text, or why not.
// Wipes text. Returns the exit status.
int serveOnWayland(QByteArray& text, int seconds, ClipLock& lock);

} // namespace qv::cli
