// Secret buffers of a page or more sit on pages that are locked out of swap
// and left out of core dumps, as far as RLIMIT_MEMLOCK allows and without
// ever failing beyond it.

#include "crypto/memoryguard.h"
#include "crypto/secret.h"
#include "tests/support/MemoryExposure.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <vector>

using namespace qv;
using qv::test::hasVmFlag;
using qv::test::vmFlagsAt;

namespace {

TEST(SecretMemory, PageSizedBuffersAreLockedAndLeftOutOfDumps)
{
    const std::size_t page = memoryPageSize();
    SecretBytes chunk(16 * page);
    SecretVector grown;
    append(grown, std::vector<std::uint8_t>(3 * page + 5, 0x41));
    grown.resize(7 * page); // moved to a new block
    for (const void* at : {static_cast<const void*>(chunk.data()), static_cast<const void*>(grown.data()),
                           static_cast<const void*>(grown.data() + grown.size() - 1)}) {
        const std::string flags = vmFlagsAt(at);
        EXPECT_TRUE(hasVmFlag(flags, "lo") || !qv::test::kLocksShow) << flags;
        EXPECT_TRUE(hasVmFlag(flags, "dd")) << flags;
    }
    EXPECT_EQ(grown[3 * page + 4], 0x41);
}

// Past the limit, buffers are still made, only no longer locked; and what a
// freed buffer held comes back to the budget.
TEST(SecretMemory, BeyondTheLockLimitBuffersStillWork)
{
    if (!qv::test::kLocksShow)
        GTEST_SKIP() << "AddressSanitizer makes mlock a no-op: locks cannot be seen";
    const qv::test::ForkedResult result = qv::test::runForked([] {
        const std::size_t page = memoryPageSize();
        const rlimit limit{20 * page, 20 * page};
        if (setrlimit(RLIMIT_MEMLOCK, &limit) != 0)
            return std::string("cannot lower the limit");
        std::string seen;
        for (int round = 0; round < 2; ++round) {
            std::vector<SecretBytes> buffers;
            for (int k = 0; k < 3; ++k) {
                buffers.emplace_back(8 * page - 100);
                buffers.back().data()[0] = 1;
                const std::string flags = vmFlagsAt(buffers.back().data());
                seen += hasVmFlag(flags, "lo") ? 'L' : '-';
                seen += hasVmFlag(flags, "dd") ? 'D' : '-';
            }
            seen += ' ';
        }
        return seen;
    });
    EXPECT_EQ(result.output, "LDLD-D LDLD-D ");
    EXPECT_EQ(result.exitCode, 0);
}

} // namespace
