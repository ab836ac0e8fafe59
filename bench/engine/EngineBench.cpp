// Whole-run figures for the engine, each against a reference measured in the
// same run: generation against a plain getrandom loop (the anchor) and pwgen
// (the peer users compare with), list encryption against OpenSSL's RC4
// and Base64, saving and loading against plain stdio, and the list's memory
// against the UTF-16 size of its text.

#include "engine/storage/ListProtection.h"
#include "engine/generation/PasswordGenerator.h"
#include "engine/storage/PasswordList.h"
#include "engine/generation/PasswordTypes.h"
#include "engine/generation/RandomSource.h"
#include "bench/support/PlainDraw.h"

#include <QTemporaryDir>

#include <openssl/evp.h>
#include <openssl/provider.h>

#include <chrono>
#include <sys/mman.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace qv;

namespace {

// The pwgen command and some printed texts repeat these two numbers as literals, so a change here
// must be made there too.
constexpr int kLines = 1000000;
constexpr int kLength = 10;

template <typename F>
double seconds(F&& work)
{
    // Wall time from the steady clock, which setting the system time does not disturb. Whatever
    // work destroys before it returns is counted too.
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The best of a few runs, so one disturbance on a shared machine does not decide.
template <typename F>
double best(int runs, F&& work)
{
    double fastest = 1e300;
    // The same callable runs each time, so anything it captures by reference carries over from run
    // to run. Work that needs a fresh start must set it up inside and pay for it in the timing.
    for (int k = 0; k < runs; ++k)
        fastest = std::min(fastest, seconds(work));
    return fastest;
}

// Prints both times and engine / reference, so 0.3 s against 0.2 s gives 1.50 and lower is better.
// The target is only text; nothing here checks it.
void ratio(const char* name, double ours, double reference, const char* target)
{
    std::printf("%-10s engine %8.3f s, reference %8.3f s\n", name, ours, reference);
    std::printf("ratio %s: %.2f (%s)\n", name, ours / reference, target);
}

// Builds the list of kLines passwords that the other parts measure. The generator is made inside,
// so its setup counts wherever this call is timed.
PasswordList generateList(RandomSource& random, const QString& set = passwordTypeSet(4).toString())
{
    PasswordGenerator generator(set, kLength, Repeats::Forbidden, ShortSet::Refused, random);
    PasswordList list;
    // Sized in UTF-16 units, not characters: a character beyond the BMP takes two, so ten
    // characters can fill 20. The generator returns how many units it wrote.
    char16_t password[2 * kLength];
    for (int k = 0; k < kLines; ++k) {
        const int units = generator.next(password);
        list.addLine(QStringView(password, units));
    }
    return list;
}

void benchGeneration()
{
    SystemRandom random;
    // The returned list is dropped inside the lambda, so the time covers freeing it as well as
    // filling it.
    const double ours = best(3, [&] { generateList(random); });
    std::printf("generate   %d passwords (type 4, length 10, no repeats) into the list: %.3f s\n", kLines, ours);
    const QStringView set = passwordTypeSet(4);
    const std::u16string_view units(set.utf16(), std::size_t(set.size()));
    // Summing the sizes keeps the result in use, so the draw cannot be optimized away. Three runs
    // add to it, hence the division by three when one run's units are printed.
    std::size_t sink = 0;
    const double plain = best(3, [&] { sink += plainDraw(units, kLines, kLength).size(); });
    std::printf("generate   the same drawn by a plain getrandom loop into one buffer: %.3f s (%zu units)\n", plain,
                sink / 3);
    std::printf("ratio generate-vs-plain-loop: %.2f (engine time / loop time; target <= 2)\n", ours / plain);
    // Characters beyond the BMP: type 4's letters and digits with one in ten
    // of them replaced by an emoji, drawn as whole pairs.
    QString mixed = passwordTypeSet(4).toString();
    // The step is 11 because each replacement lengthens the string by one unit: the pair at 0 and
    // 1 is followed by nine untouched characters at 2 to 10, and the next one to replace is at 11.
    // Adding k makes each emoji a different one.
    for (int k = 0; k < mixed.size(); k += 11)
        mixed.replace(k, 1, QString::fromUcs4(std::u32string(1, char32_t(0x1F600 + k)).data(), 1));
    const double pairs = best(3, [&] { generateList(random, mixed); });
    std::printf("generate   the same with pairs in the set: %.3f s\n", pairs);
    std::printf("ratio generate-pairs: %.2f (pairs time / BMP time; informational)\n", pairs / ours);
    if (std::system("command -v pwgen >/dev/null 2>&1") != 0) {
        std::printf("generate   pwgen is not installed: comparison skipped\n");
        return;
    }
    // Run once, and the time includes starting the shell and the process. The arguments stand for
    // length 10 and a million passwords, matching the engine's run.
    const double pwgen = seconds([] { std::system("pwgen -s 10 1000000 > /dev/null"); });
    std::printf("%-10s engine %8.3f s, pwgen -s  %8.3f s\n", "generate", ours, pwgen);
    // Turned round compared with the other ratios: above 1 means the engine is faster.
    std::printf("ratio generate-speedup: %.2f (pwgen time / engine time; the peer, moves with the machine)\n",
                pwgen / ours);
}

// OpenSSL's RC4 over each line's UTF-16 bytes, then Base64 of them, and back.
struct Reference {
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    // Null unless the legacy provider was loaded before this object was made; the caller tests it
    // before using the cipher.
    EVP_CIPHER* rc4 = EVP_CIPHER_fetch(nullptr, "RC4", nullptr);
    unsigned char key[20] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};

    ~Reference()
    {
        EVP_CIPHER_free(rc4);
        EVP_CIPHER_CTX_free(context);
    }
    // Starts the RC4 stream afresh. The length must be set between choosing the cipher and giving
    // the key, or only the default 16 bytes of the key would be used. Encrypting and decrypting
    // both begin here, so their streams line up.
    void key20()
    {
        EVP_EncryptInit_ex2(context, rc4, nullptr, nullptr, nullptr);
        EVP_CIPHER_CTX_set_key_length(context, 20);
        EVP_EncryptInit_ex2(context, nullptr, key, nullptr, nullptr);
    }
};

void benchEncryption()
{
    OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
    OSSL_PROVIDER* base = OSSL_PROVIDER_load(nullptr, "default");
    Reference reference;
    if (!legacy || !reference.rc4) {
        std::printf("encrypt    OpenSSL's legacy provider has no RC4: comparison skipped\n");
        return;
    }
    SystemRandom random;
    const PasswordList plain = generateList(random);

    // Copied out beforehand so that the reference's time holds only the cipher, the Base64 and
    // storing the result.
    std::vector<std::u16string> lines;
    for (qsizetype i = 0; i < plain.lineCount(); ++i)
        lines.emplace_back(plain.line(i).utf16(), std::size_t(plain.line(i).size()));
    std::vector<std::string> encoded(lines.size());
    const double referenceEncrypt = best(3, [&] {
        // Keyed once per run, after which the stream continues from line to line. Decryption must
        // therefore visit the lines in the same order.
        reference.key20();
        // Room for lines of up to 128 UTF-16 units. A line of ten units is 20 bytes and becomes 28
        // Base64 characters, the last one padding.
        unsigned char bytes[2 * 128];
        unsigned char text[4 * 128];
        for (std::size_t k = 0; k < lines.size(); ++k) {
            int length = 0;
            EVP_EncryptUpdate(reference.context, bytes, &length,
                              reinterpret_cast<const unsigned char*>(lines[k].data()), int(2 * lines[k].size()));
            const int textLength = EVP_EncodeBlock(text, bytes, length);
            encoded[k].assign(reinterpret_cast<char*>(text), std::size_t(textLength));
        }
    });
    // Needs the encoded lines left by the encryption run above, so the two cannot change places.
    const double referenceDecrypt = best(3, [&] {
        reference.key20();
        unsigned char bytes[4 * 128];
        unsigned char clear[4 * 128];
        for (std::size_t k = 0; k < encoded.size(); ++k) {
            const std::string& text = encoded[k];
            // EVP_DecodeBlock counts padding as decoded bytes: 28 characters with one '=' give 21,
            // and taking off the one leaves the line's 20.
            const int padding = int(text.size() - text.find_last_not_of('=') - 1);
            const int decoded =
                EVP_DecodeBlock(bytes, reinterpret_cast<const unsigned char*>(text.data()), int(text.size())) - padding;
            int length = 0;
            // RC4 combines the data with its stream by exclusive or, so the encrypting call also
            // decrypts.
            EVP_EncryptUpdate(reference.context, clear, &length, bytes, decoded);
            lines[k].assign(reinterpret_cast<const char16_t*>(clear), std::size_t(length / 2));
        }
    });

    double encrypt = 1e300, decrypt = 1e300;
    for (int run = 0; run < 3; ++run) {
        // A fresh copy for each run, made outside the timing, because both calls change the list
        // in place. The decryption then works on what the encryption just produced.
        PasswordList list = plain;
        encrypt = std::min(encrypt, seconds([&] { encryptList(list, QStringLiteral("passphrase")); }));
        decrypt = std::min(decrypt, seconds([&] { decryptList(list, QStringLiteral("passphrase")); }));
        // Compared outside the timed parts. A mismatch is printed but does not stop the benchmark.
        if (list.text() != plain.text())
            std::printf("encrypt    round trip FAILED\n");
    }
    ratio("encrypt", encrypt, referenceEncrypt, "target <= 2");
    ratio("decrypt", decrypt, referenceDecrypt, "target <= 2");
    OSSL_PROVIDER_unload(legacy);
    OSSL_PROVIDER_unload(base);
}

void benchFiles()
{
    QTemporaryDir dir;
    SystemRandom random;
    PasswordList list = generateList(random);
    const QString listPath = dir.filePath("list.txt");
    const std::string stdioPath = dir.filePath("stdio.txt").toStdString();
    // An untimed first save, so that each timed one replaces an existing file. The loading runs
    // below read this file too.
    list.SaveToFile(listPath);
    const std::string bytes = list.text().toStdString();

    const double save = best(5, [&] { list.SaveToFile(listPath); });
    // Saving makes sure the data is on the disk before the old file goes, so
    // the reference writes durably too; the bare fwrite is shown beside it.
    const auto stdioWrite = [&](bool durable) {
        FILE* file = std::fopen(stdioPath.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        // fsync only covers what the kernel already has, so stdio's own buffer must be flushed
        // first.
        std::fflush(file);
        if (durable)
            fsync(fileno(file));
        std::fclose(file);
    };
    // Both writing runs come before the reading ones, which open the file they leave behind.
    const double write = best(5, [&] { stdioWrite(true); });
    const double bareWrite = best(5, [&] { stdioWrite(false); });
    PasswordList loaded;
    double load = 1e300;
    for (int run = 0; run < 5; ++run) {
        // Emptied outside the timing, so that freeing the previous run's lines is not charged to
        // the load. This untimed step is why the loop is written out instead of using best.
        loaded.clear();
        load = std::min(load, seconds([&] { loaded.LoadFromFile(listPath); }));
    }
    // Reading into a fresh buffer, as loading a file does.
    std::string readBack;
    const double read = best(5, [&] {
        FILE* file = std::fopen(stdioPath.c_str(), "rb");
        std::fseek(file, 0, SEEK_END);
        const auto size = std::size_t(std::ftell(file));
        std::rewind(file);
        char* buffer = static_cast<char*>(std::malloc(size));
        if (std::fread(buffer, 1, size, file) != size)
            std::printf("stdio read failed\n");
        std::fclose(file);
        // Keeping a few bytes puts the buffer's contents to use, so the compiler cannot drop the
        // read.
        readBack.assign(buffer, 16);
        std::free(buffer);
    });
    // malloc hands back warm heap pages after the first run; a load builds its
    // lines in fresh memory, so the same read into fresh pages is shown too.
    const double freshRead = best(5, [&] {
        FILE* file = std::fopen(stdioPath.c_str(), "rb");
        const std::size_t size = bytes.size();
        // A new anonymous mapping has no pages behind it yet, so the read also pays for a page
        // fault on each first touch. Unmapping it at the end makes the next run start the same
        // way.
        void* fresh = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (fresh == MAP_FAILED || std::fread(fresh, 1, size, file) != size)
            std::printf("stdio read failed\n");
        std::fclose(file);
        if (fresh != MAP_FAILED) {
            readBack.assign(static_cast<const char*>(fresh), 16);
            munmap(fresh, size);
        }
    });
    // Checks the list from the last loading run against the one that was saved.
    if (loaded.text() != list.text())
        std::printf("load       round trip FAILED\n");
    ratio("save", save, write, "stdio fwrite + fsync of the same bytes; target <= 3");
    std::printf("save       against a bare fwrite without fsync (%.3f s): %.2f\n", bareWrite, save / bareWrite);
    ratio("load", load, read, "stdio fread of the same bytes into a malloc'd buffer; target <= 3");
    std::printf("load       against fread into freshly mapped pages (%.4f s): %.2f\n", freshRead, load / freshRead);
}

void benchMemory()
{
    SystemRandom random;
    const PasswordList list = generateList(random);
    // The list's own account of its memory, shared out over the lines. The target of 1.7 allows 34
    // bytes for a line whose text takes 20.
    const double perLine = double(list.memoryBytes()) / kLines;
    std::printf("memory     %.2f bytes per line of 10 characters (20 bytes of UTF-16 text)\n", perLine);
    std::printf("ratio memory: %.2f (target <= 1.7)\n", perLine / (2.0 * kLength));
}

} // namespace

// With arguments, only the named parts run: memory, encrypt, files, generate.
int main(int argc, char** argv)
{
    // True for every part when there are no arguments, otherwise only on an exact match. The parts
    // run in the order below whatever the order of the arguments, and an unknown name runs
    // nothing.
    const auto wanted = [&](const char* name) {
        if (argc < 2)
            return true;
        for (int k = 1; k < argc; ++k)
            if (std::string(argv[k]) == name)
                return true;
        return false;
    };
    if (wanted("memory"))
        benchMemory();
    if (wanted("encrypt"))
        benchEncryption();
    if (wanted("files"))
        benchFiles();
    if (wanted("generate"))
        benchGeneration();
}
