#pragma once

#include <stdexcept>
#include <string>

namespace qv::age {

// Every failure of the age library is an AgeError. The code says which class
// of failure it is (callers and tests branch on it); what() is a short, fixed
// English sentence meant for the user.
enum class AgeErrc {
    NotAgeFile,         // input starts with neither the age header nor the armor line
    UnsupportedVersion, // an age header of a version other than v1
    BadArmor,           // the ASCII armor is malformed
    BadHeader,          // the header or a stanza addressed to us is malformed
    WorkFactorTooHigh,  // scrypt work factor above the accepted limit
    NoMatch,            // no identity or passphrase opened any stanza
    BadHeaderMac,       // the file key was found but the header MAC is wrong
    BadPayload,         // the encrypted payload is damaged, truncated or extended
    InvalidRecipient,   // a recipient (or recipients file) could not be parsed or mixed
    InvalidIdentity,    // an identity (or identity file) could not be parsed
    InvalidArgument,    // the caller misused the API (e.g. write after finish)
    Internal,           // OpenSSL failed where it should not
};

class AgeError : public std::runtime_error {
public:
    AgeError(AgeErrc code, const std::string& message) : std::runtime_error(message), code_(code) {}
    AgeErrc code() const noexcept { return code_; }

private:
    AgeErrc code_;
};

// Throws AgeError with the stock message of its class, plus detail when given
// ("The file is damaged: <detail>.").
[[noreturn]] void fail(AgeErrc code, const char* detail = nullptr);

} // namespace qv::age
