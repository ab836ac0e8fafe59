// The window on Wayland: a headless weston of the test's own, the window on
// Qt's Wayland platform, Generate, Copy and Encrypt pressed from inside (the
// headless compositor has no seat: no input from outside, no clipboard), and the protocol
// the compositor received read back: the window a toplevel titled
// "Quorvane", the passphrase dialog a toplevel whose parent is that window.

#include "tests/support/SpawnedProgram.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <thread>

using namespace qv::test;

namespace {

// The id of the toplevel the client titled title, or empty.
std::string toplevelTitled(const std::string& log, const std::string& title)
{
    const std::regex titled("xdg_toplevel@([0-9]+)\\.set_title\\(\"" + title + "\"\\)");
    std::smatch match;
    return std::regex_search(log, match, titled) ? match[1].str() : std::string();
}

TEST(WaylandEndToEnd, WindowWorksAndItsDialogIsTransientForIt)
{
    std::string folder = (std::filesystem::temp_directory_path() / "quorvane-wayland-XXXXXX").string();
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    const std::string runtime = folder + "/run";
    std::filesystem::create_directories(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    const std::string socket = "quorvane-test";

    SpawnOptions westonOptions;
    westonOptions.environment = {"PATH=/usr/bin:/bin", "XDG_RUNTIME_DIR=" + runtime, "HOME=" + folder};
    westonOptions.quiet = true;
    {
        SpawnedProgram weston({QV_WESTON, "--no-config", "--backend=headless-backend.so", "--socket=" + socket,
                               "--idle-time=0", "--shell=desktop-shell.so"},
                              westonOptions);
        for (int waited = 0; waited < 200 && !std::filesystem::exists(runtime + "/" + socket); ++waited)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_TRUE(std::filesystem::exists(runtime + "/" + socket)) << "weston did not start";

        const CommandResult run = runCommand(
            {QV_WAYLAND_DRIVER},
            {"PATH=/usr/bin:/bin", "XDG_RUNTIME_DIR=" + runtime, "WAYLAND_DISPLAY=" + socket, "HOME=" + folder,
             "QT_QPA_PLATFORM=wayland", "QT_QPA_PLATFORMTHEME=", "WAYLAND_DEBUG=1", "LANG=C.UTF-8", "NO_AT_BRIDGE=1",
             // Qt 6.4's Wayland input method crashes a focused line edit when
             // the compositor has no seat, as the headless one has none.
             "QT_IM_MODULE=none"},
            std::chrono::seconds(60));
        const std::string& out = run.output;
        EXPECT_TRUE(run.ok()) << out.substr(out.size() > 4000 ? out.size() - 4000 : 0);
        EXPECT_NE(out.find("platform wayland\n"), std::string::npos);
        EXPECT_NE(out.find("exposed 1\n"), std::string::npos);
        EXPECT_NE(out.find("generated 5\n"), std::string::npos);
        // Without a seat no client may own the clipboard (Qt says so); the
        // X11 end-to-end tests read it back. With a seat, it must hold the list.
        if (out.find("Can't set clipboard contents with no wl_seats available") == std::string::npos) {
            EXPECT_NE(out.find("copied 5 lines, LF only\n"), std::string::npos);
        }
        EXPECT_NE(out.find("copy without a box\n"), std::string::npos);
        EXPECT_NE(out.find("dialog transient 1 modal 1 type-dialog 1\n"), std::string::npos);
        EXPECT_NE(out.find("encrypted 1\n"), std::string::npos);

        // What the compositor was told.
        const std::string window = toplevelTitled(out, "Quorvane");
        const std::string dialog = toplevelTitled(out, "Passphrase");
        ASSERT_FALSE(window.empty()) << "the window is no titled toplevel";
        ASSERT_FALSE(dialog.empty()) << "the dialog is no titled toplevel";
        EXPECT_NE(out.find("xdg_toplevel@" + dialog + ".set_parent(xdg_toplevel@" + window + ")"), std::string::npos)
            << "the dialog is not transient for the window";
    }
    std::filesystem::remove_all(folder);
}

} // namespace
