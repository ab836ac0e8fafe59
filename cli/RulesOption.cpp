#include "cli/RulesOption.h"

#include "cli/Options.h"
#include "cli/PasswordBatch.h"
#include "engine/generation/PasswordRules.h"
#include "engine/generation/RandomSource.h"
#include "engine/generation/RulesGenerator.h"

#include <optional>

namespace qv::cli {

Option rulesOption()
{
    return {{QStringLiteral("rules")},
            QStringLiteral("TEXT"),
            QStringLiteral("a site's password rules, e.g. 'required: digit' (see the manual; "
                           "'unicode' means printable ASCII)")};
}

int generateByRules(const QCommandLineParser& parser)
{
    for (const char* other : {"type", "custom", "unique"})
        if (parser.isSet(QString::fromLatin1(other)))
            throw UsageError{QStringLiteral("--rules cannot be combined with --%1").arg(QString::fromLatin1(other))};
    const qint64 count = countOf(parser);
    const int length = parser.isSet(QStringLiteral("length"))
                           ? int(parseNumber(QStringLiteral("--length"), parser.value(QStringLiteral("length")), 1,
                                             RulesGenerator::kMaxLength))
                           : 0;
    const QString text = parser.value(QStringLiteral("rules"));
    std::optional<RulesGenerator> generator;
    try {
        generator.emplace(parsePasswordRules(text), excludedCharacters(parser), length);
    } catch (const RulesError& e) {
        throw UsageError{e.message()};
    }
    SystemRandom random;
    const int units = generator->length();
    PasswordBatch batch;
    batch.maxUnits = units;
    batch.next = [&generator, &random, units](char16_t* out) {
        generator->next(out, random);
        return units;
    };
    batch.characters = generator->alphabet();
    batch.bits = generator->bits();
    batch.pairChance = std::exp2(-generator->bits()); // uniform over the accepted passwords
    batch.originKey = QStringLiteral("rules");
    batch.originValue = text;
    return writePasswords(parser, count, batch);
}

} // namespace qv::cli
