// A minimal X11 clipboard manager for the tests: owns CLIPBOARD_MANAGER, and
// on SAVE_TARGETS converts every target the clipboard's owner offers, takes
// the clipboard over and serves what it saved. Each saved target is logged
// to the file given (one "NAME: value" line, the value when it is short), and
// "ready" once it owns CLIPBOARD_MANAGER.
//   qv-test-clipboard-manager LOGFILE

#include <xcb/xcb.h>

#include <poll.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

// Shared by the helpers below; main sets the log file and the connection before it calls any of
// them, and the window before the first conversion.
xcb_connection_t* c;
xcb_window_t window;
FILE* logFile;

// The 0 lets the server create an atom it does not know yet, so XCB_ATOM_NONE comes back only when
// the request itself fails.
xcb_atom_t atom(const char* name)
{
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = reply ? reply->atom : XCB_ATOM_NONE;
    std::free(reply);
    return a;
}

// The name in the reply has no terminating NUL, so its length is passed along; a failed request
// gives an empty name.
std::string atomName(xcb_atom_t a)
{
    xcb_get_atom_name_reply_t* reply = xcb_get_atom_name_reply(c, xcb_get_atom_name(c, a), nullptr);
    std::string name =
        reply ? std::string(xcb_get_atom_name_name(reply), std::size_t(xcb_get_atom_name_name_length(reply))) : "";
    std::free(reply);
    return name;
}

// Flushed line by line because the test reads the file while this process is still running.
void log(const std::string& line)
{
    std::fprintf(logFile, "%s\n", line.c_str());
    std::fflush(logFile);
}

// Waits (5 s at most) for the SelectionNotify of a conversion we asked for;
// other events are dropped meanwhile, the owner answers nothing else of ours.
bool waitNotify(xcb_selection_notify_event_t& out)
{
    pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
    for (int waited = 0; waited < 5000;) {
        // Events already read from the socket sit in xcb's queue, where poll() cannot see them, so
        // the queue is drained before sleeping.
        while (xcb_generic_event_t* e = xcb_poll_for_event(c)) {
            // The owner sends its notify with SendEvent, which sets the top bit of the type;
            // without the mask the comparison would fail.
            const bool notify = (e->response_type & 0x7f) == XCB_SELECTION_NOTIFY;
            if (notify)
                out = *reinterpret_cast<xcb_selection_notify_event_t*>(e);
            std::free(e);
            // A notify without a property is the owner's refusal, so it ends the wait as a
            // failure.
            if (notify)
                return out.property != XCB_ATOM_NONE;
        }
        // Only polls that time out are counted: 50 idle ones of 100 ms reach the limit.
        if (poll(&fd, 1, 100) == 0)
            waited += 100;
    }
    return false;
}

