/*
 * Shared base for hashes and ciphers: an ownership tree, chunked stream processing, and string
 * transforms built on the buffer-level Encrypt and Decrypt. InitStr hashes a string and passes the
 * digest to Init as the key. Strings are then enciphered before Base64 encoding, and decoded
 * before deciphering; streams pass through one buffer that is wiped at the end. The base cipher
 * holds no key itself, only the flag that one was set.
 */
#include "crypto/cryptobase.h"

#include "crypto/base64.h"
#include "crypto/wipe.h"

#include <algorithm>
#include <array>
#include <bit>
#include <memory>

// UTF-16 strings are hashed and enciphered as little-endian bytes straight
// from their storage.
static_assert(std::endian::native == std::endian::little);

namespace qv {

// ---- Component ------------------------------------------------------------

Component::Component(Component* owner) : owner_(owner)
{
    // The owner deletes whatever is still registered when it dies, so a component left to its
    // owner must come from new.
    if (owner_)
        owner_->owned_.push_back(this);
}

Component::~Component()
{
    // Each owned component leaves owned_ as it goes.
    while (!owned_.empty())
        delete owned_.back();
    // Unregistering keeps the owner from deleting this a second time. The search finds an entry
    // because the constructor added one; erasing end() would be undefined.
    if (owner_) {
        auto& siblings = owner_->owned_;
        siblings.erase(std::find(siblings.begin(), siblings.end(), this));
    }
}

// ---- Hash -------------------------------------------------------------------

namespace {

constexpr std::uint32_t kChunk = 8192;

// Runs body with an 8192-byte chunk buffer that is zero at the start and
// wiped at the end, whatever body throws.
template <typename Body>
void WithChunk(Body&& body)
{
    std::array<std::uint8_t, kChunk> chunk{};
    // Declared after chunk, so it is destroyed first and wipes the buffer while it still exists,
    // also during unwinding.
    struct Wiper {
        std::array<std::uint8_t, kChunk>& buf;
        ~Wiper() { wipe(buf.data(), buf.size()); }
    } wiper{chunk};
    body(chunk.data());
}

// The chunk sizes of a stream operation over size bytes: size / 8192 full
// chunks, then the remainder if any.
template <typename Step>
void ForEachChunk(std::uint32_t size, Step&& step)
{
    // For 20000 bytes: two steps of 8192, then one of 3616. A size of 0 makes no step.
    for (std::uint32_t k = 0; k < size / kChunk; ++k)
        step(kChunk);
    if (size % kChunk != 0)
        step(size % kChunk);
}

} // namespace

const HashClass Hash::Class{
    &Hash::GetId,
    &Hash::GetAlgorithm,
    &Hash::GetHashSize,
    &Hash::SelfTest,
    [](Component* owner) -> Hash* { return new Hash(owner); },
};

Hash::Hash(Component* owner) : Component(owner) {}

Hash::~Hash() = default;

void Hash::UpdateStream(Stream& stream, std::uint32_t size)
{
    WithChunk([&](std::uint8_t* chunk) {
        // Only the bytes Read reports are hashed, so a short read adds no stale buffer content;
        // the shortfall is not requested again.
        ForEachChunk(size, [&](std::uint32_t want) { Update(chunk, stream.Read(chunk, want)); });
    });
}

void Hash::UpdateStr(const std::string& str) { Update(str.data(), static_cast<std::uint32_t>(str.size())); }

// Two bytes per code unit, without a terminator or byte-order mark.
void Hash::UpdateStr(const std::u16string& str) { Update(str.data(), static_cast<std::uint32_t>(str.size() * 2)); }

// ---- Cipher -----------------------------------------------------------------

const CipherClass Cipher::Class{
    &Cipher::GetId,
    &Cipher::GetAlgorithm,
    &Cipher::GetMaxKeySize,
    &Cipher::SelfTest,
    [](Component* owner) -> Cipher* { return new Cipher(owner); },
};

Cipher::Cipher(Component* owner) : Component(owner) {}

Cipher::~Cipher()
{
    // Any derived part is already destroyed here, so a derived cipher has to clear its own key
    // material in its own destructor.
    if (fInitialized)
        Cipher::Burn();
}

void Cipher::Init(const void* key, std::uint32_t size, const void* initVector)
{
    (void)key;
    (void)initVector;
    if (fInitialized)
        Burn();
    const auto maxSize = static_cast<std::uint32_t>(GetClass().GetMaxKeySize());
    // Sizes are in bits. With a maximum of 448, 128 passes while 0, 6 and 452 throw before the
    // flag is set.
    if (size == 0 || size % 4 != 0 || size > maxSize)
        throw CipherError("Invalid key size");
    fInitialized = true;
}

void Cipher::Burn() { fInitialized = false; }

void Cipher::Encrypt(const void* indata, void* outdata, std::uint32_t size)
{
    (void)indata;
    (void)outdata;
    (void)size;
}

void Cipher::Decrypt(const void* indata, void* outdata, std::uint32_t size)
{
    (void)indata;
    (void)outdata;
    (void)size;
}

namespace {

// Keys cipher with the digest that hashType gives for whatever feed absorbs.
template <typename Feed>
void KeyFromDigest(Cipher& cipher, const HashClass& hashType, Feed&& feed)
{
    if (cipher.Initialized())
        cipher.Burn();
    std::unique_ptr<std::uint8_t[]> digest;
    // Kept outside the try block so that the handler can still wipe the digest.
    std::size_t digestSize = 0;
    try {
        const std::int32_t hashSize = hashType.GetHashSize();
        // Bits to bytes: a 256-bit hash needs 32.
        digestSize = hashSize > 0 ? static_cast<std::size_t>(hashSize / 8) : 0;
        digest = std::make_unique<std::uint8_t[]>(digestSize);
        {
            // The cipher owns the hash only within this block; deleting it through the unique_ptr
            // also takes it off the cipher's list.
            std::unique_ptr<Hash> hash(hashType.Create(&cipher));
            if (!hash)
                throw HashError("no hash instance");
            hash->Init();
            feed(*hash);
            hash->Final(digest.get());
        }
        const std::int32_t maxKeySize = cipher.GetClass().GetMaxKeySize();
        // The smaller limit wins: a 256-bit digest keys a 448-bit cipher with 256 bits, while a
        // 128-bit cipher uses just the first 128.
        const std::int32_t keySize = maxKeySize < hashSize ? maxKeySize : hashSize;
        cipher.Init(digest.get(), static_cast<std::uint32_t>(keySize), nullptr);
        wipe(digest.get(), digestSize, 255);
    } catch (...) {
        // Null if the failure came before the allocation. Whatever was thrown, a size rejected by
        // Init included, leaves as this one CipherError.
        if (digest)
            wipe(digest.get(), digestSize, 255);
        throw CipherError("Unable to allocate sufficient memory for hash digest");
    }
}

// Working buffer for one string transform: on the stack for list-line sizes.
class ScratchBytes {
public:
    explicit ScratchBytes(std::size_t size) : size_(size)
    {
        // Up to 256 bytes, or 128 UTF-16 units, stay in local_; data_ already points there when
        // this body runs.
        if (size_ > sizeof local_) {
            heap_ = std::make_unique<std::uint8_t[]>(size_);
            data_ = heap_.get();
        }
    }
    // Runs before heap_ is released, so the wipe reaches live memory.
    ~ScratchBytes() { wipe(data_, size_); }
    // A copied data_ would still point into the other object's local_.
    ScratchBytes(const ScratchBytes&) = delete;
    ScratchBytes& operator=(const ScratchBytes&) = delete;

