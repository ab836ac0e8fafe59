/*
 * Starts an Xvfb server and learns its display number through a pipe, which the constructor reads
 * before it returns, so a constructed object already has a usable name. The server lives as long
 * as the object, and clients reach it through the DISPLAY entry of the environment handed out
 * here.
 */
#include "tests/e2e/VirtualDisplay.h"

#include <cstdlib>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace e2e {

namespace {

std::string readDisplayNumber(int fd)
{
    // Each pass counts as 50 ms whether it waited or read a byte, which bounds the loop at 400
    // passes, about 20 s. For "99\n" it returns "99".
    std::string number;
    for (int waited = 0; waited < 20000; waited += 50) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0)
            continue;
        char c = 0;
        // End of file lands here too: a server that exits without reporting ends the wait at once.
        if (read(fd, &c, 1) != 1)
            break;
        if (c == '\n')
            return number;
        number += c;
    }
    throw std::runtime_error("Xvfb did not report its display");
}

} // namespace

VirtualDisplay::VirtualDisplay()
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    qv::test::SpawnOptions options;
    options.environment = {"PATH=/usr/bin:/bin"};
    options.inheritedFd = fds[1];
    server_ = std::make_unique<qv::test::SpawnedProgram>(std::vector<std::string>{"Xvfb", "-displayfd", "3", "-screen",
                                                                                  "0", "1024x768x24", "-nolisten",
                                                                                  "tcp", "-noreset"},
                                                         options);
    // The parent's copy of the write end must go, or the read end would never see end of file if
    // the server died.
    close(fds[1]);
    try {
        name_ = ":" + readDisplayNumber(fds[0]);
    } catch (...) {
        close(fds[0]);
        throw;
    }
    close(fds[0]);
}

std::vector<std::string> VirtualDisplay::environment() const
{
    return {"DISPLAY=" + name_, std::string("PATH=") + (getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin")};
}

} // namespace e2e
