/*
 * Starts the program on a private X display with a throwaway home folder, and turns test steps
 * into pointer and key events on its windows. The constructor brings up the display, then the
 * driver, then the program, and keeps the main window's id, which clicks are aimed at. Each dialog
 * step waits for its window, sends keys and then waits for it to go, so the next step does not
 * meet a window that is still closing. A wait that runs out becomes a runtime_error naming what
 * was missing.
 */
#include "tests/e2e/QuorvaneSession.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace e2e {

namespace {

std::filesystem::path makeFolder()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "quorvane-e2e-XXXXXX").string();
    // mkdtemp overwrites the six X characters in place, so it needs the string's own writable
    // buffer, and afterwards pattern holds the real path.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    return pattern;
}

} // namespace

QuorvaneSession::QuorvaneSession(const std::vector<std::string>& arguments) : folder_(makeFolder())
{
    // A destructor does not run for an object whose constructor throws, so the handler below
    // undoes the work itself, in the destructor's order.
    try {
        display_ = std::make_unique<VirtualDisplay>();
        driver_ = std::make_unique<XDriver>(display_->environment());

        const auto home = folder_ / "home";
        const auto runtime = folder_ / "run";
        std::filesystem::create_directories(home);
        std::filesystem::create_directories(runtime);
        // This replaces the mode left by the umask with exactly 0700, since a runtime directory
        // has to be accessible to its owner alone.
        std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);

        qv::test::SpawnOptions options;
        options.environment = display_->environment();
        // Qt's own widget dialogs, no desktop portal or toolkit theme, and a
        // home of our own so the file dialog starts in a clean folder.
        options.environment.insert(options.environment.end(),
                                   {"QT_QPA_PLATFORM=xcb", "QT_QPA_PLATFORMTHEME=", "LANG=C.UTF-8", "NO_AT_BRIDGE=1",
                                    "HOME=" + home.string(), "XDG_RUNTIME_DIR=" + runtime.string()});
        std::vector<std::string> command{QV_PROGRAM};
        command.insert(command.end(), arguments.begin(), arguments.end());
        program_ = std::make_unique<qv::test::SpawnedProgram>(command, options);
        // The anchors make the whole title match, so another window with the name inside a longer
        // title is not taken for the main one.
        auto found = driver_->findWindow("^Quorvane$");
        if (!found)
            throw std::runtime_error("the main window did not appear");
        window_ = *found;
        // No window manager runs on this display to hand out the focus, so it is set explicitly
        // before any keys are sent.
        driver_->focus(window_);
    } catch (...) {
        program_.reset();
        display_.reset();
        std::filesystem::remove_all(folder_);
        throw;
    }
}

