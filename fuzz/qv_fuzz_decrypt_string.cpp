// DecryptString (UTF-16) on arbitrary text with a keyed RC4: never fails, and
// enciphering the result again from the same state gives text that deciphers
// back to the same result.
#include "crypto/rc4.h"
#include "crypto/sha1.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static qv::Rc4* cipher = [] {
        auto* c = new qv::Rc4;
        c->InitStr(std::u16string(u"fuzz passphrase"), qv::Sha1::Class);
        return c;
    }();
    if (size > (1u << 20))
        return 0;
    std::u16string text(size / 2, u'\0');
    std::memcpy(text.data(), data, text.size() * 2);

    cipher->Reset();
    const std::u16string plain = cipher->DecryptString(text);
    if (plain.size() > text.size() / 4 * 3 / 2)
        std::abort();
    cipher->Reset();
    const std::u16string again = cipher->EncryptString(plain);
    cipher->Reset();
    if (cipher->DecryptString(again) != plain)
        std::abort();
    return 0;
}
