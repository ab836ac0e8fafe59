/*
 * Turns an error code into the exception callers catch. fail() looks up the fixed sentence for the
 * code, adds the detail if there is one, and throws, so it does not return.
 */
#include "age/AgeError.h"

namespace qv::age {

namespace {

const char* stockMessage(AgeErrc code)
{
    switch (code) {
    case AgeErrc::NotAgeFile: return "Not an age file";
    case AgeErrc::UnsupportedVersion: return "This age file uses a newer format version; update the program";
    case AgeErrc::BadArmor: return "The armored file is damaged";
    case AgeErrc::BadHeader: return "The file is damaged";
    case AgeErrc::WorkFactorTooHigh: return "Unsupported work factor: the passphrase would take too long to check";
    case AgeErrc::NoMatch: return "Wrong passphrase or key, or the file is damaged";
    case AgeErrc::BadHeaderMac: return "The file is damaged or was altered (header check failed)";
    case AgeErrc::BadPayload: return "The file is damaged";
    case AgeErrc::InvalidRecipient: return "Invalid recipient";
    case AgeErrc::InvalidIdentity: return "Invalid key";
    case AgeErrc::InvalidArgument: return "Invalid use of the age library";
    case AgeErrc::Internal: return "The crypto library failed";
    }
    // Each enumerator returns above, so only a value cast from another integer gets here.
    return "age error";
}

} // namespace

void fail(AgeErrc code, const char* detail)
{
    std::string message = stockMessage(code);
    // With BadArmor and "a line is too long" the text becomes "The armored file is damaged: a line
    // is too long".
    if (detail) {
        message += ": ";
        message += detail;
    }
    throw AgeError(code, message);
}

} // namespace qv::age
