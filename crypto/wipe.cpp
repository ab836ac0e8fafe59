#include "wipe.h"

namespace qv {

void wipe(void* p, std::size_t n, std::uint8_t value) noexcept
{
    volatile std::uint8_t* bytes = static_cast<volatile std::uint8_t*>(p);
    for (std::size_t k = 0; k < n; ++k)
        bytes[k] = value;
}

} // namespace qv
