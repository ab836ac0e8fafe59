// Base64DecodeBytes on arbitrary bytes: it must stay inside an output buffer of
// exactly (size / 4) * 3 bytes and agree with the 8-bit string wrapper.
#include "crypto/base64.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > (1u << 20))
        return 0;
    const auto n = static_cast<std::int32_t>(size);
    std::vector<std::uint8_t> out(static_cast<std::size_t>(n / 4) * 3);
    const std::int32_t written = qv::Base64DecodeBytes(data, out.data(), n);
    if (written < 0 || written > static_cast<std::int32_t>(out.size()) || written < n / 4)
        std::abort();
    const std::string viaString = qv::Base64DecodeAnsi(std::string(data, data + size));
    if (viaString != std::string(out.begin(), out.begin() + written))
        std::abort();
    return 0;
}
