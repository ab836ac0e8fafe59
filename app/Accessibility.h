#pragma once

namespace qv {

// Makes the window readable by screen readers: the password list as read-only
// multi-line text with its lines and selection, the status line with its
// current text (announced when it changes), and each drop-down named by its
// label rather than its current value. Safe to call more than once.
void installAccessibility();

} // namespace qv
