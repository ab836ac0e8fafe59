#pragma once

// Breach lists made in a test, in the two published forms, from the passwords
// they should hold; hashes by OpenSSL.

#include <openssl/sha.h>

#include <QDir>
#include <QString>

#include <fstream>
#include <map>
#include <set>
#include <string>

inline std::string sha1Hex(const std::string& password)
{
    unsigned char digest[20];
    SHA1(reinterpret_cast<const unsigned char*>(password.data()), password.size(), digest);
    static const char digits[] = "0123456789ABCDEF";
    std::string hex;
    for (unsigned char b : digest)
        hex += {digits[b >> 4], digits[b & 15]};
    return hex;
}

// One file of "HASH:count" lines in hash order.
inline void writeBreachFile(const std::string& path, const std::set<std::string>& passwords)
{
    std::map<std::string, int> lines;
    for (const std::string& password : passwords)
        lines[sha1Hex(password)] = 1 + int(password.size());
    std::ofstream file(path, std::ios::binary);
    for (const auto& [hex, count] : lines)
        file << hex << ':' << count << "\r\n";
}

// A folder of range files: one for the prefix of each password of candidates,
// holding the suffixes of those in passwords and a padding line (count 0), as
// published ranges are never empty.
inline void writeBreachFolder(const std::string& path, const std::set<std::string>& passwords,
                              const std::set<std::string>& candidates)
{
    QDir().mkpath(QString::fromStdString(path));
    std::map<std::string, std::map<std::string, int>> ranges;
    for (const std::string& password : candidates) {
        const std::string hex = sha1Hex(password);
        ranges[hex.substr(0, 5)]["0000000000000000000000000000000000F"] = 0;
    }
    for (const std::string& password : passwords) {
        const std::string hex = sha1Hex(password);
        ranges[hex.substr(0, 5)][hex.substr(5)] = 2;
    }
    for (const auto& [prefix, lines] : ranges) {
        std::ofstream file(path + '/' + prefix, std::ios::binary);
        for (const auto& [suffix, count] : lines)
            file << suffix << ':' << count << '\n';
    }
}
