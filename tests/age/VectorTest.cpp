// Every C2SP CCTV age vector in vectors/ (see vectors/README.md): each file
// states its expected outcome, the plaintext hash and the keys to use.

#include "TestSupport.h"

#include "age/AgeFile.h"
#include "age/StrictBase64.h"
#include "age/Header.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

namespace qv::age::test {
namespace {

// One vector file split into its metadata and the age data after it. Passphrases and identities
// collect repeated keys in file order; the single strings keep the last value, or stay empty when
// the key is absent.
struct Vector {
    std::string name;
    std::string expect;
    std::string payloadSha256;
    std::vector<std::string> passphrases;
    std::vector<std::string> identities;
    bool armored = false;
    Bytes file;
};

Vector loadVector(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Vector v;
    v.name = path.filename().string();
    // The first blank line ends the metadata, and each file must have one; a pair of newlines
    // later in the age data is not mistaken for it. The view stops before that pair, so the last
    // metadata line has no newline of its own.
    const std::size_t end = all.find("\n\n");
    std::string_view meta(all.data(), end);
    while (!meta.empty()) {
        const std::size_t nl = meta.find('\n');
        const std::string_view line = meta.substr(0, nl);
        meta = nl == std::string_view::npos ? std::string_view{} : meta.substr(nl + 1);
        const std::size_t colon = line.find(": ");
        const std::string_view key = line.substr(0, colon);
        // Skips the colon and the space: in "expect: success" colon is 6 and the value starts at
        // 8.
        const std::string value(line.substr(colon + 2));
        if (key == "expect")
            v.expect = value;
        else if (key == "payload")
            v.payloadSha256 = value;
        else if (key == "passphrase")
            v.passphrases.push_back(value);
        else if (key == "identity")
            v.identities.push_back(value);
        else if (key == "armored")
            v.armored = value == "yes";
    }
    v.file.assign(all.begin() + static_cast<std::ptrdiff_t>(end + 2), all.end());
    return v;
}

std::vector<std::string> vectorNames()
{
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(QV_AGE_VECTOR_DIR))
        if (e.path().filename() != "README.md")
            names.push_back(e.path().filename().string());
    // Directory order is unspecified; sorting keeps the test order stable.
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> binaryVectorNames()
{
    std::vector<std::string> names = vectorNames();
    // Armored vectors are dropped because the header test compares against the raw bytes at the
    // start of the file.
    std::erase_if(names, [](const std::string& name) {
        return loadVector(std::filesystem::path(QV_AGE_VECTOR_DIR) / name).armored;
    });
    return names;
}

// Maps the outcome a vector states to the codes accepted for it. Only a header failure accepts
// several; an unknown outcome matches nothing, so a new kind of vector fails its test rather than
// passing unnoticed.
bool matchesClass(const std::string& expect, AgeErrc code)
{
    if (expect == "no match")
        return code == AgeErrc::NoMatch;
    if (expect == "HMAC failure")
        return code == AgeErrc::BadHeaderMac;
    if (expect == "armor failure")
        return code == AgeErrc::BadArmor;
    if (expect == "payload failure")
        return code == AgeErrc::BadPayload;
    if (expect == "header failure")
        return code == AgeErrc::BadHeader || code == AgeErrc::NotAgeFile || code == AgeErrc::UnsupportedVersion ||
               code == AgeErrc::WorkFactorTooHigh;
    return false;
}

class CctvVector : public testing::TestWithParam<std::string> {
protected:
    void SetUp() override
    {
        v_ = loadVector(std::filesystem::path(QV_AGE_VECTOR_DIR) / GetParam());
        for (const auto& p : v_.passphrases)
            ids_.push_back(Identity::passphrase(p));
        for (const auto& i : v_.identities)
            ids_.push_back(Identity::x25519(i));
    }
    Vector v_;
    std::vector<Identity> ids_;
};

TEST_P(CctvVector, WholeFileOpenGivesTheExpectedOutcome)
{
    std::optional<SecretVector> plain;
    std::optional<AgeError> error;
    try {
        plain = open(v_.file, ids_);
    } catch (const AgeError& e) {
        error = e;
    }
    if (v_.expect == "success") {
        // Stops here on an error, since plain is empty then and must not be dereferenced.
        ASSERT_FALSE(error.has_value()) << error->what();
        EXPECT_EQ(sha256Hex(*plain), v_.payloadSha256);
    } else {
        ASSERT_TRUE(error.has_value()) << "expected " << v_.expect;
        EXPECT_TRUE(matchesClass(v_.expect, error->code()))
            << "expected " << v_.expect << ", got " << static_cast<int>(error->code()) << ": " << error->what();
    }
}

// The same file fed in small random pieces: incremental parsing must reach the
// same outcome, and whatever plaintext the stream released before a failure
// must be exactly the authenticated prefix the vector's hash describes.
TEST_P(CctvVector, PiecewiseOpenReleasesOnlyAuthenticatedPlaintext)
{
    const unsigned seed = 20240601;
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    Bytes released;
    std::optional<AgeErrc> code = errorCodeOf([&] {
        Opener opener(ids_,
                      [&](std::span<const std::uint8_t> b) { released.insert(released.end(), b.begin(), b.end()); });
        std::span<const std::uint8_t> rest(v_.file);
        while (!rest.empty()) {
            // 1 to 97 bytes, capped by what is left: with 50 left, a remainder of 96 asks for 97
            // and sends 50. The added 1 keeps the loop moving.
            const std::size_t n = std::min<std::size_t>(rest.size(), 1 + rng() % 97);
            opener.write(rest.first(n));
            rest = rest.subspan(n);
        }
        // Inside the guarded call so that an error found only at the end of input is caught too.
        opener.finish();
    });
    if (v_.expect == "success") {
        EXPECT_EQ(code, std::nullopt);
    } else {
        ASSERT_TRUE(code.has_value());
        EXPECT_TRUE(matchesClass(v_.expect, *code)) << static_cast<int>(*code);
    }
    // A payload failure may come after good plaintext was released, so its hash is checked too;
    // with the other failures nothing may come out.
    if (v_.expect == "success" || v_.expect == "payload failure") {
        EXPECT_EQ(sha256Hex(released), v_.payloadSha256);
    } else {
        EXPECT_TRUE(released.empty());
    }
}

// The file name becomes the test name, so it may hold only letters, digits and underscores, as
// GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(Cctv, CctvVector, testing::ValuesIn(vectorNames()),
                         [](const testing::TestParamInfo<std::string>& info) { return info.param; });

// Any binary vector whose header parses must serialise back to the same bytes.
class CctvBinaryVector : public CctvVector {};

TEST_P(CctvBinaryVector, ParsedHeaderSerialisesToTheSameBytes)
{
    std::optional<Header> header;
    const auto code = errorCodeOf([&] { header = parseHeader(v_.file); });
    // A vector stated as a header failure whose header still parses goes on to the comparison; one
    // with any other outcome must parse.
    if (v_.expect == "header failure" && (code || !header))
        return; // the header itself is broken or cut short
    ASSERT_EQ(code, std::nullopt);
    ASSERT_TRUE(header.has_value());
    // The MAC input stops short of the MAC itself, so the space, the encoded MAC and the newline
    // are added to rebuild the whole header.
    std::string text = headerMacInput(header->stanzas);
    text += ' ' + base64::encode(header->mac) + '\n';
    EXPECT_EQ(text, textOf(std::span(v_.file).first(header->size)));
}

INSTANTIATE_TEST_SUITE_P(Cctv, CctvBinaryVector, testing::ValuesIn(binaryVectorNames()),
                         [](const testing::TestParamInfo<std::string>& info) { return info.param; });

// Guards against a wrong or emptied directory, which would leave few vectors or none to run.
TEST(CctvVectors, AllCopiedVectorsAreFound) { EXPECT_GE(vectorNames().size(), 100u); }

} // namespace
} // namespace qv::age::test
