/*
 * Gives the process its own user and mount namespaces and lays a small tmpfs over /tmp there, so
 * files written under /tmp stay in memory. The folders under /tmp that the Wayland socket needs
 * are opened before the tmpfs hides them, then bound back at their old paths. Each step relies on
 * the one before it, and the first failure ends the sequence with a text naming the step and the
 * system's reason.
 */
#include "cli/clipowner/PrivateTmp_linux.h"

#include "cli/clipowner/ToolProcess_linux.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace qv::cli {
namespace {

bool writeFile(const char* path, const std::string& text)
{
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // A short write counts as failure, since the id maps accept a single write only.
    const bool written = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    return ::close(fd) == 0 && written;
}

// Folders under /tmp the Wayland socket needs, to be kept in sight.
std::vector<std::string> foldersToKeep()
{
    std::vector<std::string> folders;
    std::string display = environment("WAYLAND_DISPLAY");
    // With WAYLAND_DISPLAY=/tmp/run/wayland-0 the second entry is /tmp/run; a bare name such as
    // wayland-0 gives an empty string, which the test below drops.
    for (std::string folder : {environment("XDG_RUNTIME_DIR"),
                               display.starts_with('/') ? display.substr(0, display.rfind('/')) : std::string()})
        if (folder.starts_with("/tmp/"))
            folders.push_back(folder);
    return folders;
}

bool makeFolders(const std::string& path)
{
    // The search begins past "/tmp/": /tmp/a/b creates /tmp/a, then finds no further slash and
    // creates the whole path.
    for (std::size_t slash = 5; slash != std::string::npos;) {
        slash = path.find('/', slash + 1);
        const std::string part = path.substr(0, slash);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

} // namespace

QString enterPrivateTmp()
{
    // Read before unshare: in the new user namespace the ids show as the overflow id until the
    // maps are written.
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    const std::vector<std::string> keep = foldersToKeep();
    std::vector<int> kept;
    // The text is built before the descriptors are closed, as close may overwrite errno.
    const auto fail = [&](const char* step) {
        const QString reason = QStringLiteral("no /tmp of its own for wl-copy (%1: %2)")
                                   .arg(QString::fromLatin1(step), QString::fromLocal8Bit(std::strerror(errno)));
        for (int fd : kept)
            ::close(fd);
        return reason;
    };
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
        return fail("user namespaces");
    // The kernel takes gid_map from an unprivileged process only after setgroups is denied. "1000
    // 1000 1" maps the one id onto itself.
    if (!writeFile("/proc/self/setgroups", "deny") ||
        !writeFile("/proc/self/uid_map", std::to_string(uid) + ' ' + std::to_string(uid) + " 1") ||
        !writeFile("/proc/self/gid_map", std::to_string(gid) + ' ' + std::to_string(gid) + " 1"))
        return fail("user namespaces");
    // Ends mount propagation, so the mounts made below stay in this namespace.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return fail("mount");
    // Opened in the new namespace: a mount of the old one cannot be bound.
    for (const std::string& folder : keep)
        kept.push_back(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (::mount("tmpfs", "/tmp", "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, "mode=0700,size=8m") != 0)
        return fail("mount");
    for (std::size_t i = 0; i < keep.size(); ++i) {
        // The path now leads into the empty tmpfs, but the descriptor still refers to the folder
        // beneath it.
        const std::string source = "/proc/self/fd/" + std::to_string(kept[i]);
        if (kept[i] < 0 || !makeFolders(keep[i]) ||
            ::mount(source.c_str(), keep[i].c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0)
            return fail(keep[i].c_str());
    }
    for (int fd : kept)
        ::close(fd);
    return {};
}

} // namespace qv::cli
