// The list's storage is locked out of swap and left out of core dumps, also
// after it grows by moving its pages.

#include "engine/storage/PasswordList.h"
#include "engine/storage/VirtualBuffer.h"
#include "tests/support/MemoryExposure.h"

#include <gtest/gtest.h>

using qv::test::hasVmFlag;
using qv::test::vmFlagsAt;

namespace {

void expectGuarded(const void* at)
{
    const std::string flags = vmFlagsAt(at);
    EXPECT_TRUE(hasVmFlag(flags, "lo") || !qv::test::kLocksShow) << flags;
    EXPECT_TRUE(hasVmFlag(flags, "dd")) << flags;
}

TEST(ListMemory, StorageIsLockedAndLeftOutOfDumps)
{
    qv::VirtualBuffer buffer(std::size_t(256) << 20);
    buffer.ensure(100 << 10);
    expectGuarded(buffer.data());
    buffer.data()[0] = std::byte{1};
    buffer.ensure(std::size_t(5) << 20); // past the first reservation: moved
    expectGuarded(buffer.data());
    expectGuarded(buffer.data() + buffer.committed() - 1);
    EXPECT_EQ(buffer.data()[0], std::byte{1});

    qv::PasswordList list;
    for (int i = 0; i < 1000; ++i)
        list.addLine(u"Zx9!Qw7#Lp");
    expectGuarded(list.line(0).data());
    expectGuarded(list.line(999).data());
}

} // namespace
