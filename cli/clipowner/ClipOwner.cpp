// quorvane-clip: the background process behind --clip. It reads one text from
// standard input, puts it on the clipboard (X11, or Wayland through
// cli/ClipWayland.h when there is no X display), writes "ok\n" on standard
// output (or the reason it cannot), and then serves pastes until the text is
// taken off: after SECONDS (0: never), on TERM, HUP or INT, or at once when
// another program takes the clipboard. It takes the text off only while the
// clipboard still holds it, restores the text that was there before through
// a fresh instance (--plain), which never saw the password, wipes its copies
// and exits. A newer --clip on the display takes over from it (cli/ClipLock.h).
// It ends without Qt's clean-up, which would hand a clipboard it still owns
// to a clipboard manager (SAVE_TARGETS).
//
//   quorvane-clip SECONDS     the password: marked secret, taken off later
//   quorvane-clip --plain     a restored text: served until another takes it

#include "cli/clipowner/Answer.h"
#include "cli/clipowner/ClipLock.h"
#include "cli/clipowner/ClipSpawn.h"
#include "cli/clipowner/ClipWayland.h"
#include "cli/clipowner/PrivateTmp_linux.h"
#include "crypto/memoryguard.h"
#include "crypto/secret.h"
#include "crypto/wipe.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
#include <csignal>
#include <fcntl.h>
#include <sys/signalfd.h>
#include <unistd.h>
#include <xcb/xcb.h>

namespace {

constexpr std::size_t kMaxText = qv::cli::ClipLock::kMaxText;

// The text in buffers of its own, offered as UTF-8 and marked secret when it
// is a password; wiped in place when the clipboard lets it go.
class ClipData final : public QMimeData {
public:
    ClipData(QByteArray utf8, bool secret) : utf8_(std::move(utf8)), text_(QString::fromUtf8(utf8_)), secret_(secret) {}
    ~ClipData() override { wipeText(); }
    // In place even where a paste still shares the buffers: data() would
    // detach and wipe a copy.
    void wipeText()
    {
        qv::wipe(const_cast<char*>(utf8_.constData()), std::size_t(utf8_.size()));
        qv::wipe(const_cast<QChar*>(text_.constData()), std::size_t(text_.size()) * sizeof(QChar));
    }
    QStringList formats() const override
    {
        QStringList list{QStringLiteral("text/plain"), QStringLiteral("text/plain;charset=utf-8")};
        if (secret_)
            list << QString::fromLatin1(qv::kPasswordManagerHint);
        return list;
    }
    bool hasFormat(const QString& mimeType) const override { return formats().contains(mimeType); }

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override
    {
        if (secret_ && mimeType == QLatin1String(qv::kPasswordManagerHint))
            return QByteArrayLiteral("secret");
        if (!mimeType.startsWith(QLatin1String("text/plain")))
            return {};
        return type.id() == QMetaType::QString ? QVariant(text_) : QVariant(utf8_);
    }

private:
    QByteArray utf8_;
    QString text_;
    bool secret_;
};

QByteArray readAllInput()
{
    QByteArray text;
    text.reserve(qsizetype(kMaxText) + 1); // never grown: no copy left behind
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0)
            break;
        if (std::size_t(text.size() + n) > kMaxText) {
            qv::wipe(text.data(), std::size_t(text.size()));
            text.clear();
            break;
        }
        text.append(buffer, n);
    }
    qv::wipe(buffer, sizeof buffer);
    return text;
}

// Whether the X server names a window of this process as the clipboard's
// owner. Qt's own view can lag: it ignores a SelectionClear stamped with the
// time it took the clipboard at, as when two owners start in one instant.
bool ownsClipboard()
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (!c)
        return false;
    static const xcb_atom_t clipboard = [c] {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 9, "CLIPBOARD"), nullptr);
        const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return atom;
    }();
    xcb_get_selection_owner_reply_t* reply =
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, clipboard), nullptr);
    const xcb_window_t owner = reply ? reply->owner : XCB_NONE;
    std::free(reply);
    const xcb_setup_t* setup = xcb_get_setup(c);
    return owner != XCB_NONE && (owner & ~setup->resource_id_mask) == setup->resource_id_base;
}

void flushDisplay()
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (xcb_connection_t* c = x11 ? x11->connection() : nullptr)
        xcb_flush(c);
}

} // namespace

