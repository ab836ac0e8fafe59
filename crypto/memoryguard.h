#pragma once

#include <cstddef>

namespace qv {

// What keeps a secret in memory out of other hands (Linux):
// - the process: no core file (RLIMIT_CORE 0) and undumpable, so another
//   process of the same user can neither ptrace it nor read /proc/PID/mem;
//   root, the X server and the program a paste goes to are not stopped;
// - secret pages: locked out of swap (mlock) while the locked total stays
//   within RLIMIT_MEMLOCK, past it left unlocked rather than failing, and
//   left out of any core dump that still happens (MADV_DONTDUMP).

// First thing in main, before any secret exists.
void guardProcessMemory() noexcept;

std::size_t memoryPageSize() noexcept;

// Page-aligned ranges only. Locks the pages when the budget allows; true when
// it did. Pages that are unmapped must first be given back by unlockPages.
bool lockPages(void* pages, std::size_t bytes) noexcept;
void unlockPages(void* pages, std::size_t bytes) noexcept;
void excludeFromDumps(void* pages, std::size_t bytes) noexcept;

// Memory of its own for a secret of at least one page: page-aligned, locked
// when the budget allows, never in a core dump; wiped and unmapped by
// freeSecretPages. Throws std::bad_alloc.
void* allocateSecretPages(std::size_t bytes);
void freeSecretPages(void* p, std::size_t bytes) noexcept;

} // namespace qv
