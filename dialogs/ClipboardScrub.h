#pragma once

#include <QObject>
#include <QPointer>

#include <memory>

namespace qv {

// On X11 every paste of ours goes out through libxcb's output queue, a
// buffer of the connection's that keeps the last 16 KiB written until later
// requests overwrite them: a small list stays there whole. While the data
// watched is on the clipboard, and once more when it goes, the queue is
// flushed and then filled with zeros. Requests for Latin-1 text (STRING,
// TEXT) are answered here from a buffer that is wiped, not by Qt. Nothing on
// other platforms.
class ClipboardScrub final : public QObject {
public:
    ClipboardScrub();
    ~ClipboardScrub() override;

    // The clipboard's data of ours: scrubbed after each paste while it lives,
    // and after it is gone.
    void watch(QObject* data);
    // Flushes the connection and overwrites its output queue.
    void scrubNow();

private:
    class Filter;
    void schedule();

    std::unique_ptr<Filter> filter_;
    QPointer<QObject> watched_;
    bool scheduled_ = false;
    unsigned window_ = 0; // an X window id
};

} // namespace qv
