#pragma once

#include <QByteArrayView>
#include <QString>

namespace qv::cli {

// Starts quorvane-clip detached (its own session, not our child), hands it
// text on a pipe and waits until it owns the clipboard. seconds: when it takes
// the text off (0: never); plain: a restored text, not marked secret and
// never taken off. Returns the empty string on success, else the reason.
QString spawnClipOwner(QByteArrayView text, bool plain, int seconds = 0);

// Writes all of bytes to fd, going on after a signal; false when the reader
// has gone or the write fails.
bool writeAll(int fd, QByteArrayView bytes);

} // namespace qv::cli
