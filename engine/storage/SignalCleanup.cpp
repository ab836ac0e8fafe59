#include "engine/storage/SignalCleanup.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace qv {
namespace {

// Kept where a signal handler can reach them without allocating.
struct Slot {
    std::atomic<bool> used{false};
    int folder = -1;
    char name[NAME_MAX + 1];
};
constexpr int kSlots = 32;
Slot slots[kSlots];

// Every signal whose default action ends the process, real-time ones too.
constexpr int kFixed[] = {SIGHUP,  SIGINT,    SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,    SIGFPE,
                          SIGUSR1, SIGSEGV,   SIGUSR2, SIGPIPE, SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU,
                          SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS};
struct sigaction previous[NSIG];

void removeAll() noexcept
{
    for (Slot& slot : slots)
        if (slot.used.load())
            ::unlinkat(slot.folder, slot.name, 0);
}

void onSignal(int signal, siginfo_t* info, void* context)
{
    const int saved = errno;
    const struct sigaction& before = previous[signal];
    // A handler of the program's own decides; the save goes on if it returns.
    if (before.sa_handler != SIG_DFL && before.sa_handler != SIG_IGN) {
        if (before.sa_flags & SA_SIGINFO)
            before.sa_sigaction(signal, info, context);
        else
            before.sa_handler(signal);
        errno = saved;
        return;
    }
    removeAll();
    // The default action, as if nobody had caught it: the signal is held
    // while this handler runs and arrives as soon as it returns.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
    raise(signal);
    errno = saved;
}

void catchSignal(int signal)
{
    struct sigaction before {};
    if (sigaction(signal, nullptr, &before) != 0)
        return;
    // nohup and trap '' leave a signal ignored, and so it stays.
    if (before.sa_handler == SIG_IGN)
        return;
    previous[signal] = before;
    struct sigaction action {};
    action.sa_sigaction = onSignal;
    action.sa_mask = before.sa_mask;
    action.sa_flags = (before.sa_flags & (SA_RESTART | SA_ONSTACK)) | SA_SIGINFO;
    sigaction(signal, &action, nullptr);
}

void installCleanup()
{
    static std::once_flag once;
    std::call_once(once, [] {
        for (int signal : kFixed)
            catchSignal(signal);
        for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal)
            catchSignal(signal);
        std::atexit(removeAll);
    });
}

} // namespace

int registerTemporaryFile(int folder, const char* name) noexcept
{
    const std::size_t length = std::strlen(name);
    if (length > NAME_MAX)
        return -1;
    installCleanup();
    static std::mutex claim;
    const std::lock_guard lock(claim);
    for (int k = 0; k < kSlots; ++k) {
        Slot& slot = slots[k];
        if (slot.used.load())
            continue;
        // The name is in place before a handler can see the slot.
        slot.folder = folder;
        std::memcpy(slot.name, name, length + 1);
        slot.used.store(true);
        return k;
    }
    return -1;
}

void unregisterTemporaryFile(int slot) noexcept
{
    if (slot >= 0 && slot < kSlots)
        slots[slot].used.store(false);
}

SignalHold::SignalHold() noexcept
{
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &saved_);
}

SignalHold::~SignalHold() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }

} // namespace qv
