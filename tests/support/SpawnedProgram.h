#pragma once

// Starts a program (fork and exec) in a process group of its own: whatever it
// starts dies with it, because the destructor kills the whole group, also when
// a test fails. A function of the test itself is forked by ForkedFunction.h.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace qv::test {

struct SpawnOptions {
    std::vector<std::string> environment; // "NAME=value"; replaces the parent's
    bool captureOutput = false;           // stdout into a pipe, read by wait()
    int inheritedFd = -1;                 // passed on to the child as fd 3
    bool quiet = false;                   // stderr to /dev/null
};

class SpawnedProgram {
public:
    SpawnedProgram(const std::vector<std::string>& argv, const SpawnOptions& options);
    ~SpawnedProgram();
    SpawnedProgram(const SpawnedProgram&) = delete;
    SpawnedProgram& operator=(const SpawnedProgram&) = delete;

    // The exit status (128 + signal when killed), or nothing on timeout.
    std::optional<int> wait(std::chrono::milliseconds timeout);
    bool running();
    const std::string& output() const { return output_; }
    pid_t pid() const { return pid_; }
    void killGroup();

private:
    void drainOutput(int timeoutMs);

    pid_t pid_ = -1;
    int outFd_ = -1;
    std::optional<int> status_;
    std::string output_;
};

// Runs a short command to its end; kills it when it outlives the timeout.
struct CommandResult {
    std::optional<int> status;
    std::string output;
    bool ok() const { return status && *status == 0; }
};
CommandResult runCommand(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                         std::chrono::milliseconds timeout);

} // namespace qv::test
