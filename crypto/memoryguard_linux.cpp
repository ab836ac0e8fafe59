#include "crypto/memoryguard.h"

#include "crypto/wipe.h"

#include <atomic>
#include <cstdint>
#include <new>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace qv {
namespace {

std::size_t roundUp(std::size_t bytes, std::size_t unit) { return (bytes + unit - 1) / unit * unit; }

// Our own count against the soft limit: root (CAP_IPC_LOCK) is not held to
// it by the kernel, and must not pin a whole list's gigabytes either.
std::atomic<std::size_t> lockedBytes{0};

// Read at each lock: the limit can change while the program runs.
std::size_t lockBudget() noexcept
{
    rlimit limit{};
    if (getrlimit(RLIMIT_MEMLOCK, &limit) != 0)
        return 0;
    return limit.rlim_cur == RLIM_INFINITY ? SIZE_MAX : std::size_t(limit.rlim_cur);
}

// An allocation's mapping starts with this, so freeing knows its size and
// whether its pages count against the budget.
struct alignas(64) PagesHeader {
    std::size_t mapped;
    bool locked;
};

} // namespace

void guardProcessMemory() noexcept
{
    const rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

std::size_t memoryPageSize() noexcept
{
    static const std::size_t size = std::size_t(sysconf(_SC_PAGESIZE));
    return size;
}

bool lockPages(void* pages, std::size_t bytes) noexcept
{
    if (bytes == 0)
        return false;
    const std::size_t before = lockedBytes.fetch_add(bytes);
    if (before + bytes > lockBudget() || before + bytes < before || mlock(pages, bytes) != 0) {
        lockedBytes.fetch_sub(bytes);
        return false;
    }
    return true;
}

void unlockPages(void* pages, std::size_t bytes) noexcept
{
    if (bytes == 0)
        return;
    munlock(pages, bytes);
    lockedBytes.fetch_sub(bytes);
}

void excludeFromDumps(void* pages, std::size_t bytes) noexcept
{
    if (bytes)
        madvise(pages, bytes, MADV_DONTDUMP);
}

void* allocateSecretPages(std::size_t bytes)
{
    const std::size_t mapped = roundUp(sizeof(PagesHeader) + bytes, memoryPageSize());
    if (mapped < bytes)
        throw std::bad_alloc();
    void* p = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        throw std::bad_alloc();
    excludeFromDumps(p, mapped);
    auto* header = ::new (p) PagesHeader{mapped, lockPages(p, mapped)};
    return header + 1;
}

void freeSecretPages(void* p, std::size_t bytes) noexcept
{
    if (!p)
        return;
    auto* header = static_cast<PagesHeader*>(p) - 1;
    const PagesHeader pages = *header;
    wipe(p, bytes);
    if (pages.locked)
        unlockPages(header, pages.mapped);
    munmap(header, pages.mapped);
}

} // namespace qv
