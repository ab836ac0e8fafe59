/*
 * Converts between binary data and ASCII armor, one line at a time. The encoder collects bytes
 * until it has a full line, and its finish() writes the short last line and the END line. The
 * decoder is a state machine that skips whitespace, looks for the BEGIN line, decodes body lines
 * and then accepts only whitespace. Both pass results straight to a sink, so decoded bytes arrive
 * before the END line has been seen, and only a finish() that returns shows the armor was
 * complete.
 */
#include "age/Armor.h"

#include "age/AgeError.h"
#include "age/StrictBase64.h"

#include <cstring>

namespace qv::age {

namespace {

constexpr std::size_t kColumns = 64;
// 64 / 4 * 3 = 48 bytes. Being a multiple of 3, a full line needs no '=' padding.
constexpr std::size_t kBytesPerLine = kColumns / 4 * 3;
// Counted from the first byte that is not whitespace, and includes the BEGIN line itself.
constexpr std::size_t kMaxLeadingText = 1024;

bool isSpace(std::uint8_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::span<const std::uint8_t> asBytes(std::string_view s)
{
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

} // namespace

ArmorEncoder::ArmorEncoder(ByteSink out) : out_(std::move(out)) {}

void ArmorEncoder::line(std::span<const std::uint8_t> bytes)
{
    text_ = base64::encodePadded(bytes);
    text_ += '\n';
    out_(asBytes(text_));
}

void ArmorEncoder::write(std::span<const std::uint8_t> data)
{
    if (!started_) {
        started_ = true;
        out_(asBytes(std::string(kArmorBegin) + '\n'));
    }
    while (!data.empty()) {
        // Full lines are encoded straight from the caller's data, but only while nothing is
        // pending, or bytes would come out of order.
        if (pending_.empty() && data.size() >= kBytesPerLine) {
            line(data.first(kBytesPerLine));
            data = data.subspan(kBytesPerLine);
            continue;
        }
        // Tops up a partial line. After a first write of 100 bytes, two lines are out and 4 bytes
        // pending; a second write of 50 uses 44 to complete the line and leaves 6.
        const std::size_t n = std::min(data.size(), kBytesPerLine - pending_.size());
        pending_.insert(pending_.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(n));
        data = data.subspan(n);
        if (pending_.size() == kBytesPerLine) {
            line(pending_);
            pending_.clear();
        }
    }
}

void ArmorEncoder::finish()
{
    // Makes sure the BEGIN line is written even if no data ever came; empty input gives just BEGIN
    // and END.
    write({});
    if (!pending_.empty())
        line(pending_);
    pending_.clear();
    out_(asBytes(std::string(kArmorEnd) + '\n'));
}

ArmorDecoder::ArmorDecoder(ByteSink out) : out_(std::move(out)) {}

void ArmorDecoder::bad(const char* detail)
{
    // Set before throwing so that later write() and finish() calls refuse as well.
    failed_ = true;
    fail(AgeErrc::BadArmor, detail);
}

void ArmorDecoder::onLine(std::string_view line)
{
    if (line.ends_with('\r'))
        line.remove_suffix(1);
    if (state_ == State::Begin) {
        // A proper BEGIN line after other text fails this test and is caught as damaged armor by
        // the check below.
        if (!garbageSeen_ && line == kArmorBegin) {
            state_ = State::Body;
            return;
        }
        // Text before an armor line, or a mangled armor line, is damaged
        // armor; text with no armor line near the start is not age at all.
        if (line.starts_with("-----") || line.find("BEGIN AGE ENCRYPTED FILE") != std::string_view::npos)
            bad("the armor line is missing or has text before it");
        garbageSeen_ = true;
        return;
    }
    // Tested before lastLineSeen_, because the END line is the one line that may follow a short or
    // padded one.
    if (line == kArmorEnd) {
        state_ = State::Trailing;
        return;
    }
    if (lastLineSeen_)
        bad("text follows the last line");
    if (line.size() > kColumns)
        bad("a line is too long");
    if (line.empty() || line.size() > kColumns)
        bad("a line has the wrong length");
    decoded_.clear();
    if (!base64::decodePaddedAppend(line, decoded_))
        bad("a line is not valid base64");
    // A full 64-character line can be the last one too: ending in '=' it carries 47 or 46 bytes
    // instead of 48.
    lastLineSeen_ = line.size() < kColumns || line.ends_with('=');
    out_(decoded_);
}

void ArmorDecoder::write(std::span<const std::uint8_t> data)
{
    if (failed_)
        fail(AgeErrc::BadArmor);
    for (std::size_t at = 0; at < data.size();) {
        if (state_ == State::Body) {
            // A line at a time.
            const std::uint8_t* from = data.data() + at;
            const void* lf = std::memchr(from, '\n', data.size() - at);
            const std::size_t n = lf ? std::size_t(static_cast<const std::uint8_t*>(lf) - from) : data.size() - at;
            // Longer than any valid line: refuse before buffering more.
            if (line_.size() + n > kColumns + 2) {
                // Cut to 66 characters, the line makes onLine() throw: at least 65 remain after
                // dropping a CR, which is too long for data or for the END line. Control does not
                // go on to the append below.
                line_.append(reinterpret_cast<const char*>(from), kColumns + 2 - line_.size());
                onLine(line_);
            }
            line_.append(reinterpret_cast<const char*>(from), n);
            at += n;
            if (lf) {
                ++at;
                onLine(line_);
                line_.clear();
            }
            continue;
        }
        const std::uint8_t c = data[at++];
        switch (state_) {
        case State::Leading:
            if (isSpace(c))
                continue;
            // This byte is the first of the BEGIN line, so it falls through to be counted and
            // stored.
            state_ = State::Begin;
            [[fallthrough]];
        case State::Begin:
            if (++beginBytes_ > kMaxLeadingText) {
                failed_ = true;
                fail(AgeErrc::NotAgeFile);
            }
            [[fallthrough]];
        case State::Body:
            if (c == '\n') {
                onLine(line_);
                line_.clear();
            } else {
                // Longer than any valid line: refuse before buffering more.
                if (line_.size() > kColumns + 1)
                    onLine(line_);
                // While BEGIN is still being sought, onLine() may just note the garbage and
                // return, so the line can keep growing; kMaxLeadingText bounds it.
                line_ += static_cast<char>(c);
            }
            break;
        case State::Trailing:
            if (!isSpace(c))
                bad("text follows the end line");
            break;
        }
    }
}

void ArmorDecoder::finish()
{
    if (failed_)
        fail(AgeErrc::BadArmor);
    if (state_ == State::Begin) {
        // Handles input that stops without a line end. A lone BEGIN line moves on to Body and then
        // fails below for lack of an END line.
        if (!line_.empty()) {
            onLine(line_);
            line_.clear();
        }
        if (state_ == State::Begin) {
            failed_ = true;
            fail(AgeErrc::NotAgeFile);
        }
    }
    if (!line_.empty() && state_ == State::Body) {
        // Only the END line may lack its line end.
        const std::string last = std::move(line_);
        line_.clear();
        // Compared directly and not through onLine(), so a data line without its line end is
        // refused, not decoded.
        if (last != kArmorEnd)
            bad("the end line is missing");
        state_ = State::Trailing;
    }
    if (state_ != State::Trailing)
        bad("the end line is missing");
}

std::vector<std::uint8_t> armor(std::span<const std::uint8_t> data)
{
    std::vector<std::uint8_t> out;
    // For 480 bytes this is 640 + 10 + 100 = 750; the 100 covers the BEGIN and END lines and a
    // padded last group.
    out.reserve(data.size() / 3 * 4 + data.size() / kBytesPerLine + 100);
    ArmorEncoder enc([&](std::span<const std::uint8_t> b) { out.insert(out.end(), b.begin(), b.end()); });
    enc.write(data);
    enc.finish();
    return out;
}

} // namespace qv::age
