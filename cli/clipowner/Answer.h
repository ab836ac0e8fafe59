#pragma once

namespace qv::cli {

// Done with a standard descriptor: /dev/null takes its number, which a pipe
// made later would otherwise get, and then lose to close-on-exec when a child
// is given it as the same standard descriptor.
void finishWith(int fd);

// quorvane-clip's one answer to quorvane-cli on standard output, which it
// is then done with: "ok\n" once the clipboard holds the text, or why not.
void answer(const char* text);

} // namespace qv::cli
