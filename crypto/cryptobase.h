#pragma once

// Base classes of the hash and cipher families, their errors, and the small
// component and stream abstractions they rest on.

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

// An object with an optional owner. Destroying an owner destroys every
// component it still owns; a component destroyed first leaves its owner.
class Component {
public:
    explicit Component(Component* owner = nullptr);
    virtual ~Component();
    Component(const Component&) = delete;
    Component& operator=(const Component&) = delete;

    Component* Owner() const { return owner_; }
    std::size_t ComponentCount() const { return owned_.size(); }

private:
    Component* owner_;
    std::vector<Component*> owned_;
};

// A byte stream for UpdateStream / EncryptStream / DecryptStream.
// Read and Write may transfer fewer bytes than asked; they return the count.
class Stream {
public:
    virtual ~Stream() = default;
    virtual std::uint32_t Read(void* buffer, std::uint32_t count) = 0;
    virtual std::uint32_t Write(const void* buffer, std::uint32_t count) = 0;
};

class HashError : public std::exception {
public:
    explicit HashError(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

class CipherError : public std::exception {
public:
    explicit CipherError(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

class Hash;
class Cipher;

// A class reference: the class-level facts of a hash algorithm and a way to
// make an instance, usable without any instance. Each hash class exposes one
// as its static member `Class`; an instance gives its own through GetClass().
struct HashClass {
    std::int32_t (*GetId)();
    std::string (*GetAlgorithm)();
    std::int32_t (*GetHashSize)(); // bits
    bool (*SelfTest)();
    // The new instance belongs to owner when one is given; otherwise to the caller.
    Hash* (*Create)(Component* owner);
};

struct CipherClass {
    std::int32_t (*GetId)();
    std::string (*GetAlgorithm)();
    std::int32_t (*GetMaxKeySize)(); // bits
    bool (*SelfTest)();
    Cipher* (*Create)(Component* owner);
};

class Hash : public Component {
public:
    explicit Hash(Component* owner = nullptr);
    ~Hash() override;

    static const HashClass Class;
    virtual const HashClass& GetClass() const { return Class; }

    // Class-level facts of the base: no algorithm.
    static std::int32_t GetId() { return -1; }
    static std::string GetAlgorithm() { return {}; }
    static std::int32_t GetHashSize() { return -1; }
    static bool SelfTest() { return false; }

    bool Initialized() const { return fInitialized; }
    // Published properties: reading gives the class's facts, writing is ignored.
    std::int32_t Id() const { return GetClass().GetId(); }
    void SetId(std::int32_t) {}
    std::string Algorithm() const { return GetClass().GetAlgorithm(); }
    void SetAlgorithm(const std::string&) {}
    std::int32_t HashSize() const { return GetClass().GetHashSize(); }
    void SetHashSize(std::int32_t) {}

    virtual void Init() {}
    // Writes HashSize / 8 bytes to digest, then wipes the state.
    virtual void Final(void* digest) { (void)digest; }
    virtual void Burn() {}
    virtual void Update(const void* buffer, std::uint32_t size)
    {
        (void)buffer;
        (void)size;
    }

    // Reads size bytes in chunks of 8192 and absorbs what each read delivered.
    void UpdateStream(Stream& stream, std::uint32_t size);
    void UpdateStr(const std::string& str);    // its bytes
    void UpdateStr(const std::u16string& str); // its code units, little-endian

protected:
    bool fInitialized = false;
};

class Cipher : public Component {
public:
    // A concrete cipher's constructor puts its wiped state in place (its own Burn).
    explicit Cipher(Component* owner = nullptr);
    ~Cipher() override;

    static const CipherClass Class;
    virtual const CipherClass& GetClass() const { return Class; }

    static std::int32_t GetId() { return -1; }
    static std::string GetAlgorithm() { return {}; }
    static std::int32_t GetMaxKeySize() { return -1; }
    static bool SelfTest() { return false; }

    bool Initialized() const { return fInitialized; }
    std::int32_t Id() const { return GetClass().GetId(); }
    void SetId(std::int32_t) {}
    std::string Algorithm() const { return GetClass().GetAlgorithm(); }
    void SetAlgorithm(const std::string&) {}
    std::int32_t MaxKeySize() const { return GetClass().GetMaxKeySize(); }
    void SetMaxKeySize(std::int32_t) {}

    // Size in bits. Burns an existing key first; raises "Invalid key size" for
    // 0, a size not a multiple of 4, or one above GetMaxKeySize (as unsigned).
    virtual void Init(const void* key, std::uint32_t size, const void* initVector);
    virtual void Burn();
    virtual void Reset() {}
    virtual void Encrypt(const void* indata, void* outdata, std::uint32_t size);
    virtual void Decrypt(const void* indata, void* outdata, std::uint32_t size);

    virtual std::string EncryptString(const std::string& str);
    virtual std::string DecryptString(const std::string& str);
    virtual std::u16string EncryptString(const std::u16string& str);
    virtual std::u16string DecryptString(const std::u16string& str);

    // The same transforms as the UTF-16 EncryptString / DecryptString, writing
    // into out (its old contents replaced) so a caller walking many lines can
    // reuse one buffer. Working buffers are wiped.
    void EncryptStringInto(std::u16string_view str, std::u16string& out);
    void DecryptStringInto(std::u16string_view str, std::u16string& out);

    // Keys the cipher with the digest of the passphrase under hashType.
    // Any failure raises "Unable to allocate sufficient memory for hash digest".
    void InitStr(const std::string& key, const HashClass& hashType);
    void InitStr(const std::u16string& key, const HashClass& hashType);

    // Returns the number of bytes read; each 8192-byte chunk is one Encrypt/Decrypt call.
    std::uint32_t EncryptStream(Stream& in, Stream& out, std::uint32_t size);
    std::uint32_t DecryptStream(Stream& in, Stream& out, std::uint32_t size);

protected:
    bool fInitialized = false;
};

} // namespace qv
