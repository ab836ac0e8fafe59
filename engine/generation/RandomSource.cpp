/*
 * Turns buffered getrandom bytes into uniform indices. A draw picks a byte width, takes bytes from
 * the block, refilling it when too few remain, and repeats while the value falls in the rejected
 * remainder.
 */
#include "engine/generation/RandomSource.h"

#include "crypto/wipe.h"
#include "engine/EngineError.h"

#include <cerrno>
#include <cstring>
#include <sys/random.h>

namespace qv {

SystemRandom::SystemRandom() { wipe(block_.data(), block_.size()); }

SystemRandom::~SystemRandom() { wipe(block_.data(), block_.size()); }

void SystemRandom::refill()
{
    wipe(block_.data(), block_.size());
    std::size_t filled = 0;
    while (filled < block_.size()) {
        // May deliver fewer bytes than asked, or be interrupted by a signal, so the loop goes on
        // until the block is full.
        const ssize_t got = getrandom(block_.data() + filled, block_.size() - filled, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throw EngineError(ErrorCode::RandomSourceFailed, {systemReason(errno)});
        }
        filled += std::size_t(got);
    }
    used_ = 0;
}

std::uint32_t SystemRandom::nextBytes(int count)
{
    // A value never spans two blocks: with one byte left, a two-byte draw drops it and refills.
    if (used_ + std::size_t(count) > block_.size())
        refill();
    std::uint32_t value = 0;
    for (int k = 0; k < count; ++k)
        value = (value << 8) | block_[used_ + k];
    used_ += std::size_t(count);
    return value;
}

std::uint32_t SystemRandom::below(std::uint32_t n)
{
    if (n <= 1)
        return 0;
    // Draw from the smallest byte width that covers n and reject the top
    // remainder of that range, so every index is exactly equally likely.
    if (n != lastN_) {
        width_ = n <= 0x100 ? 1 : n <= 0x10000 ? 2 : 4;
        const std::uint64_t range = std::uint64_t(1) << (8 * width_);
        // For n = 10 the limit is 250, so bytes 250 to 255 are drawn again.
        limit_ = range - range % n;
        lastN_ = n;
    }
    for (;;) {
        const std::uint32_t value = width_ == 1 && used_ < block_.size() ? block_[used_++] : nextBytes(width_);
        if (value < limit_)
            return value % n;
    }
}

} // namespace qv
