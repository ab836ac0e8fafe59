#pragma once

namespace qv {

// Makes the window readable by screen readers: the window as a frame, the
// password list as read-only multi-line text with its lines and selection,
// the status line with its current text (announced when it changes), and
// the glyph buttons named by their hints without repeating them as their
// descriptions. The drop-downs keep Qt's own accessible: the current entry
// and the list of entries, the label linked as what labels them. Safe to
// call more than once.
void installAccessibility();

} // namespace qv