int main(int argc, char** argv)
{
    const bool plain = argc == 2 && std::strcmp(argv[1], "--plain") == 0;
    const int seconds = plain || argc != 2 ? 0 : std::atoi(argv[1]);
    // Blocked before any thread starts, read from a descriptor.
    sigset_t ending;
    sigemptyset(&ending);
    for (int signal : {SIGTERM, SIGHUP, SIGINT})
        sigaddset(&ending, signal);
    if (!plain)
        ::sigprocmask(SIG_BLOCK, &ending, nullptr);
    // Before the guard: a user namespace is set up through this process's
    // own /proc files, which an undumpable process may not write; and the
    // lock's folder may be in the /tmp that is replaced.
    const bool wayland = qv::cli::onWaylandOnly();
    qv::cli::ClipLock lock;
    const QString noLock =
        plain ? QString() : lock.open(qgetenv(wayland ? "WAYLAND_DISPLAY" : "DISPLAY").toStdString());
    const QString privateTmp = wayland && noLock.isEmpty() ? qv::cli::enterPrivateTmp() : QString();
    qv::guardProcessMemory();
    QByteArray text = readAllInput();
    qv::cli::finishWith(STDIN_FILENO);
    if (text.isEmpty()) {
        qv::cli::answer("nothing to copy\n");
        return 1;
    }
    for (const QString& failure : {noLock, privateTmp})
        if (!failure.isEmpty()) {
            qv::wipe(text.data(), std::size_t(text.size()));
            qv::cli::answer((failure + QLatin1Char('\n')).toLocal8Bit().constData());
            return 1;
        }
    // Qt's Wayland clipboard serves only while a window has focus.
    if (wayland)
        return qv::cli::serveOnWayland(text, seconds, lock);
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        qv::wipe(text.data(), std::size_t(text.size()));
        qv::cli::answer("no display (neither DISPLAY nor WAYLAND_DISPLAY is set)\n");
        return 1;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    int qtArgc = 1;
    QGuiApplication app(qtArgc, argv);
    QClipboard* clipboard = QGuiApplication::clipboard();

    // What was there before: handed on by the owner before, else read here
    // unless it is a secret.
    QByteArray before;
    before.reserve(qsizetype(kMaxText) + 1); // never grown: no copy left behind
    QPointer<ClipData> data;
    const auto end = [&](int status) {
        // Pastes asked of this process before it let go are answered, or
        // refused, not left waiting.
        static bool ending = false;
        if (!std::exchange(ending, true))
            QCoreApplication::processEvents();
        if (data)
            data->wipeText();
        qv::wipe(before.data(), std::size_t(before.size()));
        flushDisplay();
        ::_exit(status);
    };
    if (!plain) {
        const qv::cli::ClipLock::Turn turn = lock.waitTurn(before);
        if (turn == qv::cli::ClipLock::Turn::Failed) {
            qv::wipe(text.data(), std::size_t(text.size()));
            qv::cli::answer("another --clip did not let go of the clipboard\n");
            end(1);
        }
        // An owner that was killed left nothing here: its password went with
        // its connection to the X server.
        const QMimeData* old = turn == qv::cli::ClipLock::Turn::First ? clipboard->mimeData() : nullptr;
        if (old && old->hasText() && !old->hasFormat(QString::fromLatin1(qv::kPasswordManagerHint))) {
            QByteArray earlier = old->text().toUtf8();
            if (std::size_t(earlier.size()) <= kMaxText)
                before.append(earlier);
            qv::wipe(earlier.data(), std::size_t(earlier.size()));
        }
    }

    // The data takes the buffer itself; no copy is left here.
    data = new ClipData(std::move(text), !plain);
    clipboard->setMimeData(data);
    if (!ownsClipboard()) {
        // The owner before, if any, goes on serving its own.
        qv::cli::answer("the X server did not give the clipboard\n");
        end(1);
    }
    if (!plain)
        lock.becomeOwner();
    qv::cli::answer("ok\n");

    // Ours no more: another program took it (or a restored text did).
    bool takenOff = false;
    const auto whenNotOurs = [&] {
        if (!ownsClipboard()) {
            if (!plain)
                lock.release();
            end(0);
        }
    };
    QObject::connect(clipboard, &QClipboard::changed, &app, [&](QClipboard::Mode mode) {
        if (mode == QClipboard::Clipboard)
            whenNotOurs();
    });
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, &app, whenNotOurs);
    watch.start(1000);

    std::unique_ptr<QSocketNotifier> knock;
    if (lock.listener() >= 0)
        knock = std::make_unique<QSocketNotifier>(lock.listener(), QSocketNotifier::Read);
    const auto takeOff = [&] {
        if (takenOff)
            return;
        takenOff = true;
        knock.reset();
        lock.takeOff(ownsClipboard, [&] {
            // The earlier text goes back through a process that never held
            // the password.
            if (before.isEmpty() || !qv::cli::spawnClipOwner(QByteArrayView(before), true).isEmpty())
                clipboard->clear();
        });
        QTimer::singleShot(200, &app, [&] { end(0); });
    };
    if (knock)
        QObject::connect(knock.get(), &QSocketNotifier::activated, &app, [&] {
            // A newer --clip has copied its password: this one goes quietly.
            if (lock.handOn(before))
                end(0);
        });
    const int signalFd = plain ? -1 : ::signalfd(-1, &ending, SFD_CLOEXEC | SFD_NONBLOCK);
    std::unique_ptr<QSocketNotifier> signalled;
    if (signalFd >= 0) {
        signalled = std::make_unique<QSocketNotifier>(signalFd, QSocketNotifier::Read);
        QObject::connect(signalled.get(), &QSocketNotifier::activated, &app, [&] {
            signalfd_siginfo info{};
            while (::read(signalFd, &info, sizeof info) == sizeof info) {
            }
            takeOff();
        });
    }
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &app, takeOff);
    if (seconds > 0)
        timer.start(seconds * 1000);
    end(app.exec());
}
