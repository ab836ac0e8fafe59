#pragma once

// One run of the program on a display of its own, with a private home and
// temporary folder; everything it started is gone when the session ends.

#include "app/MainWindowLayout.h"
#include "tests/support/SpawnedProgram.h"
#include "tests/e2e/VirtualDisplay.h"
#include "tests/e2e/XDriver.h"

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace e2e {

// Window-relative points of the main window's controls at 96 dpi, taken from
// the layout table the window is built from.
struct Point {
    int x, y;
};
namespace at {
constexpr Point centreOf(std::string_view name)
{
    const QRect r = qv::MainWindowLayout::windowRect(name);
    return {r.x() + r.width() / 2, r.y() + r.height() / 2};
}
constexpr Point typeList = centreOf("cbb1");
constexpr Point lengthList = centreOf("cbb2");
// The check box's indicator, at its left end.
constexpr Point repeats{qv::MainWindowLayout::windowRect("chk1").x() + 8, centreOf("chk1").y};
constexpr Point count = centreOf("lbledt1");
constexpr Point generate = centreOf("btn5");
constexpr Point copy = centreOf("btn4");
constexpr Point save = centreOf("btn3");
constexpr Point open = centreOf("btn9");
constexpr Point encrypt = centreOf("btn7");
constexpr Point decrypt = centreOf("btn6");
constexpr Point clearAll = centreOf("btn8");
constexpr Point exit = centreOf("btn1");
} // namespace at

class QuorvaneSession {
public:
    // arguments: the program's command line after its name.
    explicit QuorvaneSession(const std::vector<std::string>& arguments = {});
    ~QuorvaneSession();

    XDriver& x() { return *driver_; }
    const std::string& window() const { return window_; }
    const std::filesystem::path& folder() const { return folder_; }
    qv::test::SpawnedProgram& program() { return *program_; }
    const std::string& display() const { return display_->name(); }

    void click(Point p) { driver_->click(window_, p.x, p.y); }
    // Picks entry `index` of a drop-down list by opening it with the pointer
    // and walking its entries with the keyboard.
    void choose(Point list, int index);
    void setCount(const std::string& text);

    // Types into the modal window with the given title and accepts with Enter.
    void answerDialog(const std::string& title, const std::string& text);
    // Runs a file dialog: the full path typed into its file-name field, Enter.
    // A window titled nextTitle that the program opens next is left open; a
    // question titled question that the dialog asks first gets Enter (its
    // default answer).
    void answerFileDialog(const std::string& title, const std::filesystem::path& path,
                          const std::string& nextTitle = {}, const std::string& question = {});

    // Closes the modal window with the given title by Esc.
    void cancelDialog(const std::string& title);

    // Copy, and the clipboard's plain text once the program has put it there
    // (the clipboard first holds a marker of ours, so a stale text never passes).
    std::string copy();

private:
    std::filesystem::path folder_;
    std::unique_ptr<VirtualDisplay> display_;
    std::unique_ptr<XDriver> driver_;
    std::unique_ptr<qv::test::SpawnedProgram> program_;
    std::string window_;
};

} // namespace e2e
