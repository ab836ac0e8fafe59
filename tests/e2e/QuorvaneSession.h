#pragma once

// One run of the program on a display of its own, with a private home and
// temporary folder; everything it started is gone when the session ends.

#include "tests/e2e/ChildProcess.h"
#include "tests/e2e/VirtualDisplay.h"
#include "tests/e2e/XDriver.h"

#include <filesystem>
#include <memory>
#include <string>

namespace e2e {

// Window-relative centres of the main window's controls at 96 dpi: panels
// stacked from the top, buttons on the count panel at y 79 + 6, 29 high.
struct Point {
    int x, y;
};
namespace at {
constexpr Point typeList{7 + 156, 22 + 10};      // cbb1: 7, 22, 312 x 21
constexpr Point lengthList{331 + 61, 22 + 10};   // cbb2: 331, 22, 122 x 21
constexpr Point repeats{7 + 8, 56 + 8};          // chk1's box: 7, 56
constexpr Point count{7 + 36, 95 + 10};          // lbledt1: 7, 95, 72 x 21
constexpr int buttonY = 79 + 6 + 14;
constexpr Point generate{89 + 22, buttonY};
constexpr Point copy{141 + 16, buttonY};
constexpr Point save{181 + 16, buttonY};
constexpr Point open{221 + 16, buttonY};
constexpr Point encrypt{261 + 16, buttonY};
constexpr Point decrypt{301 + 16, buttonY};
constexpr Point clearAll{341 + 16, buttonY};
constexpr Point exit{421 + 16, buttonY};
} // namespace at

class QuorvaneSession {
public:
    QuorvaneSession();
    ~QuorvaneSession();

    XDriver& x() { return *driver_; }
    const std::string& window() const { return window_; }
    const std::filesystem::path& folder() const { return folder_; }
    ChildProcess& program() { return *program_; }
    const std::string& display() const { return display_->name(); }

    void click(Point p) { driver_->click(window_, p.x, p.y); }
    // Picks entry `index` of a drop-down list by opening it with the pointer
    // and walking its entries with the keyboard.
    void choose(Point list, int index);
    void setCount(const std::string& text);

    // Types into the modal window with the given title and accepts with Enter.
    void answerDialog(const std::string& title, const std::string& text);
    // Runs a file dialog: the full path typed into its file-name field, Enter.
    void answerFileDialog(const std::string& title, const std::filesystem::path& path);

    // Closes the modal window with the given title by Esc.
    void cancelDialog(const std::string& title);

    // Copy, and the clipboard's plain text once the program has put it there
    // (the clipboard first holds a marker of ours, so a stale text never passes).
    std::string copy();

private:
    std::filesystem::path folder_;
    std::unique_ptr<VirtualDisplay> display_;
    std::unique_ptr<XDriver> driver_;
    std::unique_ptr<ChildProcess> program_;
    std::string window_;
};

} // namespace e2e
