#pragma once

// Holders for memory that held a secret: one wipe point per scope instead of
// wipe-and-rethrow blocks. Every path out of the scope, an exception included,
// goes through the destructor. The family: WipingAllocator under SecretVector
// (growable bytes: age keys, plaintext chunks, opened files) and SecretBytes
// (the same storage, wiped on clear() and shrink too: read and write chunks,
// and the CLI's SecretText, a view of it as UTF-16 lines); SecretArray for
// fixed-size keys; WipeOnExit for a container the caller owns.
//
// Where the project wipes, and why. Passwords, passphrases and keys are the
// secrets; freed memory is not cleared by the allocator and ends up in core
// dumps, swap and the next allocation, so whatever held a secret is wiped
// before it is freed, and a buffer that grows wipes the storage it leaves:
// - key material: the RC4 tables and the SHA-1 state (Burn), the passphrase's
//   digest, the passphrase's copies in the engine and the CLI, the age file
//   key, derived keys and private scalars (SecretArray);
// - the list's text and line table (VirtualBuffer wipes before it unmaps and
//   grows by moving pages, never by copying; a replaced line's old units are
//   wiped in place; Encrypt and Decrypt drop the old storage wiped);
// - list files on their way in and out: the read chunks and decoded units of
//   LoadFromFile, ListFileWriter's chunks, FileReader's growing buffer,
//   LineCipher's line buffer, sealed lists' plaintext (SecretBytes,
//   SecretVector, WipeOnExit).
// Not wiped: what the caller holds (QString copies from text(), Qt's own
// widget and clipboard buffers), the kernel's page cache, and a process
// killed outright. Wiping narrows the window; it does not replace an
// encrypted swap or disabled core dumps.
//
// Blocks of a page or more also get pages of their own, locked out of swap
// within RLIMIT_MEMLOCK and left out of core dumps (crypto/memoryguard.h).
// Smaller ones (keys, a line, a passphrase) stay on the heap: locking them
// would lock and split the heap's own mappings, and the process makes no
// core file at all (guardProcessMemory).

#include "crypto/memoryguard.h"
#include "crypto/wipe.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <span>
#include <utility>
#include <vector>

namespace qv {

// Wipes every block before giving it back, so a vector leaves nothing behind
// when it grows, shrinks to fit or dies.
template <class T>
struct WipingAllocator {
    using value_type = T;
    WipingAllocator() noexcept = default;
    template <class U>
    WipingAllocator(const WipingAllocator<U>&) noexcept
    {
    }
    T* allocate(std::size_t n)
    {
        if (n > SIZE_MAX / sizeof(T))
            throw std::bad_alloc();
        if (ownPages(n))
            return static_cast<T*>(allocateSecretPages(n * sizeof(T)));
        return static_cast<T*>(::operator new(n * sizeof(T)));
    }
    void deallocate(T* p, std::size_t n) noexcept
    {
        if (ownPages(n))
            return freeSecretPages(p, n * sizeof(T));
        wipe(p, n * sizeof(T));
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
    bool operator==(const WipingAllocator<U>&) const noexcept
    {
        return true;
    }

private:
    static bool ownPages(std::size_t n) noexcept { return n * sizeof(T) >= memoryPageSize(); }
};

using SecretVector = std::vector<std::uint8_t, WipingAllocator<std::uint8_t>>;

// Appends bytes in one copy (insert() would construct them one by one).
inline void append(SecretVector& to, std::span<const std::uint8_t> bytes)
{
    const std::size_t old = to.size();
    to.resize(old + bytes.size());
    if (!bytes.empty())
        std::memcpy(to.data() + old, bytes.data(), bytes.size());
}

// Fixed-size secret: keys and scalars.
template <std::size_t N>
struct SecretArray {
    std::array<std::uint8_t, N> bytes{};
    SecretArray() = default;
    SecretArray(const SecretArray&) = default;
    SecretArray& operator=(const SecretArray&) = default;
    ~SecretArray() { wipe(bytes.data(), N); }
    std::uint8_t* data() noexcept { return bytes.data(); }
    const std::uint8_t* data() const noexcept { return bytes.data(); }
    static constexpr std::size_t size() noexcept { return N; }
};

// A SecretVector whose bytes are also wiped when they are cleared or cut
// off, and whose new bytes are zero.
class SecretBytes {
public:
    SecretBytes() = default;
    explicit SecretBytes(std::size_t size) { resize(size); }
    ~SecretBytes() = default; // the allocator wipes
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;
    SecretBytes(SecretBytes&& other) noexcept = default;
    SecretBytes& operator=(SecretBytes&& other) noexcept = default;

    std::uint8_t* data() { return bytes_.data(); }
    const std::uint8_t* data() const { return bytes_.data(); }
    std::size_t size() const { return bytes_.size(); }
    bool empty() const { return bytes_.empty(); }

    void resize(std::size_t size)
    {
        if (size < bytes_.size())
            wipe(bytes_.data() + size, bytes_.size() - size);
        bytes_.resize(size, 0);
    }
    void append(const void* bytes, std::size_t count)
    {
        qv::append(bytes_, {static_cast<const std::uint8_t*>(bytes), count});
    }
    // Wipes the bytes and forgets them; the storage is kept.
    void clear()
    {
        wipe(bytes_.data(), bytes_.size());
        bytes_.clear();
    }

private:
    SecretVector bytes_;
};

// Wipes a container's elements when the scope ends (std::string, std::vector,
// QByteArray, QString: anything with data() and size()). The container must
// not reallocate behind the guard's back; wipe before growing it.
template <typename Container>
class WipeOnExit {
public:
    explicit WipeOnExit(Container& container) : container_(container) {}
    ~WipeOnExit()
    {
        if (container_.size() > 0)
            wipe(container_.data(), std::size_t(container_.size()) * sizeof(*container_.data()));
    }
    WipeOnExit(const WipeOnExit&) = delete;
    WipeOnExit& operator=(const WipeOnExit&) = delete;

private:
    Container& container_;
};

// The mime type desktop clipboard managers read to keep a secret out of
// their history; every clipboard text of passwords offers it.
inline constexpr char kPasswordManagerHint[] = "x-kde-passwordManagerHint";

} // namespace qv