QuorvaneSession::~QuorvaneSession()
{
    // The program goes first, while its display still exists, and the folder last, once the
    // program can no longer write into it. The error_code overload keeps a failed removal from
    // throwing out of the destructor.
    program_.reset();
    display_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

void QuorvaneSession::choose(Point list, int index)
{
    // Keys sent before the list has opened would reach the closed box and
    // leave the list open afterwards, swallowing the next click.
    const auto before = driver_->topLevelWindows();
    click(list);
    auto popup = driver_->findNewWindow(before);
    if (!popup)
        throw std::runtime_error("the drop-down list did not open");
    // Home makes the walk independent of the entry selected before. Index 2 gives "Home Down Down
    // Return", and index 0 just "Home Return".
    std::string keys = "Home";
    for (int i = 0; i < index; ++i)
        keys += " Down";
    driver_->key(keys + " Return");
    if (!driver_->waitWindowGone(*popup))
        throw std::runtime_error("the drop-down list stayed open");
}

void QuorvaneSession::setCount(const std::string& text)
{
    // The click puts the focus in the field, and the old text is selected and deleted before
    // typing. An empty text therefore leaves the field empty.
    click(at::count);
    driver_->key("ctrl+a BackSpace");
    if (!text.empty())
        driver_->type(text);
}

void QuorvaneSession::answerDialog(const std::string& title, const std::string& text)
{
    // The title becomes part of a regular expression, so characters special to one act as a
    // pattern here.
    auto dialog = driver_->findWindow("^" + title + "$");
    if (!dialog)
        throw std::runtime_error("no window \"" + title + "\"");
    driver_->focus(*dialog);
    // The text goes to whichever field holds the focus once the dialog has it, as no field is
    // clicked.
    driver_->type(text);
    driver_->key("Return");
    if (!driver_->waitWindowGone(*dialog))
        throw std::runtime_error("window \"" + title + "\" stayed open");
}

void QuorvaneSession::cancelDialog(const std::string& title)
{
    auto dialog = driver_->findWindow("^" + title + "$");
    if (!dialog)
        throw std::runtime_error("no window \"" + title + "\"");
    driver_->focus(*dialog);
    driver_->key("Escape");
    if (!driver_->waitWindowGone(*dialog))
        throw std::runtime_error("window \"" + title + "\" stayed open");
}

std::string QuorvaneSession::copy()
{
    static const std::string marker = "clipboard not yet written";
    const auto markerFile = folder_ / "marker";
    // The file is written once per session and reused by later calls. The temporary stream closes
    // at the end of its statement, so the bytes are on file before the helper reads them.
    if (!std::filesystem::exists(markerFile)) {
        std::ofstream(markerFile, std::ios::binary) << marker;
    }
    driver_->ownClipboard(markerFile.string());
    // The helper takes the clipboard in its own time. Pressing Copy before the marker is readable
    // could let the helper take the clipboard back from the program.
    if (!XDriver::waitUntil([&] { return driver_->clipboard("UTF8_STRING") == marker; }))
        throw std::runtime_error("could not take the clipboard");
    click(at::copy);
    std::string text;
    // Both an unreadable clipboard and the marker mean "not yet". Copying the same text twice is
    // still noticed, because the marker stands between the two copies.
    if (!XDriver::waitUntil([&] {
            auto t = driver_->clipboard("UTF8_STRING");
            if (!t || *t == marker)
                return false;
            text = *t;
            return true;
        }))
        throw std::runtime_error("Copy did not reach the clipboard");
    return text;
}

void QuorvaneSession::answerFileDialog(const std::string& title, const std::filesystem::path& path,
                                       const std::string& nextTitle, const std::string& question)
{
    auto dialog = driver_->findWindow("^" + title + "$");
    if (!dialog)
        throw std::runtime_error("no file dialog \"" + title + "\"");
    // Taken while the dialog is open, so the dialog itself counts as known and only windows that
    // appear later are candidates for closing below.
    const auto before = driver_->topLevelWindows();
    driver_->focus(*dialog);
    // The file-name field has the focus when the dialog opens.
    driver_->key("ctrl+a BackSpace");
    driver_->type(path.string());
    // The field's completer list may take the first Enter.
    bool closed = false;
    // Enter is sent again only while the dialog remains, at most three times. With a question
    // given, each round first allows it 3 s to appear and accepts it, since the dialog cannot
    // close before it is answered.
    for (int attempt = 0; attempt < 3 && !closed; ++attempt) {
        driver_->key("Return");
        if (const auto asked = question.empty() ? std::nullopt : driver_->findWindow("^" + question + "$", 3s)) {
            driver_->focus(*asked);
            driver_->key("Return");
            driver_->waitWindowGone(*asked, 3s);
        }
        closed = driver_->waitWindowGone(*dialog, 3s);
    }
    if (!closed)
        throw std::runtime_error("file dialog \"" + title + "\" stayed open");
    // The completer fills its list from a background scan and can open it
    // after the dialog has gone; left open, it would swallow the next click.
    XDriver::waitUntil(
        [&] {
            // The zero timeout makes this a brief look rather than a wait. When next is empty, the
            // comparison below holds for every id, so each new window gets Escape.
            const auto next = nextTitle.empty() ? std::nullopt : driver_->findWindow("^" + nextTitle + "$", 0ms);
            for (const auto& id : driver_->topLevelWindows()) {
                if (std::find(before.begin(), before.end(), id) == before.end() && id != next) {
                    driver_->key("Escape");
                    driver_->waitWindowGone(id, 3s);
                }
            }
            // Never reporting success keeps the polling going for the whole 300 ms, so a list that
            // opens late in that time is still caught.
            return false;
        },
        300ms);
}

} // namespace e2e
