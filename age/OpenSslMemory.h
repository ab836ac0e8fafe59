#pragma once

namespace qv::age {

// Makes OpenSSL map blocks of 32 MiB and more itself, 2 MiB aligned and
// marked for transparent huge pages, and take all smaller ones from malloc.
// scrypt's 128·r·N block (256 MiB at work factor 18) is otherwise faulted in
// 65,536 pages of 4 KiB, which cost more than the hashing itself. OpenSSL
// accepts allocators only before its first allocation, so this runs during
// static initialisation; returns false when too late (the default stays,
// only slower).
bool installLargeBlockAllocator();

} // namespace qv::age
