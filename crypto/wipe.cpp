#include "crypto/wipe.h"

#include <cstring>

namespace qv {

void wipe(void* p, std::size_t n, std::uint8_t value) noexcept
{
    if (n == 0)
        return;
    std::memset(p, value, n);
    // The empty asm claims to read the memory, so the store above is not dead
    // to the optimiser even when p is freed right after.
    __asm__ __volatile__("" : : "r"(p) : "memory");
}

} // namespace qv
