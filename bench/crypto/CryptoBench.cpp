// Throughput of SHA-1, RC4 and Base64 next to OpenSSL's, in the same run.
// After the usual table it prints one line per pair:
//   ratio <name>: X.XX   (our speed / OpenSSL's speed; above 1 is faster)

#include "crypto/base64.h"
#include "crypto/rc4.h"
#include "crypto/sha1.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// 8 KiB and 1 MiB. Registration and the ratio report both walk this array, and the value in
// decimal ends each lookup name, as in "rc4/ours/8192".
const std::int64_t kSizes[] = {8 << 10, 1 << 20};

// The seed is fixed, so each call with the same n returns the same bytes and both sides of a pair
// work on equal input. Each byte is the low eight bits of its own 64-bit draw.
Bytes RandomBytes(std::size_t n)
{
    std::mt19937_64 rng(42);
    Bytes b(n);
    for (auto& x : b)
        x = static_cast<std::uint8_t>(rng());
    return b;
}

void Sha1Ours(benchmark::State& state, bool hardware)
{
    const Bytes data = RandomBytes(static_cast<std::size_t>(state.range(0)));
    // Made before the hash object and alive until the function returns, so the choice spans the
    // whole timed loop.
    const qv::Sha1::BlockFunctionOverride choice(hardware);
    qv::Sha1 h;
    std::uint8_t digest[20];
    for (auto _ : state) {
        // Each iteration hashes a complete message, so the cost of starting and finishing a digest
        // is counted; it weighs more at 8 KiB than at 1 MiB.
        h.Init();
        h.Update(data.data(), static_cast<std::uint32_t>(data.size()));
        h.Final(digest);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void Sha1OpenSsl(benchmark::State& state)
{
    const Bytes data = RandomBytes(static_cast<std::size_t>(state.range(0)));
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    // Fetched once, outside the loop, so that looking up the algorithm is not timed with the
    // hashing.
    EVP_MD* md = EVP_MD_fetch(nullptr, "SHA1", nullptr);
    unsigned char digest[20];
    for (auto _ : state) {
        EVP_DigestInit_ex(ctx, md, nullptr);
        EVP_DigestUpdate(ctx, data.data(), data.size());
        EVP_DigestFinal_ex(ctx, digest, nullptr);
        benchmark::DoNotOptimize(digest);
    }
    EVP_MD_free(md);
    EVP_MD_CTX_free(ctx);
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void Rc4Ours(benchmark::State& state)
{
    Bytes data = RandomBytes(static_cast<std::size_t>(state.range(0)));
    const Bytes key = RandomBytes(20);
    qv::Rc4 rc4;
    // The same 20-byte key as on the OpenSSL side, its length given here in bits: 20 * 8 = 160.
    // Keying stays outside the loop, so only the stream itself is timed.
    rc4.Init(key.data(), 160, nullptr);
    for (auto _ : state) {
        // Encrypts in place, so each iteration's output is the next one's input. RC4 does the same
        // work whatever the data, so this does not change the timing.
        rc4.Encrypt(data.data(), data.data(), static_cast<std::uint32_t>(data.size()));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void Rc4OpenSsl(benchmark::State& state)
{
    // RC4 belongs to OpenSSL's legacy provider, which main loads first. Without it the fetch gives
    // null, the run is marked as an error, and the report prints no rc4 ratio.
    EVP_CIPHER* rc4 = EVP_CIPHER_fetch(nullptr, "RC4", nullptr);
    if (!rc4) {
        state.SkipWithError("OpenSSL legacy provider (RC4) not available");
        return;
    }
    Bytes data = RandomBytes(static_cast<std::size_t>(state.range(0)));
    const Bytes key = RandomBytes(20);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    // Three steps in this order: the cipher, the key length, then the key. RC4 defaults to a
    // 16-byte key, so passing the key before setting the length would use only its first 16 bytes.
    EVP_EncryptInit_ex2(ctx, rc4, nullptr, nullptr, nullptr);
    EVP_CIPHER_CTX_set_key_length(ctx, 20);
    EVP_EncryptInit_ex2(ctx, nullptr, key.data(), nullptr, nullptr);
    int len = 0;
    for (auto _ : state) {
        EVP_EncryptUpdate(ctx, data.data(), &len, data.data(), static_cast<int>(data.size()));
        benchmark::ClobberMemory();
    }
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(rc4);
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void EncodeOurs(benchmark::State& state)
{
    const Bytes data = RandomBytes(static_cast<std::size_t>(state.range(0)));
    // Four characters for every three bytes begun, and one for a terminator: 8192 bytes need 2731
    // * 4 + 1 = 10925.
    std::vector<char> text((data.size() + 2) / 3 * 4 + 1);
    for (auto _ : state) {
        qv::Base64EncodeBytes(data.data(), text.data(), static_cast<std::int32_t>(data.size()));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void EncodeOpenSsl(benchmark::State& state)
{
    const Bytes data = RandomBytes(static_cast<std::size_t>(state.range(0)));
    // EVP_EncodeBlock writes a NUL after the text, which the extra byte holds.
    std::vector<unsigned char> text((data.size() + 2) / 3 * 4 + 1);
    for (auto _ : state) {
        EVP_EncodeBlock(text.data(), data.data(), static_cast<int>(data.size()));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

// Decoding is measured per input character, on the encoding of range(0) bytes.
std::string EncodedText(std::size_t n)
{
    const Bytes data = RandomBytes(n);
    // Both decoders read text from this one encoder, so they are timed on identical input.
    return qv::Base64EncodeAnsi(std::string(data.begin(), data.end()));
}

void DecodeOurs(benchmark::State& state)
{
    const std::string text = EncodedText(static_cast<std::size_t>(state.range(0)));
    // Three bytes for every four characters, padding counted as well: 10924 characters give room
    // for 8193 bytes, one more than the 8192 that were encoded.
    Bytes out(text.size() / 4 * 3);
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            qv::Base64DecodeBytes(text.data(), out.data(), static_cast<std::int32_t>(text.size())));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

void DecodeOpenSsl(benchmark::State& state)
{
    const std::string text = EncodedText(static_cast<std::size_t>(state.range(0)));
    // EVP_DecodeBlock writes three bytes for each group of four, padded groups included. The last
    // three bytes of the buffer are spare.
    Bytes out(text.size() / 4 * 3 + 3);
    for (auto _ : state) {
        benchmark::DoNotOptimize(EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                                 static_cast<int>(text.size())));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

// Keeps each benchmark's best CPU time per iteration over its repetitions
// (the machine may be shared; the best run is the least disturbed one) while
// printing as usual.
class CollectingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const auto& run : runs) {
            // With repetitions the library also reports aggregates such as mean and standard
            // deviation. Those are not timings of a run and must not compete for the minimum;
            // failed runs carry no usable time.
            if (run.error_occurred || run.run_type != Run::RT_Iteration)
                continue;
            // Built from the parts because the full run name also carries a repetitions suffix.
            // The result, such as "sha1/ours/8192", must match the names main puts together after
            // the run.
            const std::string name = run.run_name.function_name + "/" + run.run_name.args;
            // CPU time per iteration in the run's time unit, nanoseconds by default. Only
            // quotients of two such times are used, so the unit cancels out.
            const double t = run.GetAdjustedCPUTime();
            const auto it = seconds.find(name);
            if (it == seconds.end() || t < it->second)
                seconds[name] = t;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> seconds;
};

// Adds one run per size, each repeated three times to give the reporter a minimum to pick. It has
// to be called before RunSpecifiedBenchmarks.
void Register(const std::string& name, void (*fn)(benchmark::State&))
{
    auto* b = benchmark::RegisterBenchmark(name.c_str(), fn);
    for (auto size : kSizes)
        b->Arg(size);
    b->Repetitions(3);
}

} // namespace

int main(int argc, char** argv)
{
    OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
    // Loading any provider explicitly stops OpenSSL from loading the default one by itself, and
    // SHA-1 comes from there, so both are loaded.
    OSSL_PROVIDER* deflt = OSSL_PROVIDER_load(nullptr, "default");

    struct Pair {
        const char* name;
        void (*ours)(benchmark::State&);
        void (*theirs)(benchmark::State&);
    };
    const Pair pairs[] = {
        {"sha1", [](benchmark::State& s) { Sha1Ours(s, true); }, Sha1OpenSsl},
        {"sha1_portable", [](benchmark::State& s) { Sha1Ours(s, false); }, Sha1OpenSsl},
        {"rc4", Rc4Ours, Rc4OpenSsl},
        {"base64_encode", EncodeOurs, EncodeOpenSsl},
        {"base64_decode", DecodeOurs, DecodeOpenSsl},
    };
    for (const auto& p : pairs) {
        const std::string name = p.name;
        Register(name + "/ours", p.ours);
        // The sha1 entry already registers the same OpenSSL function, so the portable variant
        // shares that measurement instead of repeating it.
        if (name != "sha1_portable")
            Register(name + "/openssl", p.theirs);
    }

    // Takes the library's own flags out of argv. A filter given there can leave some benchmarks
    // without a result.
    benchmark::Initialize(&argc, argv);
    CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\n");
    for (const auto& p : pairs) {
        const std::string name = p.name;
        const std::string reference = name == "sha1_portable" ? "sha1" : name;
        for (auto size : kSizes) {
            const std::string arg = std::to_string(size);
            const auto ours = reporter.seconds.find(name + "/ours/" + arg);
            const auto theirs = reporter.seconds.find(reference + "/openssl/" + arg);
            // A side that was filtered out or skipped has no entry, so its pair prints nothing.
            // The last test guards the division below.
            if (ours == reporter.seconds.end() || theirs == reporter.seconds.end() || ours->second <= 0)
                continue;
            // Times are inverse to speeds, so theirs goes on top: 200 ns for OpenSSL against 100
            // ns for ours prints 2.00.
            std::printf("ratio %s/%s: %.2f\n", p.name, arg.c_str(), theirs->second / ours->second);
        }
    }
    benchmark::Shutdown();
    if (deflt)
        OSSL_PROVIDER_unload(deflt);
    if (legacy)
        OSSL_PROVIDER_unload(legacy);
    return 0;
}
