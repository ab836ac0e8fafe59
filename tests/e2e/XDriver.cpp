/*
 * Runs xdotool, xwininfo and xclip as short-lived commands on one X display and reads their
 * output. Windows are passed around as the id strings xdotool prints. Searches and waits poll
 * these commands until a deadline and report absence through their result, while a failed input
 * command throws. Only the clipboard owner is a lasting process, held by the object.
 */
#include "tests/e2e/XDriver.h"

#include "tests/support/SpawnedProgram.h"

#include <algorithm>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace e2e {

using qv::test::CommandResult;
using qv::test::runCommand;
using qv::test::SpawnedProgram;
using qv::test::SpawnOptions;

XDriver::XDriver(std::vector<std::string> environment) : environment_(std::move(environment)) {}

void XDriver::pause(std::chrono::milliseconds ms) { std::this_thread::sleep_for(ms); }

std::string XDriver::run(const std::vector<std::string>& argv, bool mustSucceed) const
{
    CommandResult r = runCommand(argv, environment_, 20s);
    // Searches pass false, because xdotool search exits with an error when nothing matches, and
    // that is an ordinary answer while polling.
    if (mustSucceed && !r.ok()) {
        std::string line;
        for (const auto& a : argv)
            line += a + ' ';
        throw std::runtime_error("command failed: " + line);
    }
    return r.output;
}

std::optional<std::string> XDriver::findWindow(const std::string& titleRegex, std::chrono::milliseconds timeout) const
{
    std::string found;
    waitUntil(
        [&] {
            std::istringstream ids(run({"xdotool", "search", "--onlyvisible", "--name", titleRegex}, false));
            // Extraction takes the first id when several windows match, and leaves found empty
            // when the output is empty.
            return bool(ids >> found);
        },
        timeout);
    if (found.empty())
        return std::nullopt;
    return found;
}

std::vector<std::string> XDriver::topLevelWindows() const
{
    std::istringstream ids(run({"xdotool", "search", "--onlyvisible", "--maxdepth", "1", "--class", ".*"}, false));
    return {std::istream_iterator<std::string>(ids), std::istream_iterator<std::string>()};
}

std::optional<std::string> XDriver::findNewWindow(const std::vector<std::string>& before,
                                                  std::chrono::milliseconds timeout) const
{
    std::optional<std::string> found;
    waitUntil(
        [&] {
            // The loop does not stop at the first hit, so of several new windows the last one
            // listed is returned.
            for (const auto& id : topLevelWindows())
                if (std::find(before.begin(), before.end(), id) == before.end())
                    found = id;
            return found.has_value();
        },
        timeout);
    return found;
}

bool XDriver::waitWindowGone(const std::string& window, std::chrono::milliseconds timeout) const
{
    return waitUntil(
        [&] {
            CommandResult r = runCommand({"xwininfo", "-id", window}, environment_, 5s);
            // A destroyed window makes xwininfo fail, and an unmapped one is no longer IsViewable,
            // so a window that is merely hidden counts as gone as well.
            return !r.ok() || r.output.find("IsViewable") == std::string::npos;
        },
        timeout);
}

Rect XDriver::geometry(const std::string& window) const
{
    // xdotool prints X=, Y=, WIDTH=, HEIGHT= lines with --shell.
    std::istringstream lines(run({"xdotool", "getwindowgeometry", "--shell", window}));
    Rect r;
    for (std::string line; std::getline(lines, line);) {
        auto eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string name = line.substr(0, eq);
        // The value is converted before the name is looked at, so lines that are not kept must
        // hold a number too. "WIDTH=800" gives the name WIDTH and the value 800.
        const int value = std::stoi(line.substr(eq + 1));
        if (name == "X")
            r.x = value;
        if (name == "Y")
            r.y = value;
        if (name == "WIDTH")
            r.width = value;
        if (name == "HEIGHT")
            r.height = value;
    }
    return r;
}

void XDriver::click(const std::string& window, int x, int y) const
{
    // The move is relative to the window, but the click goes to whatever lies under the pointer,
    // so a popup covering the point would receive it.
    run({"xdotool", "mousemove", "--window", window, std::to_string(x), std::to_string(y)});
    run({"xdotool", "click", "1"});
}

// With --sync the command returns only once the window has the focus, so keys sent next do not go
// to the previous one.
void XDriver::focus(const std::string& window) const { run({"xdotool", "windowfocus", "--sync", window}); }

// The "--" ends the options, so text starting with a dash is typed and not parsed.
void XDriver::type(const std::string& text) const { run({"xdotool", "type", "--delay", "15", "--", text}); }

void XDriver::key(const std::string& keys) const
{
    std::vector<std::string> argv{"xdotool", "key", "--delay", "30"};
    std::istringstream names(keys);
    // xdotool wants each key as its own argument, so "ctrl+a BackSpace" becomes two, pressed in
    // that order.
    for (std::string k; names >> k;)
        argv.push_back(k);
    run(argv);
}

std::optional<std::string> XDriver::clipboard(const std::string& target) const
{
    CommandResult r = runCommand({"xclip", "-selection", "clipboard", "-o", "-t", target}, environment_, 10s);
    // xclip fails when nobody owns the clipboard or the owner does not offer the target. Callers
    // that poll can treat the empty result as "not yet".
    if (!r.ok())
        return std::nullopt;
    return r.output;
}

void XDriver::ownClipboard(const std::string& file)
{
    // The previous helper ends before the new one starts, so two of them never compete for the
    // clipboard.
    clipboardOwner_.reset();
    SpawnOptions options;
    options.environment = environment_;
    options.quiet = true;
    // With -quiet xclip stays in the foreground instead of forking away, which ties the ownership
    // to the process held here. The call does not wait for the clipboard to be taken, so callers
    // must poll for the content.
    clipboardOwner_ = std::make_unique<SpawnedProgram>(
        std::vector<std::string>{"xclip", "-selection", "clipboard", "-quiet", "-i", file}, options);
}

} // namespace e2e