    std::uint8_t* data() { return data_; }

private:
    std::size_t size_;
    std::uint8_t local_[256];
    std::unique_ptr<std::uint8_t[]> heap_;
    std::uint8_t* data_ = local_;
};

} // namespace

void Cipher::InitStr(const std::string& key, const HashClass& hashType)
{
    KeyFromDigest(*this, hashType, [&](Hash& hash) { hash.UpdateStr(key); });
}

void Cipher::InitStr(const std::u16string& key, const HashClass& hashType)
{
    KeyFromDigest(*this, hashType, [&](Hash& hash) { hash.UpdateStr(key); });
}

std::string Cipher::EncryptString(const std::string& str)
{
    ScratchBytes enciphered(str.size());
    Encrypt(str.data(), enciphered.data(), static_cast<std::uint32_t>(str.size()));
    const auto size = static_cast<std::int32_t>(str.size());
    // Four characters per started group of three bytes: 10 bytes give 16.
    std::string text(static_cast<std::size_t>((size + 2) / 3) * 4, '\0');
    Base64EncodeBytes(enciphered.data(), text.data(), size);
    return text;
}

std::string Cipher::DecryptString(const std::string& str)
{
    // Decoding is lenient, so malformed text yields some bytes or none rather than an error; they
    // are deciphered in place.
    std::string data = Base64DecodeAnsi(str);
    Decrypt(data.data(), data.data(), static_cast<std::uint32_t>(data.size()));
    return data;
}

std::u16string Cipher::EncryptString(const std::u16string& str)
{
    std::u16string text;
    EncryptStringInto(str, text);
    return text;
}

std::u16string Cipher::DecryptString(const std::u16string& str)
{
    std::u16string units;
    DecryptStringInto(str, units);
    return units;
}

void Cipher::EncryptStringInto(std::u16string_view str, std::u16string& out)
{
    const std::size_t bytes = str.size() * 2;
    ScratchBytes enciphered(bytes);
    // str is read completely before out is resized, so it may be a view of out itself.
    Encrypt(str.data(), enciphered.data(), static_cast<std::uint32_t>(bytes));
    Base64EncodeWideInto(enciphered.data(), static_cast<std::int32_t>(bytes), out);
}

void Cipher::DecryptStringInto(std::u16string_view str, std::u16string& out)
{
    Base64DecodeWideInto(str, out);
    // Decoding has already dropped an odd last byte: four unpadded characters give 3 bytes, hence
    // one unit and 2 bytes to decipher.
    Decrypt(out.data(), out.data(), static_cast<std::uint32_t>(out.size() * 2));
}

namespace {

using BufferOp = void (Cipher::*)(const void*, void*, std::uint32_t);

std::uint32_t TransformStream(Cipher& cipher, BufferOp op, Stream& in, Stream& out, std::uint32_t size)
{
    std::uint32_t total = 0;
    WithChunk([&](std::uint8_t* chunk) {
        ForEachChunk(size, [&](std::uint32_t want) {
            const std::uint32_t n = in.Read(chunk, want);
            // Counts what was actually read, so the result is below size when the input ends
            // early.
            total += n;
            if (n != 0)
                (cipher.*op)(chunk, chunk, n);
            out.Write(chunk, n);
        });
    });
    return total;
}

} // namespace

std::uint32_t Cipher::EncryptStream(Stream& in, Stream& out, std::uint32_t size)
{
    return TransformStream(*this, &Cipher::Encrypt, in, out, size);
}

std::uint32_t Cipher::DecryptStream(Stream& in, Stream& out, std::uint32_t size)
{
    return TransformStream(*this, &Cipher::Decrypt, in, out, size);
}

} // namespace qv
