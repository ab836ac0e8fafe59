#pragma once

// generate's and phrase's options for every class, pronounceable passwords
// and --bits: their rows, their reading, and generate --pronounceable.

#include <QCommandLineParser>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace qv::cli {

struct Option;

// The --any-class row of generate's table.
Option anyClassOption();
// Whether every class of the type is asked for: not with --any-class.
bool everyClassAsked(const QCommandLineParser& parser);
// The --pronounceable and --capital-digit rows.
std::vector<Option> pronounceableOptions();
// The --bits row; what: "shortest length" or "fewest words".
Option bitsOption(const QString& what);
// --bits N, none when not given; a usage error beside sizeOption ("length" or
// "words"), which it replaces.
std::optional<int> bitsWanted(const QCommandLineParser& parser, const char* sizeOption);
// The shortest size from..to whose passwords reach bits (engine/LengthForBits.h),
// or a usage error naming what and the bits at the longest, bitsAt(to).
int sizeForBits(int bits, int from, int to, const std::function<bool(int)>& reaches,
                const std::function<double(int)>& bitsAt, const QString& what, const QString& unit);
// The line --entropy prints for a size --bits chose.
QString bitsNote(int bits, int size, const QString& unit);

// Runs generate when --pronounceable is given.
int generatePronounceable(const QCommandLineParser& parser);

} // namespace qv::cli
