/*
 * Grows, shrinks and empties a secret's buffer, wiping the bytes it gives up before their storage
 * is freed or reused.
 */
#include "crypto/secret.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace qv {

void SecretBytes::resize(std::size_t size)
{
    // At least doubling keeps repeated appends cheap: a capacity of 8 asked for 9 becomes 16.
    if (size > capacity_)
        reserve(std::max(size, capacity_ * 2));
    if (size > size_)
        std::memset(data_.get() + size_, 0, size - size_);
    else if (size < size_)
        wipe(data_.get() + size, size_ - size);
    size_ = size;
}

void SecretBytes::append(const void* bytes, std::size_t count)
{
    // bytes must not point into this buffer: growing frees the old block before the copy.
    if (count == 0)
        return;
    const std::size_t at = size_;
    resize(size_ + count);
    std::memcpy(data_.get() + at, bytes, count);
}

void SecretBytes::clear()
{
    wipe(data_.get(), size_);
    size_ = 0;
}

void SecretBytes::reserve(std::size_t capacity)
{
    // Allocating first means a throwing new leaves the old contents intact.
    std::unique_ptr<std::uint8_t[]> grown(new std::uint8_t[capacity]);
    if (size_ > 0)
        std::memcpy(grown.get(), data_.get(), size_);
    wipe(data_.get(), capacity_);
    data_ = std::move(grown);
    capacity_ = capacity;
}

void SecretBytes::release()
{
    wipe(data_.get(), capacity_);
    data_.reset();
    size_ = capacity_ = 0;
}

void SecretBytes::swap(SecretBytes& other) noexcept
{
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
}

} // namespace qv
