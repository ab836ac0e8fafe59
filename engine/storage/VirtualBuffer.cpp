#include "engine/storage/VirtualBuffer.h"

#include "crypto/memoryguard.h"
#include "crypto/wipe.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <sys/mman.h>
#include <utility>

namespace qv {
namespace {

std::size_t pageSize() { return memoryPageSize(); }

constexpr std::size_t kLargePage = std::size_t(2) << 20;

std::size_t roundUp(std::size_t bytes, std::size_t unit) { return (bytes + unit - 1) / unit * unit; }

} // namespace

VirtualBuffer::VirtualBuffer(std::size_t maxBytes) : maxBytes_(roundUp(maxBytes, kLargePage)) {}

VirtualBuffer::~VirtualBuffer() { release(committed_); }

VirtualBuffer::VirtualBuffer(VirtualBuffer&& other) noexcept
    : base_(std::exchange(other.base_, nullptr)), maxBytes_(other.maxBytes_),
      reserved_(std::exchange(other.reserved_, 0)), committed_(std::exchange(other.committed_, 0)),
      locked_(std::exchange(other.locked_, 0))
{
}

VirtualBuffer& VirtualBuffer::operator=(VirtualBuffer&& other) noexcept
{
    if (this != &other) {
        release(committed_);
        base_ = std::exchange(other.base_, nullptr);
        maxBytes_ = other.maxBytes_;
        reserved_ = std::exchange(other.reserved_, 0);
        committed_ = std::exchange(other.committed_, 0);
        locked_ = std::exchange(other.locked_, 0);
    }
    return *this;
}

void VirtualBuffer::ensure(std::size_t bytes)
{
    if (bytes <= committed_)
        return;
    if (bytes > maxBytes_)
        throw std::bad_alloc();
    // Grow by a sixteenth at least, so commits stay few and the slack small;
    // past one large page, in whole large pages, so the kernel can back the
    // region with them (a fault per 4 KiB page is costly on some machines).
    const std::size_t step = std::max({bytes - committed_, committed_ / 16, std::size_t(64) << 10});
    const std::size_t unit = committed_ + step >= kLargePage ? kLargePage : pageSize();
    const std::size_t target = std::min(roundUp(committed_ + step, unit), maxBytes_);
    if (target > reserved_)
        reserve(target);
    if (mprotect(base_ + committed_, target - committed_, PROT_READ | PROT_WRITE) != 0)
        throw std::bad_alloc();
    // Locked from the start while the budget lasts; the rest is only kept
    // out of dumps (the whole reservation is).
    if (locked_ == committed_ && lockPages(base_ + committed_, target - committed_))
        locked_ = target;
    committed_ = target;
}

void VirtualBuffer::reserve(std::size_t bytes)
{
    // Address space only, aligned to a large page: nothing counts against
    // memory until committed.
    const std::size_t size = std::min(roundUp(std::max(2 * bytes, kLargePage), kLargePage), maxBytes_);
    const std::size_t span = size + kLargePage;
    void* p = mmap(nullptr, span, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED)
        throw std::bad_alloc();
    auto* start = static_cast<std::byte*>(p);
    auto* aligned = reinterpret_cast<std::byte*>(roundUp(reinterpret_cast<std::uintptr_t>(start), kLargePage));
    if (aligned > start)
        munmap(start, std::size_t(aligned - start));
    const std::size_t tail = std::size_t(start + span - (aligned + size));
    if (tail)
        munmap(aligned + size, tail);
    madvise(aligned, size, MADV_HUGEPAGE);
    excludeFromDumps(aligned, size);
    if (committed_) {
        // The committed pages move over; none stays behind at the old place.
        void* moved = mremap(base_, committed_, committed_, MREMAP_MAYMOVE | MREMAP_FIXED, aligned);
        if (moved == MAP_FAILED) {
            if (mprotect(aligned, committed_, PROT_READ | PROT_WRITE) != 0) {
                munmap(aligned, size);
                throw std::bad_alloc();
            }
            std::memcpy(aligned, base_, committed_);
            wipe(base_, committed_);
            unlockPages(base_, std::exchange(locked_, 0));
            if (lockPages(aligned, committed_))
                locked_ = committed_;
        }
        // Moved pages keep their lock.
    }
    if (base_)
        munmap(base_, reserved_);
    base_ = aligned;
    reserved_ = size;
}

void VirtualBuffer::release(std::size_t usedBytes)
{
    if (!base_)
        return;
    wipe(base_, std::min(usedBytes, committed_));
    unlockPages(base_, locked_);
    munmap(base_, reserved_);
    base_ = nullptr;
    reserved_ = 0;
    committed_ = 0;
    locked_ = 0;
}

} // namespace qv
