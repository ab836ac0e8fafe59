// Freed heap blocks are searched for a deciphered password while a Decrypt
// walk runs: a buffer that grows for a long line must be wiped before it goes.
// Its own executable, as it replaces the global allocation functions.
#include "crypto/secret.h"
#include "engine/storage/ListProtection.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <new>
#include <string_view>

namespace {

bool watching = false;
bool leaked = false;
constexpr char kSecret[] = "Z\0x\0009\0!\0Q\0w\0007\0#\0L\0p\0"; // "Zx9!Qw7#Lp" as UTF-16LE
constexpr std::size_t kSecretBytes = sizeof kSecret - 1;

void inspect(void* p) noexcept
{
    if (!watching || !p)
        return;
    const std::string_view block(static_cast<const char*>(p), malloc_usable_size(p));
    if (block.find(std::string_view(kSecret, kSecretBytes)) != std::string_view::npos)
        leaked = true;
}

} // namespace

void* operator new(std::size_t size)
{
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept
{
    inspect(p);
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    inspect(p);
    std::free(p);
}

// Every test starts clean, whatever ran before it.
class LineBufferWipe : public ::testing::Test {
protected:
    void SetUp() override
    {
        watching = false;
        leaked = false;
    }
    void TearDown() override { watching = false; }
};

TEST_F(LineBufferWipe, ALongLineAfterAPasswordLeavesNoCopyOfIt)
{
    qv::PasswordList list;
    list.addLine(u"Zx9!Qw7#Lp");
    list.addLine(QString(100, u'y'));
    qv::encryptList(list, QStringLiteral("pass"));
    watching = true;
    qv::decryptList(list, QStringLiteral("pass"));
    watching = false;
    EXPECT_EQ(list.line(0), u"Zx9!Qw7#Lp");
    EXPECT_FALSE(leaked);
}

TEST_F(LineBufferWipe, SecretBytesLeavesNoCopyWhenItGrowsOrGoes)
{
    watching = true;
    {
        qv::SecretBytes bytes;
        bytes.append(kSecret, kSecretBytes);
        for (int k = 0; k < 64; ++k) // grows into new storage several times
            bytes.append("................", 16);
        EXPECT_EQ(std::memcmp(bytes.data(), kSecret, kSecretBytes), 0);
    }
    watching = false;
    EXPECT_FALSE(leaked);
}
