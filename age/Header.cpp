#include "age/Header.h"

#include "age/AgeError.h"
#include "age/StrictBase64.h"

#include <string_view>

namespace qv::age {

namespace {

constexpr std::string_view kVersionPrefix = "age-encryption.org/";
constexpr std::string_view kVersionLine = "age-encryption.org/v1";
constexpr std::size_t kColumns = 64;

void damaged(const char* detail) { fail(AgeErrc::BadHeader, detail); }

bool isArgument(std::string_view a)
{
    if (a.empty())
        return false;
    for (char c : a)
        if (c < 0x21 || c > 0x7e)
            return false;
    return true;
}

} // namespace

std::optional<Header> parseHeader(std::span<const std::uint8_t> data)
{
    const std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
    std::size_t pos = 0;
    // Next line without its LF, or nullopt when no LF follows yet.
    auto nextLine = [&]() -> std::optional<std::string_view> {
        const std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) {
            if (text.size() > kMaxHeaderSize)
                damaged("the header is too large");
            return std::nullopt;
        }
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        return line;
    };

    const auto version = nextLine();
    if (!version) {
        // Decide early when the first bytes can never start an age header.
        const std::string_view head = text.substr(0, kVersionPrefix.size());
        if (head != kVersionPrefix.substr(0, head.size()))
            fail(AgeErrc::NotAgeFile);
        return std::nullopt;
    }
    if (*version != kVersionLine) {
        if (!version->starts_with(kVersionPrefix))
            fail(AgeErrc::NotAgeFile);
        if (version->ends_with('\r'))
            damaged("a header line ends with CR LF");
        fail(AgeErrc::UnsupportedVersion);
    }

    Header header;
    for (;;) {
        const std::size_t lineStart = pos;
        const auto line = nextLine();
        if (!line)
            return std::nullopt;
        if (line->starts_with("---")) {
            if (header.stanzas.empty())
                damaged("the header has no recipients");
            const std::string_view rest = line->substr(3);
            if (rest.size() != 44 || rest[0] != ' ')
                damaged("the header MAC line is malformed");
            const auto mac = base64::decode(rest.substr(1));
            if (!mac || mac->size() != header.mac.size())
                damaged("the header MAC line is malformed");
            std::copy(mac->begin(), mac->end(), header.mac.begin());
            header.macInputSize = lineStart + 3;
            header.size = pos;
            return header;
        }
        if (!line->starts_with("-> "))
            damaged("a header line is malformed");

        Stanza stanza;
        std::string_view args = line->substr(3);
        for (;;) {
            const std::size_t space = args.find(' ');
            const std::string_view arg = args.substr(0, space);
            if (!isArgument(arg))
                damaged("a recipient line has an empty or invalid argument");
            stanza.args.emplace_back(arg);
            if (space == std::string_view::npos)
                break;
            args = args.substr(space + 1);
        }
        for (;;) {
            const auto bodyLine = nextLine();
            if (!bodyLine)
                return std::nullopt;
            if (bodyLine->size() > kColumns)
                damaged("a recipient body line is too long");
            if (!base64::decodeAppend(*bodyLine, stanza.body))
                damaged("a recipient body is not valid base64");
            if (bodyLine->size() < kColumns)
                break;
        }
        header.stanzas.push_back(std::move(stanza));
    }
}

std::string headerMacInput(const std::vector<Stanza>& stanzas)
{
    std::string out(kVersionLine);
    out += '\n';
    for (const Stanza& s : stanzas) {
        out += "->";
        for (const std::string& a : s.args) {
            out += ' ';
            out += a;
        }
        out += '\n';
        const std::string body = base64::encode(s.body);
        // A body of whole 64-column lines still needs its short final line.
        for (std::size_t i = 0; i <= body.size(); i += kColumns) {
            out.append(body, i, kColumns);
            out += '\n';
        }
    }
    out += "---";
    return out;
}

Bytes32 headerMac(const FileKey& fileKey, std::span<const std::uint8_t> macInput)
{
    Key32 key;
    hkdfSha256(std::span(fileKey.data(), fileKey.size()), {}, "header", std::span(key.data(), key.size()));
    return hmacSha256(std::span(key.data(), key.size()), macInput);
}

std::string serializeHeader(const std::vector<Stanza>& stanzas, const FileKey& fileKey)
{
    std::string out = headerMacInput(stanzas);
    const Bytes32 mac = headerMac(fileKey, std::span(reinterpret_cast<const std::uint8_t*>(out.data()), out.size()));
    out += ' ';
    out += base64::encode(mac);
    out += '\n';
    return out;
}

} // namespace qv::age
