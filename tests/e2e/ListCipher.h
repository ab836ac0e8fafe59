#pragma once

// The encrypted list computed independently of the program: OpenSSL's SHA-1
// of the passphrase's UTF-16LE bytes as the key, a textbook RC4 key schedule,
// and for every line an output generation that starts again at i = j = 0 on
// the permutation the previous line left; Base64 by OpenSSL.

#include <string>
#include <vector>

namespace e2e {

std::vector<std::string> encryptLines(const std::vector<std::u16string>& lines,
                                      const std::u16string& passphrase);

std::u16string widen(const std::string& ascii);

} // namespace e2e
