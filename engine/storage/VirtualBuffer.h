#pragma once

#include <cstddef>

namespace qv {

// A byte region of fixed maximum size, committed piece by piece as it is
// needed. Address space is reserved in proportion to what is committed (twice
// it, at least one large page) and the reservation grows by moving the pages
// (mremap), so growing is never a copy and leaves no stale copy of the
// contents behind; data() may change when ensure() grows the region.
// The used bytes are wiped before the region is given back. The region never
// goes into a core dump, and its first pages are locked out of swap as far
// as RLIMIT_MEMLOCK allows (crypto/memoryguard.h).
class VirtualBuffer {
public:
    explicit VirtualBuffer(std::size_t maxBytes = 0);
    ~VirtualBuffer();
    VirtualBuffer(VirtualBuffer&& other) noexcept;
    VirtualBuffer& operator=(VirtualBuffer&& other) noexcept;
    VirtualBuffer(const VirtualBuffer&) = delete;
    VirtualBuffer& operator=(const VirtualBuffer&) = delete;

    std::byte* data() const { return base_; }
    std::size_t maxBytes() const { return maxBytes_; }
    std::size_t committed() const { return committed_; }
    // Commits at least bytes (at most maxBytes). Throws std::bad_alloc.
    void ensure(std::size_t bytes);
    // Wipes the first usedBytes and gives the whole region back.
    void release(std::size_t usedBytes);

private:
    void reserve(std::size_t bytes);

    std::byte* base_ = nullptr;
    std::size_t maxBytes_ = 0;
    std::size_t reserved_ = 0;
    std::size_t committed_ = 0;
    std::size_t locked_ = 0; // the first locked_ bytes are mlocked
};

} // namespace qv
