#pragma once

// Which breach lists this user has seen checked in order from end to end, so
// that a list of billions of lines is read whole once, not at every use. A
// list is known by the identity the system keeps for its file: device,
// inode, size, modification time and change time. No user can set the change
// time back, so a list written since (in place, with its modification time
// restored or not) has another identity and is checked again.
//
// The record is one owner-only file, $XDG_CACHE_HOME/quorvane/breach-lists
// (~/.cache without the variable). A record that another user owns or may
// write to, one that does not parse, or one past its size bound is ignored;
// one that cannot be written is left as it was, without an error.

#include <sys/stat.h>

#include <cstdint>

namespace qv {

struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedSeconds = 0;
    std::int64_t modifiedNanoseconds = 0;
    std::int64_t changedSeconds = 0;
    std::int64_t changedNanoseconds = 0;

    static FileIdentity of(const struct stat& st);
    bool operator==(const FileIdentity&) const = default;
};

// Whether the list with this identity was checked whole before.
bool checkedInOrder(const FileIdentity& identity);

// Remembers that the list was checked whole, when it can. checkStarted is
// the time (CLOCK_REALTIME) taken before the identity was: a file changed
// within the resolution of its timestamps after that could keep its
// identity, so one changed shortly before is not remembered, and is checked
// again next time.
void rememberCheckedInOrder(const FileIdentity& identity, const struct timespec& checkStarted);

} // namespace qv
