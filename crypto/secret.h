#pragma once

// Holders for memory that held a secret: one wipe point per scope instead of
// wipe-and-rethrow blocks. Every path out of the scope, an exception included,
// goes through the destructor.
//
// Where the project wipes, and why. Passwords, passphrases and keys are the
// secrets; freed memory is not cleared by the allocator and ends up in core
// dumps, swap and the next allocation, so whatever held a secret is wiped
// before it is freed, and a buffer that grows wipes the storage it leaves:
// - key material: the RC4 tables and the SHA-1 state (Burn), the passphrase's
//   digest, the passphrase's copies in the engine and the CLI;
// - the list's text and line table (VirtualBuffer wipes before it unmaps and
//   grows by moving pages, never by copying; a replaced line's old units are
//   wiped in place; Encrypt and Decrypt drop the old storage wiped);
// - list files on their way in and out: the read chunks and decoded units of
//   LoadFromFile, the encoded chunks of SaveToFile, FileReader's growing
//   buffer, the cipher walk's line buffer (SecretBytes, WipeOnExit).
// Not wiped: what the caller holds (QString copies from text(), Qt's own
// widget and clipboard buffers), the kernel's page cache, and a process
// killed outright. Wiping narrows the window; it does not replace an
// encrypted swap or disabled core dumps.

#include "crypto/wipe.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace qv {

// A growable byte buffer that wipes whatever it held: on destruction, on
// clear(), and its old storage whenever it grows into new storage.
class SecretBytes {
public:
    SecretBytes() = default;
    explicit SecretBytes(std::size_t size) { resize(size); }
    ~SecretBytes() { release(); }
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;
    SecretBytes(SecretBytes&& other) noexcept { swap(other); }
    SecretBytes& operator=(SecretBytes&& other) noexcept
    {
        if (this != &other) {
            release();
            swap(other);
        }
        return *this;
    }

    std::uint8_t* data() { return data_.get(); }
    const std::uint8_t* data() const { return data_.get(); }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

    // New bytes are zero.
    void resize(std::size_t size);
    void append(const void* bytes, std::size_t count);
    // Wipes the bytes and forgets them; the storage is kept.
    void clear();

private:
    void reserve(std::size_t capacity);
    void release();
    void swap(SecretBytes& other) noexcept;

    std::unique_ptr<std::uint8_t[]> data_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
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

} // namespace qv
