/*
 * Turns the bytes of an age header into stanzas and a MAC, and builds such text from stanzas. feed
 * cuts its input at line feeds and hands each full line to onLine, a state machine that goes from
 * the version line to alternating recipient and body parts until the MAC line sets done_. Both
 * work on text_, which holds the header so far, so input may arrive in pieces of any size. The MAC
 * is decoded here but not verified.
 */
#include "age/Header.h"

#include "age/AgeError.h"
#include "age/StrictBase64.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>

namespace qv::age {

namespace {

constexpr std::string_view kVersionPrefix = "age-encryption.org/";
constexpr std::string_view kVersionLine = "age-encryption.org/v1";
constexpr std::size_t kColumns = 64;

// Code after a call goes on to dereference what was just tested, so fail must not return.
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

thread_local std::uint64_t bytesParsed = 0;

} // namespace

std::uint64_t headerBytesParsed() noexcept { return bytesParsed; }

std::size_t HeaderParser::feed(std::span<const std::uint8_t> data)
{
    std::size_t taken = 0;
    while (taken < data.size() && !done_) {
        const std::span<const std::uint8_t> rest = data.subspan(taken);
        const void* lf = std::memchr(rest.data(), '\n', rest.size());
        const std::size_t n = lf ? std::size_t(static_cast<const std::uint8_t*>(lf) - rest.data()) + 1 : rest.size();
        // Tested before the copy, so text_ cannot outgrow the limit; a header of exactly 1,048,576
        // bytes still passes.
        if (text_.size() + n > kMaxHeaderSize)
            damaged("the header is too large");
        text_.insert(text_.end(), rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(n));
        taken += n;
        bytesParsed += n;
        if (!lf) {
            if (state_ == State::Version) {
                // Decide early when the first bytes can never start an age header.
                const std::string_view head(reinterpret_cast<const char*>(text_.data()),
                                            std::min(text_.size(), kVersionPrefix.size()));
                if (head != kVersionPrefix.substr(0, head.size()))
                    fail(AgeErrc::NotAgeFile);
            }
            break;
        }
        const std::size_t start = lineStart_;
        // Moved on before onLine, whose view leaves out the LF: the version line fills bytes 0 to
        // 21, so start is 0, lineStart_ 22 and the length 21.
        lineStart_ = text_.size();
        onLine(std::string_view(reinterpret_cast<const char*>(text_.data()) + start, lineStart_ - 1 - start), start);
    }
    return taken;
}

void HeaderParser::onLine(std::string_view line, std::size_t lineStart)
{
    switch (state_) {
    case State::Version:
        if (line != kVersionLine) {
            if (!line.starts_with(kVersionPrefix))
                fail(AgeErrc::NotAgeFile);
            if (line.ends_with('\r'))
                damaged("a header line ends with CR LF");
            fail(AgeErrc::UnsupportedVersion);
        }
        state_ = State::Recipient;
        return;
    case State::Recipient: {
        if (line.starts_with("---")) {
            if (header_.stanzaCount == 0)
                damaged("the header has no recipients");
            const std::string_view rest = line.substr(3);
            if (rest.size() != 44 || rest[0] != ' ')
                damaged("the header MAC line is malformed");
            const auto mac = base64::decode(rest.substr(1));
            if (!mac || mac->size() != header_.mac.size())
                damaged("the header MAC line is malformed");
            std::copy(mac->begin(), mac->end(), header_.mac.begin());
            // text_ ends with this line's LF, so its size is the header's, while the MAC input
            // stops after the three dashes at lineStart.
            header_.macInput.assign(text_.begin(), text_.begin() + static_cast<std::ptrdiff_t>(lineStart + 3));
            header_.size = text_.size();
            done_ = true;
            return;
        }
        if (!line.starts_with("-> "))
            damaged("a header line is malformed");
        stanza_.args.clear();
        stanza_.body.clear();
        std::string_view args = line.substr(3);
        for (;;) {
            // Two spaces in a row or one at the end give an empty argument, which isArgument
            // refuses; args[0] therefore exists once a stanza reaches its body.
            const std::size_t space = args.find(' ');
            const std::string_view arg = args.substr(0, space);
            if (!isArgument(arg))
                damaged("a recipient line has an empty or invalid argument");
            stanza_.args.emplace_back(arg);
            if (space == std::string_view::npos)
                break;
            args = args.substr(space + 1);
        }
        state_ = State::Body;
        return;
    }
    case State::Body:
        if (line.size() > kColumns)
            damaged("a recipient body line is too long");
        // An empty last line, as a stanza without a body has, decodes to nothing.
        if (!line.empty() && !base64::decodeAppend(line, stanza_.body))
            damaged("a recipient body is not valid base64");
        // A full 64-column line means that more follows: a 48-byte body encodes to 64 characters
        // and needs an empty line to end it, a 32-byte one to 43 and ends at once.
        if (line.size() < kColumns) {
            // Counted before the filter, so a header whose stanzas are all dropped still passes
            // the no-recipients test.
            ++header_.stanzaCount;
            if (!keep_ || keep_(stanza_.args[0]))
                header_.stanzas.push_back(std::exchange(stanza_, Stanza()));
            state_ = State::Recipient;
        }
        return;
    }
}

std::optional<Header> parseHeader(std::span<const std::uint8_t> data)
{
    HeaderParser parser;
    parser.feed(data);
    if (!parser.done())
        return std::nullopt;
    // header() returns an lvalue, so without the move the stanzas would be copied.
    return std::move(parser.header());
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
            // With 64 characters i takes 0 and 64, and the second append adds nothing before its
            // LF; an empty body gives one empty line.
            out.append(body, i, kColumns);
            out += '\n';
        }
    }
    out += "---";
    return out;
}

std::string headerMacLine(std::span<const std::uint8_t, 32> mac) { return ' ' + base64::encode(mac) + '\n'; }

} // namespace qv::age