// Has the selection's owner write one target into a property of our window and reads it back as
// type and bytes. Refusal, timeout and a failed read all give nullopt.
std::optional<std::pair<xcb_atom_t, std::string>> convert(xcb_atom_t selection, xcb_atom_t target, xcb_atom_t into)
{
    xcb_convert_selection(c, window, selection, target, into, XCB_CURRENT_TIME);
    xcb_flush(c);
    xcb_selection_notify_event_t notify{};
    if (!waitNotify(notify))
        return std::nullopt;
    // The 1 deletes the property once it is read to its end, leaving it free for the next
    // conversion. The length counts 4-byte units, so up to 64 MiB is read.
    xcb_get_property_reply_t* reply =
        xcb_get_property_reply(c, xcb_get_property(c, 1, window, into, XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 24), nullptr);
    if (!reply)
        return std::nullopt;
    std::pair<xcb_atom_t, std::string> value{
        reply->type, std::string(static_cast<const char*>(xcb_get_property_value(reply)),
                                 std::size_t(xcb_get_property_value_length(reply)))}; // in bytes
    std::free(reply);
    return value;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    logFile = std::fopen(argv[1], "a");
    c = xcb_connect(nullptr, nullptr);
    if (!logFile || xcb_connection_has_error(c))
        return 1;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    window = xcb_generate_id(c);
    // Never mapped: the window exists to own selections and to receive converted properties.
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    const xcb_atom_t clipboard = atom("CLIPBOARD"), manager = atom("CLIPBOARD_MANAGER"),
                     saveTargets = atom("SAVE_TARGETS"), targets = atom("TARGETS"), multiple = atom("MULTIPLE"),
                     timestamp = atom("TIMESTAMP"), incr = atom("INCR"), scratch = atom("QV_SAVED");
    xcb_set_selection_owner(c, window, manager, XCB_CURRENT_TIME);
    xcb_flush(c);
    log("ready");

    // While this is empty, requests for the clipboard are refused.
    std::map<xcb_atom_t, std::pair<xcb_atom_t, std::string>> saved; // target: type, bytes
    while (xcb_generic_event_t* e = xcb_wait_for_event(c)) {
        const int kind = e->response_type & 0x7f;
        // Another client has taken the clipboard, so the saved values are out of date.
        if (kind == XCB_SELECTION_CLEAR && reinterpret_cast<xcb_selection_clear_event_t*>(e)->selection == clipboard)
            saved.clear();
        if (kind != XCB_SELECTION_REQUEST) {
            std::free(e);
            continue;
        }
        const xcb_selection_request_event_t request = *reinterpret_cast<xcb_selection_request_event_t*>(e);
        std::free(e);
        // The answer starts as a refusal (no property); a branch below that serves the request
        // fills the property in.
        xcb_selection_notify_event_t answer{};
        answer.response_type = XCB_SELECTION_NOTIFY;
        answer.time = request.time;
        answer.requestor = request.requestor;
        answer.selection = request.selection;
        answer.target = request.target;
        answer.property = XCB_ATOM_NONE;
        if (request.selection == manager && request.target == saveTargets) {
            saved.clear();
            if (const auto list = convert(clipboard, targets, scratch)) {
                // The atoms are read from our own copy of the reply, so reusing the scratch
                // property in the loop does not disturb them. With 4-byte atoms, 12 bytes make 3
                // targets.
                const auto* atoms = reinterpret_cast<const xcb_atom_t*>(list->second.data());
                for (std::size_t k = 0; k < list->second.size() / sizeof(xcb_atom_t); ++k) {
                    const xcb_atom_t target = atoms[k];
                    // These describe the owner or ask it to act; they hold no content to keep.
                    if (target == targets || target == multiple || target == timestamp || target == saveTargets)
                        continue;
                    const auto value = convert(clipboard, target, scratch);
                    // INCR announces a transfer in pieces, and the property then holds no data, so
                    // such a target is left out.
                    if (!value || value->first == incr)
                        continue;
                    saved[target] = *value;
                    log(atomName(target) + ": " + (value->second.size() <= 64 ? value->second : "(long)"));
                }
                // Taken only after the last conversion; any earlier, the remaining requests would
                // come to this window instead of the old owner.
                xcb_set_selection_owner(c, window, clipboard, XCB_CURRENT_TIME);
            }
            // The notify tells the asking client that saving is over, so it must not go out before
            // the loop has finished.
            answer.property = request.property;
        } else if (request.selection == clipboard && !saved.empty()) {
            // Old clients may name no property; by convention the target's atom then serves as
            // one.
            const xcb_atom_t property = request.property ? request.property : request.target;
            if (request.target == targets) {
                // TARGETS is never in the map, so it is added here: 3 saved targets are offered as
                // 4 atoms.
                std::vector<xcb_atom_t> offered{targets};
                for (const auto& entry : saved)
                    offered.push_back(entry.first);
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, property, XCB_ATOM_ATOM, 32,
                                    std::uint32_t(offered.size()), offered.data());
                answer.property = property;
            } else if (const auto found = saved.find(request.target); found != saved.end()) {
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, property, found->second.first, 8,
                                    std::uint32_t(found->second.second.size()), found->second.second.data());
                answer.property = property;
            }
        }
        // With an empty event mask the event goes to the client that created the requestor window.
        // The property is written before this, so it is there when the client looks.
        xcb_send_event(c, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&answer));
        xcb_flush(c);
    }
    return 0;
}
