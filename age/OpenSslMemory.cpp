/*
 * Splits OpenSSL's allocations between malloc and direct mappings by size. mapLarge records each
 * mapping in a table, where release and reallocate look a pointer up to learn which kind it is;
 * one not found there belongs to malloc. The mutex guards the table, and the liveBlocks count
 * spares the lock while no mapping exists.
 */
#include "age/OpenSslMemory.h"

#include <openssl/crypto.h>

#include <sys/mman.h>

#include <malloc.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace qv::age {
namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kLargeBlock = std::size_t{32} << 20;

struct LargeBlock {
    void* start = nullptr;
    void* mapping = nullptr;
    std::size_t mappingLength = 0;
    std::size_t size = 0;
};

// Few large blocks live at once (one per scrypt running); a full table falls
// back to malloc.
std::mutex blocksMutex;
// Constant-initialised like the mutex and the count, so it is usable when another file's static
// initialiser installs the allocator first.
std::array<LargeBlock, 16> blocks;
std::atomic<int> liveBlocks{0};

void* mapLarge(std::size_t size)
{
    const std::size_t rounded = (size + kHugePage - 1) / kHugePage * kHugePage;
    // The spare 2 MiB leaves room to move start up to a boundary: 32 MiB and one byte round to 34
    // MiB and map 36, and a mapping at 0x301000 starts its block at 0x400000.
    const std::size_t length = rounded + kHugePage;
    void* mapping = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED)
        return nullptr;
    void* start =
        reinterpret_cast<void*>((reinterpret_cast<std::uintptr_t>(mapping) + kHugePage - 1) & ~(kHugePage - 1));
    madvise(start, rounded, MADV_HUGEPAGE); // a hint; refused where THP is off
    std::lock_guard lock(blocksMutex);
    for (LargeBlock& block : blocks) {
        if (!block.start) {
            // Keeps the size asked for, not the mapped length, as reallocate copies by it.
            block = {start, mapping, length, size};
            liveBlocks.fetch_add(1);
            return start;
        }
    }
    munmap(mapping, length);
    return std::malloc(size);
}

// Unmaps p when it is a large block; false when it came from malloc.
bool unmapLarge(void* p, std::size_t* size = nullptr)
{
    // Null must go no further: free slots have a null start and would match.
    if (!p || liveBlocks.load() == 0)
        return false;
    std::lock_guard lock(blocksMutex);
    for (LargeBlock& block : blocks) {
        if (block.start == p) {
            if (size)
                *size = block.size;
            munmap(block.mapping, block.mappingLength);
            block = {};
            liveBlocks.fetch_sub(1);
            return true;
        }
    }
    return false;
}

std::size_t largeSize(void* p)
{
    if (!p || liveBlocks.load() == 0)
        return 0;
    std::lock_guard lock(blocksMutex);
    for (const LargeBlock& block : blocks)
        if (block.start == p)
            return block.size;
    return 0;
}

void* allocate(std::size_t size, const char*, int) { return size >= kLargeBlock ? mapLarge(size) : std::malloc(size); }

void release(void* p, const char*, int)
{
    if (!unmapLarge(p))
        std::free(p);
}

void* reallocate(void* p, std::size_t size, const char* file, int line)
{
    const std::size_t oldLarge = largeSize(p);
    if (oldLarge == 0 && size < kLargeBlock)
        return std::realloc(p, size);
    // As with realloc, the old block survives a failed allocation. A block that is or becomes
    // large is moved, even when it shrinks.
    void* moved = allocate(size, file, line);
    if (moved && p) {
        std::memcpy(moved, p, std::min(size, oldLarge ? oldLarge : malloc_usable_size(p)));
        release(p, file, line);
    }
    return moved;
}

} // namespace

bool installLargeBlockAllocator() { return CRYPTO_set_mem_functions(allocate, reallocate, release) == 1; }

} // namespace qv::age
