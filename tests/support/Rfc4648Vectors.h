#pragma once

// RFC 4648, section 10: the Base64 test vectors, padded. Every Base64 of the
// project is checked against this one table.

namespace qv::test {

struct Rfc4648Vector {
    const char* plain;
    const char* padded;
};

inline constexpr Rfc4648Vector kRfc4648[] = {
    {"", ""},
    {"f", "Zg=="},
    {"fo", "Zm8="},
    {"foo", "Zm9v"},
    {"foob", "Zm9vYg=="},
    {"fooba", "Zm9vYmE="},
    {"foobar", "Zm9vYmFy"},
};

} // namespace qv::test
