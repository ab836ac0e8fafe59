#include "crypto/rc4.h"
#include "crypto/sha1.h"

#include <gtest/gtest.h>

#include <memory>

using namespace qv;

namespace {

struct Probe : Component {
    explicit Probe(Component* owner, int* destroyed) : Component(owner), destroyed_(destroyed) {}
    ~Probe() override { ++*destroyed_; }
    int* destroyed_;
};

TEST(Component, OwnerDestroysWhatItStillOwns)
{
    int destroyed = 0;
    auto owner = std::make_unique<Component>();
    auto* a = new Probe(owner.get(), &destroyed);
    auto* b = new Probe(owner.get(), &destroyed);
    new Probe(b, &destroyed); // owned in turn by b
    EXPECT_EQ(owner->ComponentCount(), 2u);
    EXPECT_EQ(a->Owner(), owner.get());

    delete a; // leaves its owner
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(owner->ComponentCount(), 1u);

    owner.reset();
    EXPECT_EQ(destroyed, 3);
}

TEST(Component, ClassReferencesCreateOwnedInstances)
{
    Component owner;
    Hash* hash = Sha1::Class.Create(&owner);
    Cipher* cipher = Rc4::Class.Create(&owner);
    EXPECT_EQ(hash->Owner(), &owner);
    EXPECT_EQ(cipher->Owner(), &owner);
    EXPECT_EQ(owner.ComponentCount(), 2u);
    EXPECT_EQ(hash->Algorithm(), "SHA1");
    EXPECT_EQ(cipher->Algorithm(), "RC4");
    // A keyed cipher with a live hash is destroyed with its owner; the leak
    // checker of the sanitizer build watches that nothing stays behind.
    cipher->InitStr(std::string("k"), Sha1::Class);
    hash->Init();
    hash->Update("abc", 3);
}

} // namespace
