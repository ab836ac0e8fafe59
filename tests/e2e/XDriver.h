#pragma once

// Drives X clients from outside, as a user would: real pointer and key events
// through the XTEST extension (xdotool), the real clipboard (xclip). Every
// wait polls with a deadline instead of sleeping a fixed time.

#include "tests/support/SpawnedProgram.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace e2e {

using namespace std::chrono_literals;

struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
};

class XDriver {
public:
    explicit XDriver(std::vector<std::string> environment);

    // A visible window whose title matches the regular expression.
    std::optional<std::string> findWindow(const std::string& titleRegex, std::chrono::milliseconds timeout = 20s) const;
    // The visible windows right below the root (no window manager here, so
    // every top-level window and popup is one of them).
    std::vector<std::string> topLevelWindows() const;
    // A visible top-level window that is not among `before`.
    std::optional<std::string> findNewWindow(const std::vector<std::string>& before,
                                             std::chrono::milliseconds timeout = 20s) const;
    bool waitWindowGone(const std::string& window, std::chrono::milliseconds timeout = 20s) const;
    Rect geometry(const std::string& window) const;

    // Coordinates relative to the window's top-left corner.
    void click(const std::string& window, int x, int y) const;
    void focus(const std::string& window) const;
    void type(const std::string& text) const;
    void key(const std::string& keys) const; // xdotool key names, e.g. "ctrl+a Return"

    std::optional<std::string> clipboard(const std::string& target) const;
    // Makes a helper process the clipboard's owner, holding the given file's
    // bytes until another client takes the clipboard over.
    void ownClipboard(const std::string& file);

    // Polls until pred() holds; returns its last value.
    template <typename Pred>
    static bool waitUntil(Pred pred, std::chrono::milliseconds timeout = 20s)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!pred()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            pause(50ms);
        }
        return true;
    }
    static void pause(std::chrono::milliseconds ms);

private:
    std::string run(const std::vector<std::string>& argv, bool mustSucceed = true) const;

    std::vector<std::string> environment_;
    std::unique_ptr<qv::test::SpawnedProgram> clipboardOwner_;
};

} // namespace e2e
