#pragma once

#include <cstddef>
#include <cstdint>

namespace qv {

// Fills n bytes at p with value, then tells the optimiser the memory is read
// (an empty asm with a memory clobber), so the store survives dead-store
// elimination even when p is freed right after. Every key, table, digest and
// context that held secret material goes through here before it is released.
void wipe(void* p, std::size_t n, std::uint8_t value = 0) noexcept;

} // namespace qv
