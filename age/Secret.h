#pragma once

#include "crypto/wipe.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <span>
#include <utility>
#include <vector>

namespace qv::age {

// Allocator that wipes every block before giving it back, so a vector of
// secret bytes leaves nothing behind when it grows, shrinks to fit or dies.
template <class T>
struct WipingAllocator {
    using value_type = T;
    WipingAllocator() noexcept = default;
    template <class U>
    WipingAllocator(const WipingAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) { return static_cast<T*>(::operator new(n * sizeof(T))); }
    void deallocate(T* p, std::size_t n) noexcept
    {
        qv::wipe(p, n * sizeof(T));
        ::operator delete(p);
    }
    // Growing leaves new bytes uninitialised (they are written right after),
    // so resize() costs no per-byte loop on large buffers.
    template <class U>
    void construct(U* p) noexcept
    {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args)
    {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
    template <class U>
    bool operator==(const WipingAllocator<U>&) const noexcept { return true; }
};

// Growable secret bytes: keys, plaintext chunks, opened files.
using Secret = std::vector<std::uint8_t, WipingAllocator<std::uint8_t>>;

// Appends bytes in one copy (insert() would construct them one by one).
inline void append(Secret& to, std::span<const std::uint8_t> bytes)
{
    const std::size_t old = to.size();
    to.resize(old + bytes.size());
    if (!bytes.empty())
        std::memcpy(to.data() + old, bytes.data(), bytes.size());
}

// Fixed-size secret (file key, derived keys, private scalars).
template <std::size_t N>
struct SecretArray {
    std::array<std::uint8_t, N> bytes{};
    SecretArray() = default;
    SecretArray(const SecretArray&) = default;
    SecretArray& operator=(const SecretArray&) = default;
    ~SecretArray() { qv::wipe(bytes.data(), N); }
    std::uint8_t* data() noexcept { return bytes.data(); }
    const std::uint8_t* data() const noexcept { return bytes.data(); }
    static constexpr std::size_t size() noexcept { return N; }
};

using FileKey = SecretArray<16>;
using Key32 = SecretArray<32>;

} // namespace qv::age
