// Base64DecodeWide on arbitrary UTF-16 text (the input's bytes read as
// little-endian code units): bounded result, and the encoder's output for the
// result decodes back to it.
#include "crypto/base64.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > (1u << 20))
        return 0;
    std::u16string text(size / 2, u'\0');
    std::memcpy(text.data(), data, text.size() * 2);
    const std::u16string units = qv::Base64DecodeWide(text);
    if (units.size() > text.size() / 4 * 3 / 2)
        std::abort();
    if (qv::Base64DecodeWide(qv::Base64EncodeWide(units)) != units)
        std::abort();
    return 0;
}
