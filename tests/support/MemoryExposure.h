#pragma once

// What another process, or a crash, could get out of a process's memory: the
// oracles of the memory-guard tests.

#include "tests/support/ForkedFunction.h"

#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace qv::test {

// Leaves this process, and every program it starts, without any capability
// (root included: the bounding set goes too). A process with capabilities
// its reader lacks is guarded by those alone, dumpable or not, so both sides
// of peerOpensMemoryOf drop them. Returns an error text or "".
inline std::string dropCapabilities()
{
    for (int cap = 0; cap < 64; ++cap)
        prctl(PR_CAPBSET_DROP, cap, 0, 0, 0);
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct none[2]{};
    if (syscall(SYS_capset, &header, none) != 0)
        return std::string("cannot drop capabilities: ") + std::strerror(errno);
    return {};
}

// This process, and what it starts, as a user's shell leaves a program: core
// files allowed up to the hard limit, no capabilities. Returns an error text
// or "".
inline std::string runAsUsersProgram()
{
    rlimit core{};
    getrlimit(RLIMIT_CORE, &core);
    core.rlim_cur = core.rlim_max;
    setrlimit(RLIMIT_CORE, &core);
    return dropCapabilities();
}

// "refused" or "open": whether another process of the same user (both
// without capabilities, as users' programs run) can open pid's
// /proc/PID/mem, as a debugger or a thief would.
inline std::string peerOpensMemoryOf(pid_t pid)
{
    return runForked([pid] {
               if (std::string error = dropCapabilities(); !error.empty())
                   return error;
               const int fd = open(("/proc/" + std::to_string(pid) + "/mem").c_str(), O_RDONLY);
               if (fd >= 0) {
                   close(fd);
                   return std::string("open");
               }
               return errno == EACCES || errno == EPERM ? std::string("refused") : std::string(std::strerror(errno));
           })
        .output;
}

// The soft and hard core-file limits of pid, as /proc/PID/limits shows them
// ("0 0" when no core file can be written).
inline std::string coreLimitOf(pid_t pid)
{
    std::ifstream limits("/proc/" + std::to_string(pid) + "/limits");
    for (std::string line; std::getline(limits, line);)
        if (line.rfind("Max core file size", 0) == 0) {
            std::istringstream fields(line.substr(std::strlen("Max core file size")));
            std::string soft, hard;
            fields >> soft >> hard;
            return soft + " " + hard;
        }
    return "none";
}

// The VmFlags of the mapping of this process that holds address ("lo"
// locked, "dd" left out of core dumps), or "unmapped".
inline std::string vmFlagsAt(const void* address)
{
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    std::ifstream smaps("/proc/self/smaps");
    bool inside = false;
    for (std::string line; std::getline(smaps, line);) {
        unsigned long long start = 0, end = 0;
        if (std::sscanf(line.c_str(), "%llx-%llx ", &start, &end) == 2 && line.find(':') > line.find(' '))
            inside = at >= start && at < end;
        else if (inside && line.rfind("VmFlags:", 0) == 0)
            return line.substr(std::strlen("VmFlags:"));
    }
    return "unmapped";
}

// AddressSanitizer makes mlock a no-op that reports success, so under it no
// page ever shows as locked ("lo"); everything else is checked as usual.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kLocksShow = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kLocksShow = false;
#else
inline constexpr bool kLocksShow = true;
#endif
#else
inline constexpr bool kLocksShow = true;
#endif

inline bool hasVmFlag(const std::string& flags, const char* flag)
{
    return (" " + flags + " ").find(std::string(" ") + flag + " ") != std::string::npos;
}

} // namespace qv::test
