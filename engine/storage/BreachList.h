#pragma once

// A breach list as published for offline use: SHA-1 hashes of passwords with
// how often each was seen, ordered by hash. Either one file of "40 hex:count"
// lines, or a folder of range files named by the hash's first 5 hex digits,
// each holding "35 hex:count" lines for the rest of the hash (count 0 is
// padding). Lines end in LF or CR LF, hex is upper or lower case.
//
// A lookup is an interpolation search on the open file, a few small reads,
// so a list of a billion lines is never read whole. A file that is not in
// hash order is an error found on the way, never "not found".

#include "crypto/secret.h"

#include <QString>
#include <QStringView>

#include <cstdint>

namespace qv {

class BreachList {
public:
    using Digest = SecretArray<20>;

    // Throws EngineError: CannotOpenFile, or BreachListUnusable for what is
    // neither a non-empty file whose first line is a hash and a count nor a
    // folder.
    explicit BreachList(const QString& path);
    ~BreachList();
    BreachList(const BreachList&) = delete;
    BreachList& operator=(const BreachList&) = delete;

    // How often the password with this digest was seen; 0 when it is not in
    // the list. Throws EngineError: BreachListMalformed, BreachListOutOfOrder,
    // BreachListNoRange, CannotOpenFile.
    std::uint64_t count(const Digest& digest) const;
    std::uint64_t count(QStringView password) const { return count(digestOf(password)); }

    // SHA-1 of the password's UTF-8 as the CLI writes it (TextCodec's
    // encoder), as the lists are made.
    static Digest digestOf(QStringView password);

    // Bounds on what a list may hold.
    static constexpr int kMaxLine = 96;                      // bytes with its line break
    static constexpr qint64 kMaxRangeFile = qint64(4) << 20; // one range file
    static constexpr qint64 kMaxFile = qint64(1) << 40;      // the single file: 1 TiB

private:
    QString path_;
    int fd_ = -1;
    bool folder_ = false;
    qint64 size_ = 0;
};

} // namespace qv
