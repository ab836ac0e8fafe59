#pragma once

namespace qv::cli {

// quorvane-clip's one answer to quorvane-cli on standard output, which is
// then closed: "ok\n" once the clipboard holds the text, or why not.
void answer(const char* text);

} // namespace qv::cli
