/*
 * Drives a program through a pseudo-terminal by one loop that collects its output, answers
 * passphrase prompts and watches a deadline, then reaps the child and fills in the result. The
 * single-passphrase form passes a one-element list to the general form. Two helpers read and write
 * whole files as raw bytes.
 */
#include "tests/support/AgeTool.h"

#include <pty.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>

namespace qv::test {

ToolResult runOnTerminal(const std::vector<std::string>& argv, const std::string& passphrase, int timeoutSeconds)
{
    return runOnTerminalAnswering(argv, {passphrase}, timeoutSeconds);
}

ToolResult runOnTerminalAnswering(const std::vector<std::string>& argv, const std::vector<std::string>& answers,
                                  int timeoutSeconds)
{
    std::size_t answered = 0;
    ToolResult result;
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid < 0)
        return result;
    if (pid == 0) {
        std::vector<char*> args;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        // execv needs a null pointer at the end of the array; args borrows the strings in argv,
        // which outlive the call.
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    std::size_t answeredUpTo = 0;
    for (;;) {
        pollfd p{master, POLLIN, 0};
        // Waits at most 200 ms, so the deadline below is checked even while the program prints
        // nothing.
        const int ready = poll(&p, 1, 200);
        if (ready > 0) {
            char buf[4096];
            const ssize_t n = read(master, buf, sizeof buf);
            if (n <= 0)
                break; // EIO once the child closed the terminal
            result.terminal.append(buf, static_cast<std::size_t>(n));
            // A prompt is text since the last answer that mentions the
            // passphrase and waits after a colon.
            const std::string recent = result.terminal.substr(answeredUpTo);
            // For "Enter passphrase: " the last ": " is at 16 and only a blank follows, so it
            // counts as waiting. "assphrase" matches either case of the first letter.
            const std::size_t colon = recent.rfind(": ");
            if (recent.find("assphrase") != std::string::npos && colon != std::string::npos &&
                recent.find_first_not_of(' ', colon + 1) == std::string::npos) {
                // With two answers, a third prompt takes index min(2, 1) = 1, the last one again.
                const std::string line = answers[std::min(answered++, answers.size() - 1)] + "\r";
                if (write(master, line.data(), line.size()) < 0)
                    break;
                // Without this, the next output would find the same prompt and answer it twice.
                answeredUpTo = result.terminal.size();
            }
        }
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            break;
        }
    }
    int status = 0;
    // Reaped before master is closed, since closing it hangs up the child's terminal.
    waitpid(pid, &status, 0);
    close(master);
    if (WIFEXITED(status) && std::chrono::steady_clock::now() <= deadline)
        result.exitCode = WEXITSTATUS(status);
    return result;
}

std::string readFile(const std::string& path)
{
    // One read of the known size: byte-wise iteration costs seconds on 100 MB.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in)
        return {};
    // The stream was opened at its end, so tellg is the file's size.
    std::string data(static_cast<std::size_t>(in.tellg()), '\0');
    in.seekg(0);
    in.read(data.data(), static_cast<std::streamsize>(data.size()));
    return data;
}

void writeFile(const std::string& path, const std::string& data)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

} // namespace qv::test
