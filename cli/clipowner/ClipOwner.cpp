// quorvane-clip: the background process behind --clip. It reads one text from
// standard input, puts it on the clipboard (X11, or Wayland through
// cli/ClipWayland.h when there is no X display), writes "ok\n" on standard
// output (or the reason it cannot), and then serves pastes until the text is
// taken off: after SECONDS (0: never), or at once when another program takes
// the clipboard. It takes the text off only while the clipboard still holds
// it, restores the text that was there before through a fresh instance
// (--plain), which never saw the password, wipes its copies and exits.
//
//   quorvane-clip SECONDS     the password: marked secret, taken off later
//   quorvane-clip --plain     a restored text: served until another takes it

#include "cli/clipowner/Answer.h"
#include "cli/clipowner/ClipSpawn.h"
#include "cli/clipowner/ClipWayland.h"
#include "cli/clipowner/PrivateTmp_linux.h"
#include "crypto/memoryguard.h"
#include "crypto/secret.h"
#include "crypto/wipe.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

constexpr char kSecretHint[] = "x-kde-passwordManagerHint";
constexpr std::size_t kMaxText = std::size_t(1) << 20;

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
            list << QString::fromLatin1(kSecretHint);
        return list;
    }
    bool hasFormat(const QString& mimeType) const override { return formats().contains(mimeType); }

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override
    {
        if (secret_ && mimeType == QLatin1String(kSecretHint))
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

} // namespace

int main(int argc, char** argv)
{
    // Before the guard: a user namespace is set up through this process's
    // own /proc files, which an undumpable process may not write.
    const bool wayland = qv::cli::onWaylandOnly();
    const QString privateTmp = wayland ? qv::cli::enterPrivateTmp() : QString();
    qv::guardProcessMemory();
    const bool plain = argc == 2 && std::strcmp(argv[1], "--plain") == 0;
    const int seconds = plain || argc != 2 ? 0 : std::atoi(argv[1]);
    QByteArray text = readAllInput();
    ::close(STDIN_FILENO);
    if (text.isEmpty()) {
        qv::cli::answer("nothing to copy\n");
        return 1;
    }
    // Qt's Wayland clipboard serves only while a window has focus.
    if (wayland) {
        if (!privateTmp.isEmpty()) {
            qv::wipe(text.data(), std::size_t(text.size()));
            qv::cli::answer((privateTmp + QLatin1Char('\n')).toLocal8Bit().constData());
            return 1;
        }
        return qv::cli::serveOnWayland(text, seconds);
    }
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        qv::cli::answer("no display (neither DISPLAY nor WAYLAND_DISPLAY is set)\n");
        return 1;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    int qtArgc = 1;
    QGuiApplication app(qtArgc, argv);
    QClipboard* clipboard = QGuiApplication::clipboard();

    // What was there before, unless it is itself a secret (an earlier --clip).
    QByteArray before;
    if (!plain) {
        const QMimeData* old = clipboard->mimeData();
        if (old && old->hasText() && !old->hasFormat(QString::fromLatin1(kSecretHint)))
            before = old->text().toUtf8();
    }

    // The data takes the buffer itself; no copy is left here.
    auto* data = new ClipData(std::move(text), !plain);
    clipboard->setMimeData(data);
    if (!clipboard->ownsClipboard()) {
        qv::cli::answer("the X server did not give the clipboard\n");
        return 1;
    }
    qv::cli::answer("ok\n");

    // Ours no more: another program took it, or a newer --clip did.
    QObject::connect(clipboard, &QClipboard::changed, &app, [clipboard](QClipboard::Mode mode) {
        if (mode == QClipboard::Clipboard && !clipboard->ownsClipboard())
            QGuiApplication::quit();
    });
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &app, [&] {
        if (clipboard->ownsClipboard()) {
            // The earlier text goes back through a process that never held
            // the password. Pastes asked for while it started are queued
            // before the clipboard's change that ends this process, so each
            // is answered; the timer only guards against a change never told.
            if (!before.isEmpty() && qv::cli::spawnClipOwner(QByteArrayView(before), true).isEmpty()) {
                QTimer::singleShot(5000, &app, &QGuiApplication::quit);
                return;
            }
            clipboard->clear();
        }
        QGuiApplication::quit();
    });
    if (seconds > 0)
        timer.start(seconds * 1000);
    const int status = app.exec();
    qv::wipe(before.data(), std::size_t(before.size()));
    return status;
}
