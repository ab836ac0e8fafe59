#pragma once

// The SHA-1 compression functions behind Sha1: each absorbs `blocks` whole
// 64-byte blocks from data into the chaining value state.

#include <cstddef>
#include <cstdint>

namespace qv::sha1_blocks {

void Portable(std::uint32_t* state, const std::uint8_t* data, std::size_t blocks);
// Needs the SHA extensions with SSSE3 and SSE4.1; see CpuHasShaExtensions.
void ShaExtensions(std::uint32_t* state, const std::uint8_t* data, std::size_t blocks);
bool CpuHasShaExtensions();

} // namespace qv::sha1_blocks
