// Arbitrary bytes as a sealed file: armor detection, header parsing, stanza
// unwrapping (a fixed key and a passphrase) and the payload stream. Only
// AgeError may escape; any opened plaintext must come with a clean finish.

#include "age/AgeFile.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

const std::vector<qv::age::Identity>& identities()
{
    // The corpus files are sealed to this key and to "fuzz" at work factor 2;
    // the cap keeps scrypt instant whatever the input asks for.
    static const std::vector<qv::age::Identity> ids = {
        qv::age::Identity::x25519("AGE-SECRET-KEY-19E33076SK0EQ9C0A0R30Y9MSKMZX263SML4MC4E8QDJLQ8868SASVG0RFS"),
        qv::age::Identity::passphrase("fuzz", 4),
    };
    return ids;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::uint8_t> file(data, size);
    (void)qv::age::isSealed(file);
    std::size_t whole = 0;
    bool wholeOk = false;
    try {
        whole = qv::age::open(file, identities()).size();
        wholeOk = true;
    } catch (const qv::age::AgeError&) {
    }
    // Fed in two pieces the outcome must be the same.
    std::size_t released = 0;
    bool piecesOk = false;
    try {
        qv::age::Opener opener(identities(), [&](std::span<const std::uint8_t> b) { released += b.size(); });
        opener.write(file.first(size / 2));
        opener.write(file.subspan(size / 2));
        opener.finish();
        piecesOk = true;
    } catch (const qv::age::AgeError&) {
    }
    if (wholeOk != piecesOk || (wholeOk && whole != released))
        __builtin_trap();
    return 0;
}
