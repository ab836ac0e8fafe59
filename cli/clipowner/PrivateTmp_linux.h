#pragma once

#include <QString>

namespace qv::cli {

// Gives this process, and every wl-copy it starts, a /tmp of its own in
// memory: wl-copy keeps what it serves in a file under /tmp, which would
// otherwise sit on disk and stay there if it were killed. Call before
// anything secret is held and before any thread starts. Returns the empty
// string, or why it cannot.
QString enterPrivateTmp();

} // namespace qv::cli
