/*
 * Looks up and stores file identities in a small text record, one line of seven decimal numbers
 * for each. Both entry points open the record's folder first and reach the record relative to that
 * descriptor, so the folder whose owner and mode were tested is the one used. A lookup compares
 * all seven numbers; remembering reads the entries, replaces one with the same device and inode,
 * and writes a whole new record. Failures are silent: a lookup then answers false, which costs the
 * caller another check of the list.
 */
#include "engine/storage/BreachListCache.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace qv {
namespace {

constexpr char kFolder[] = "quorvane";
constexpr char kRecord[] = "breach-lists";
constexpr char kHeader[] = "quorvane: breach lists checked in hash order, version 1\n";
// The lists of one user are few; the oldest are forgotten first.
constexpr std::size_t kMaxEntries = 64;
// A line takes at most 147 bytes (seven numbers of up to 20 characters, seven separators), so 64
// entries and the 56-byte header need 9464 bytes and fit.
constexpr std::size_t kMaxBytes = 16384;
// Above the coarsest timestamps of a Linux file system (2 s on FAT).
constexpr std::int64_t kSettledSeconds = 3;

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

bool ownedByUs(int fd, struct stat& st) { return ::fstat(fd, &st) == 0 && st.st_uid == ::geteuid(); }

// The record's folder, or -1. The cache folder above it must be ours (not a
// user's folder seen by root run with that user's HOME); the record's folder
// must be ours and writable by no one else.
int openFolder(bool create)
{
    std::string base;
    const char* cache = std::getenv("XDG_CACHE_HOME");
    const char* home = std::getenv("HOME");
    // A relative or empty value is passed over as if unset, so the record's place never depends on
    // the working directory.
    if (cache && cache[0] == '/')
        base = cache;
    else if (home && home[0] == '/')
        base = std::string(home) + "/.cache";
    else
        return -1;
    if (create)
        ::mkdir(base.c_str(), 0700);
    const Descriptor above(::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat st {};
    if (above.get() < 0 || !ownedByUs(above.get(), st))
        return -1;
    if (create)
        ::mkdirat(above.get(), kFolder, 0700);
    const int folder = ::openat(above.get(), kFolder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder >= 0 && (!ownedByUs(folder, st) || (st.st_mode & (S_IWGRP | S_IWOTH)))) {
        ::close(folder);
        return -1;
    }
    return folder;
}

// Reads one decimal number and the separator after it, moving at past both; on false, value is
// untouched but at may have moved. No sign is accepted, nor a leading zero: "0" passes, "07" does
// not.
bool number(const char*& at, const char* end, char after, std::int64_t& value)
{
    const char* start = at;
    std::uint64_t v = 0;
    for (; at < end && *at >= '0' && *at <= '9'; ++at) {
        // Tested before multiplying, so v stays within INT64_MAX (9223372036854775807): with v at
        // 922337203685477580 a digit 7 still fits, while for 8 the limit becomes
        // 922337203685477579 and the number is refused.
        if (v > (std::uint64_t(INT64_MAX) - std::uint64_t(*at - '0')) / 10)
            return false;
        v = v * 10 + std::uint64_t(*at - '0');
    }
    if (at == start || (*start == '0' && at - start > 1) || at == end || *at != after)
        return false;
    ++at;
    value = std::int64_t(v);
    return true;
}

// The identities recorded: none when the record is missing, or not ours
// alone, or does not parse.
std::vector<FileIdentity> readRecord(int folder)
{
    // With O_NONBLOCK a FIFO under this name cannot hold up the open; the S_ISREG test then turns
    // it away.
    const Descriptor file(::openat(folder, kRecord, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (file.get() < 0 || !ownedByUs(file.get(), st) || !S_ISREG(st.st_mode) || (st.st_mode & (S_IWGRP | S_IWOTH)) ||
        st.st_size > off_t(kMaxBytes))
        return {};
    // One byte over the bound, so a file that grew after fstat shows as got > kMaxBytes.
    std::string text(kMaxBytes + 1, '\0');
    std::size_t got = 0;
    while (got < text.size()) {
        const ssize_t n = ::read(file.get(), text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return {};
        if (n == 0)
            break;
        got += std::size_t(n);
    }
    // Bytes not read are still zero and match nothing in the header, so a match also proves that
    // got covers the header and at starts no later than end.
    if (got > kMaxBytes || text.compare(0, std::strlen(kHeader), kHeader) != 0)
        return {};
    std::vector<FileIdentity> entries;
    const char* at = text.data() + std::strlen(kHeader);
    const char* end = text.data() + got;
    while (at < end) {
        std::int64_t v[7];
        // One bad field drops the whole record, and the next list remembered then starts a new
        // one.
        for (int k = 0; k < 7; ++k)
            if (!number(at, end, k < 6 ? ' ' : '\n', v[k]))
                return {};
        entries.push_back({std::uint64_t(v[0]), std::uint64_t(v[1]), v[2], v[3], v[4], v[5], v[6]});
        if (entries.size() > kMaxEntries)
            return {};
    }
    return entries;
}

bool writeAll(int fd, const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += std::size_t(n);
    }
    return true;
}

// A new record beside the old one, renamed over it only when whole.
void writeRecord(int folder, const std::vector<FileIdentity>& entries)
{
    std::string text = kHeader;
    for (const FileIdentity& e : entries) {
        char line[160];
        const int n = std::snprintf(line, sizeof line, "%llu %llu %lld %lld %lld %lld %lld\n",
                                    (unsigned long long)e.device, (unsigned long long)e.inode, (long long)e.size,
                                    (long long)e.modifiedSeconds, (long long)e.modifiedNanoseconds,
                                    (long long)e.changedSeconds, (long long)e.changedNanoseconds);
        text.append(line, std::size_t(n));
    }
    struct timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    char name[64];
    std::snprintf(name, sizeof name, ".%s.%d.%ld", kRecord, int(::getpid()), long(now.tv_nsec));
    const Descriptor file(::openat(folder, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (file.get() < 0)
        return;
    // A failed write skips the rename, so the old record stays and only the new file is removed.
    if (!writeAll(file.get(), text) || ::renameat(folder, name, folder, kRecord) != 0)
        ::unlinkat(folder, name, 0);
}

// The parser takes no minus sign, so one entry with a negative field would make the whole record
// unreadable; such an identity is neither stored nor reported as known.
bool plausible(const FileIdentity& e)
{
    return e.size >= 0 && e.modifiedNanoseconds >= 0 && e.modifiedNanoseconds < 1000000000 &&
           e.changedNanoseconds >= 0 && e.changedNanoseconds < 1000000000 && e.modifiedSeconds >= 0 &&
           e.changedSeconds >= 0;
}

} // namespace

FileIdentity FileIdentity::of(const struct stat& st)
{
    return {std::uint64_t(st.st_dev),        std::uint64_t(st.st_ino),         std::int64_t(st.st_size),
            std::int64_t(st.st_mtim.tv_sec), std::int64_t(st.st_mtim.tv_nsec), std::int64_t(st.st_ctim.tv_sec),
            std::int64_t(st.st_ctim.tv_nsec)};
}

bool checkedInOrder(const FileIdentity& identity)
{
    const int fd = openFolder(false);
    if (fd < 0)
        return false;
    const Descriptor folder(fd);
    const std::vector<FileIdentity> entries = readRecord(folder.get());
    return plausible(identity) && std::find(entries.begin(), entries.end(), identity) != entries.end();
}

void rememberCheckedInOrder(const FileIdentity& identity, const struct timespec& checkStarted)
{
    // Changed at least kSettledSeconds before the check began; a time from
    // before 1970 or a clock set back is never remembered.
    const bool settled = identity.changedSeconds + kSettledSeconds < std::int64_t(checkStarted.tv_sec) ||
                         (identity.changedSeconds + kSettledSeconds == std::int64_t(checkStarted.tv_sec) &&
                          identity.changedNanoseconds < std::int64_t(checkStarted.tv_nsec));
    // With a change at 100.5 s, a check begun at 103.5 s is too early and one begun at 103.6 s is
    // late enough.
    if (!settled || !plausible(identity))
        return;
    const int fd = openFolder(true);
    if (fd < 0)
        return;
    const Descriptor folder(fd);
    std::vector<FileIdentity> entries = readRecord(folder.get());
    // The same file's older identity is of no more use.
    std::erase_if(entries,
                  [&](const FileIdentity& e) { return e.device == identity.device && e.inode == identity.inode; });
    // Added at the end, so the front holds the entries remembered longest ago and the trim below
    // drops those.
    entries.push_back(identity);
    if (entries.size() > kMaxEntries)
        entries.erase(entries.begin(), entries.end() - std::ptrdiff_t(kMaxEntries));
    writeRecord(folder.get(), entries);
}

} // namespace qv
