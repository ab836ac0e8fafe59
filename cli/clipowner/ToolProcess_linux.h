#pragma once

// The tools quorvane-clip runs on Wayland (wl-copy, wl-paste): found on
// PATH, started with their own descriptors, and never waited for without
// end.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace qv::cli {

// The most a tool's answer may hold.
constexpr std::size_t kMaxPaste = std::size_t(1) << 20;
constexpr int kToolMilliseconds = 5000; // a wl-copy or wl-paste that takes longer is stuck

std::string environment(const char* name);
// The executable name on PATH, empty when there is none.
std::string findTool(const char* name);
long long nowMs();
void sleepMs(long long ms);

// argv with standard input and output from the given descriptors (-1:
// /dev/null), its messages to /dev/null. Unless it is to outlive this
// process (a wl-copy of the earlier text, which serves from the process
// started here), it is killed when this process ends, however it ends: the
// password's wl-copy never serves after its owner.
pid_t start(const std::vector<std::string>& argv, int input, int output, bool outlives = false);
// The exit status, or -1 when it failed to end in time (then it is killed).
int waitFor(pid_t pid, int milliseconds = kToolMilliseconds);

// What a tool printed, in one buffer that never grows and is wiped.
class ToolOutput {
public:
    ToolOutput();
    ~ToolOutput();
    ToolOutput(const ToolOutput&) = delete;
    ToolOutput& operator=(const ToolOutput&) = delete;
    std::string_view view() const { return {bytes_.get(), size_}; }

    // Runs argv to its end; false when it fails, is stuck or says too much.
    bool capture(const std::vector<std::string>& argv);

private:
    std::unique_ptr<char[]> bytes_;
    std::size_t size_ = 0;
};

} // namespace qv::cli
