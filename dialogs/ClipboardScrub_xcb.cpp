#include "dialogs/ClipboardScrub.h"

#include "crypto/secret.h"

#include <QAbstractNativeEventFilter>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QTimer>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace qv {
namespace {

// libxcb's XCB_QUEUE_BUFFER_SIZE (xcbint.h, unchanged since 2006): requests
// that fit in what is left of the queue are copied into it.
constexpr std::size_t kQueueBytes = 16384;
constexpr std::size_t kRequestHeaderBytes = sizeof(xcb_change_property_request_t);

xcb_connection_t* x11Connection()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t internAtom(xcb_connection_t* connection, const char* name)
{
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, std::uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

} // namespace

// Sees the paste requests and the property deletions that drive a transfer
// in pieces (INCR) before Qt answers them; the scrub runs after the answer.
// Latin-1 requests (STRING, TEXT) it answers itself: Qt converts for them in
// buffers of its own that it frees unwiped.
class ClipboardScrub::Filter final : public QAbstractNativeEventFilter {
public:
    Filter(ClipboardScrub& scrub, xcb_connection_t* connection)
        : scrub_(scrub), connection_(connection), clipboard_(internAtom(connection, "CLIPBOARD")),
          text_(internAtom(connection, "TEXT"))
    {
    }
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (type != "xcb_generic_event_t")
            return false;
        const auto kind = static_cast<xcb_generic_event_t*>(message)->response_type & 0x7f;
        if (kind != XCB_SELECTION_REQUEST && kind != XCB_PROPERTY_NOTIFY)
            return false;
        scrub_.schedule();
        if (kind != XCB_SELECTION_REQUEST || !scrub_.watched_)
            return false;
        const auto* request = static_cast<const xcb_selection_request_event_t*>(message);
        if (request->selection != clipboard_ || (request->target != XCB_ATOM_STRING && request->target != text_) ||
            QGuiApplication::clipboard()->mimeData() != scrub_.watched_)
            return false;
        answerLatin1(*request, static_cast<const QMimeData*>(scrub_.watched_.data())->text());
        return true;
    }

private:
    void answerLatin1(const xcb_selection_request_event_t& request, const QString& text)
    {
        // A requestor of before ICCCM names no property: the target is used.
        const xcb_atom_t property = request.property ? request.property : request.target;
        SecretBytes latin1(std::size_t(text.size()));
        for (qsizetype k = 0; k < text.size(); ++k)
            latin1.data()[k] = text[k].unicode() < 0x100 ? std::uint8_t(text[k].unicode()) : std::uint8_t('?');
        xcb_selection_notify_event_t notify{};
        notify.response_type = XCB_SELECTION_NOTIFY;
        notify.time = request.time;
        notify.requestor = request.requestor;
        notify.selection = request.selection;
        notify.target = request.target;
        notify.property = XCB_ATOM_NONE;
        // One request, or none: no transfer in pieces for this old format.
        if (latin1.size() + kRequestHeaderBytes <= std::size_t(xcb_get_maximum_request_length(connection_)) * 4) {
            xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, request.requestor, property, XCB_ATOM_STRING, 8,
                                std::uint32_t(latin1.size()), latin1.data());
            notify.property = property;
        }
        xcb_send_event(connection_, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&notify));
        xcb_flush(connection_);
    }

    ClipboardScrub& scrub_;
    xcb_connection_t* connection_;
    xcb_atom_t clipboard_;
    xcb_atom_t text_;
};

ClipboardScrub::ClipboardScrub()
{
    if (xcb_connection_t* connection = x11Connection()) {
        filter_ = std::make_unique<Filter>(*this, connection);
        QCoreApplication::instance()->installNativeEventFilter(filter_.get());
    }
}

ClipboardScrub::~ClipboardScrub()
{
    if (filter_ && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(filter_.get());
}

void ClipboardScrub::watch(QObject* data)
{
    if (!filter_)
        return;
    watched_ = data;
    // Its last answers go with it.
    connect(data, &QObject::destroyed, this, [this] { scrubNow(); });
}

void ClipboardScrub::schedule()
{
    if (!watched_ || scheduled_)
        return;
    scheduled_ = true;
    QTimer::singleShot(0, this, [this] {
        scheduled_ = false;
        scrubNow();
    });
}

void ClipboardScrub::scrubNow()
{
    xcb_connection_t* connection = x11Connection();
    if (!connection || xcb_connection_has_error(connection))
        return;
    if (!window_) {
        // Unmapped and of our own: its property changes reach nobody.
        window_ = xcb_generate_id(connection);
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    }
    static const std::vector<std::uint8_t> zeros(kQueueBytes - kRequestHeaderBytes, 0);
    // Empty after a flush, the queue takes the whole request: a header, and
    // zeros over everything else. Twice, for the rare flush after which libxcb
    // puts a request of its own first (and the zeros go out uncopied).
    for (int pass = 0; pass < 2; ++pass) {
        xcb_flush(connection);
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_CUT_BUFFER7, XCB_ATOM_STRING, 8,
                            std::uint32_t(zeros.size()), zeros.data());
    }
    xcb_delete_property(connection, window_, XCB_ATOM_CUT_BUFFER7);
    xcb_flush(connection);
}

} // namespace qv
