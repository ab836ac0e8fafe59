#pragma once

// A breach list as published for offline use: SHA-1 hashes of passwords with
// how often each was seen, ordered by hash. Either one file of "40 hex:count"
// lines, or a folder of range files named by the hash's first 5 hex digits,
// each holding "35 hex:count" lines for the rest of the hash (count 0 is
// padding). Lines end in LF or CR LF, hex is upper or lower case.
//
// A lookup is an interpolation search on the open file, a few small reads.
// It can answer "not found" only for a list in order, so a single file is
// read whole at its first use and every line checked above the one before;
// the lists so checked are remembered (BreachListCache.h), and later uses
// start at once. A range file is small: it is checked whole at each read.
// Out of order, or a hash twice, is an error, never "not found".

#include "crypto/secret.h"

#include <QString>
#include <QStringView>

#include <cstdint>
#include <functional>

namespace qv {

class BreachList {
public:
    using Digest = SecretArray<20>;

    // How far the first check of a file has come: bytes done of total; done
    // equals total when the check ends, however it ends.
    using Progress = std::function<void(qint64 done, qint64 total)>;

    // Throws EngineError: CannotOpenFile, or BreachListUnusable for what is
    // neither a non-empty file whose first line is a hash and a count nor a
    // folder; for a file not yet checked whole, what the check finds:
    // BreachListMalformed, BreachListOutOfOrder, BreachListRepeated, and
    // InputChanged for a file written while it is checked.
    explicit BreachList(const QString& path, const Progress& progress = progressOnTerminal());
    ~BreachList();
    BreachList(const BreachList&) = delete;
    BreachList& operator=(const BreachList&) = delete;

    // How often the password with this digest was seen; 0 when it is not in
    // the list. Throws EngineError: BreachListMalformed, BreachListOutOfOrder,
    // BreachListRepeated, BreachListNoRange, CannotOpenFile.
    std::uint64_t count(const Digest& digest) const;
    std::uint64_t count(QStringView password) const { return count(digestOf(password)); }

    // SHA-1 of the password's UTF-8 as the CLI writes it (TextCodec's
    // encoder), as the lists are made.
    static Digest digestOf(QStringView password);

    // A line on standard error while a first check runs, when that is a
    // terminal; nothing otherwise.
    static Progress progressOnTerminal();

    // The reads made of the list so far, at open and by lookups: what a
    // search costs, for the tests and the benchmark to see.
    struct Reads {
        std::uint64_t calls = 0;
        std::uint64_t bytes = 0;
    };
    Reads reads() const { return reads_; }

    // Bounds on what a list may hold.
    static constexpr int kMaxLine = 96;                      // bytes with its line break
    static constexpr qint64 kMaxRangeFile = qint64(4) << 20; // one range file
    static constexpr qint64 kMaxFile = qint64(1) << 40;      // the single file: 1 TiB

private:
    QString path_;
    int fd_ = -1;
    bool folder_ = false;
    qint64 size_ = 0;
    mutable Reads reads_;
};

} // namespace qv
