#pragma once

// generate's and phrase's reading of every class, pronounceable passwords
// and --bits, and generate --pronounceable.

#include <QString>

#include <functional>
#include <optional>

namespace qv::cli {

struct Option;
class ParsedOptions;

// Whether every class of the type is asked for: not with --any-class.
bool everyClassAsked(const ParsedOptions& given);
// --bits N (bitsOption), none when not given; a usage error beside
// sizeOption, which it replaces.
std::optional<int> bitsWanted(const ParsedOptions& given, const Option& bitsOption, const Option& sizeOption);
// The shortest size from..to whose passwords reach bits (engine/generation/LengthForBits.h),
// or a usage error naming what and the bits at the longest, bitsAt(to).
int sizeForBits(int bits, int from, int to, const std::function<bool(int)>& reaches,
                const std::function<double(int)>& bitsAt, const QString& what, const QString& unit);
// The line --entropy prints for a size --bits chose.
QString bitsNote(int bits, int size, const QString& unit);

// Runs generate when --pronounceable is given.
int generatePronounceable(const ParsedOptions& given);

} // namespace qv::cli
