#include "dialogs/ClipboardScrub.h"

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QTimer>

#include <xcb/xcb.h>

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

} // namespace

// Sees the paste requests and the property deletions that drive a transfer
// in pieces (INCR) before Qt answers them; the scrub runs after the answer.
class ClipboardScrub::Filter final : public QAbstractNativeEventFilter {
public:
    explicit Filter(ClipboardScrub& scrub) : scrub_(scrub) {}
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (type != "xcb_generic_event_t")
            return false;
        const auto kind = static_cast<xcb_generic_event_t*>(message)->response_type & 0x7f;
        if (kind == XCB_SELECTION_REQUEST || kind == XCB_PROPERTY_NOTIFY)
            scrub_.schedule();
        return false;
    }

private:
    ClipboardScrub& scrub_;
};

ClipboardScrub::ClipboardScrub()
{
    if (x11Connection()) {
        filter_ = std::make_unique<Filter>(*this);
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
