#pragma once

// One password owner of ours at a time per display. The owner holds a lock
// for its life and listens beside it. A newer owner waits its turn (one
// newcomer at a time), asks the owner before it for the text that was on the
// clipboard before that one (the clipboard now shows a password, never to be
// put back), copies its own password, and only then tells the one before to
// go without restoring anything. So the earlier text is read once, before any
// password of ours is copied, and handed on from owner to owner.

#include <QByteArray>
#include <QString>

#include <string>

namespace qv::cli {

class ClipLock {
public:
    ClipLock() = default;
    ~ClipLock();
    ClipLock(const ClipLock&) = delete;
    ClipLock& operator=(const ClipLock&) = delete;

    // Finds the folder of display's lock ($XDG_RUNTIME_DIR, else a folder of
    // the user's own under /tmp). Call before /tmp is replaced. Returns the
    // empty string, or why not.
    QString open(const std::string& display);

    enum class Turn { First, HandedOn, Failed };
    // Waits for this process's turn. HandedOn: earlier holds the text from
    // the owner before, which serves until becomeOwner(). First: no owner of
    // ours serves; the caller reads the earlier text itself, unless
    // lastEndedUnclean(). earlier must have room reserved for kMaxText bytes.
    Turn waitTurn(QByteArray& earlier);
    // The owner before ended without taking its password off (killed with
    // its guard, or its display ended): a Wayland compositor may still serve
    // a copy of that password.
    bool lastEndedUnclean() const { return unclean_; }
    // Once this process's password is on the clipboard: the owner before goes,
    // this one holds the lock and listens for the next.
    void becomeOwner();

    // Where a newer owner knocks; -1 when not listening.
    int listener() const { return listener_; }
    // Answers a newer owner at the listener: hands on earlier and waits until
    // it has copied. True: it has, and this owner goes without restoring.
    bool handOn(const QByteArray& earlier);
    // Takes the password off, the one way for every display and every
    // cause (its time, a signal, a killed owner): no newer owner is answered
    // any more; only while stillOurs() says the clipboard holds the password
    // does putBack() put the earlier text (or an empty one) over it; then
    // the next owner may read the clipboard as the earlier text.
    template <class StillOurs, class PutBack>
    void takeOff(StillOurs stillOurs, PutBack putBack)
    {
        stopListening();
        if (stillOurs())
            putBack();
        release();
    }
    // Another program's copy is on: the next owner may read it.
    void release();
    // In a child of the owner: the owner alone answers a newer one.
    void leaveListening();

    static constexpr qsizetype kMaxText = qsizetype(1) << 20;

private:
    void stopListening();

    int folder_ = -1, turn_ = -1, lock_ = -1, listener_ = -1, previous_ = -1, next_ = -1;
    std::string key_;
    bool unclean_ = false;
};

} // namespace qv::cli
