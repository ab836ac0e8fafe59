// The rules language on arbitrary text: the parser either reads it or throws
// RulesError; rules it reads, counted at a length the input picks, either are
// refused with RulesError or give passwords that a check of its own accepts.
#include "engine/generation/PasswordRules.h"
#include "engine/generation/RandomSource.h"
#include "engine/generation/RulesGenerator.h"

#include <QString>

#include <cstdint>
#include <cstdlib>

namespace {

// A fixed sequence, so a finding replays.
class CountingRandom final : public qv::RandomSource {
public:
    std::uint32_t below(std::uint32_t n) override
    {
        state_ = state_ * 6364136223846793005u + 1442695040888963407u;
        return std::uint32_t((state_ >> 32) % n);
    }

private:
    std::uint64_t state_ = 1;
};

void check(const qv::PasswordRules& rules, const qv::RulesGenerator& generator, const QString& password)
{
    if (password.size() != generator.length())
        std::abort();
    const qv::AsciiSet alphabet = qv::toAsciiSet(generator.alphabet());
    int run = 0;
    for (qsizetype i = 0; i < password.size(); ++i) {
        const char16_t c = password[i].unicode();
        if (c >= 128 || !alphabet.test(c) || !rules.alphabet().test(c))
            std::abort();
        run = i > 0 && password[i] == password[i - 1] ? run + 1 : 1;
        if (rules.maxConsecutive > 0 && run > rules.maxConsecutive)
            std::abort();
    }
    for (const qv::PasswordRules::Required& r : rules.required) {
        bool met = false;
        for (QChar c : password)
            met = met || r.characters.test(c.unicode());
        if (!met)
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1 || size > 4096)
        return 0;
    const int length = data[0] % 48; // 0: the rules' own choice
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    qv::PasswordRules rules;
    try {
        rules = qv::parsePasswordRules(text);
    } catch (const qv::RulesError& e) {
        if (e.kind() != qv::RulesError::Kind::Syntax || e.message().isEmpty())
            std::abort();
        return 0;
    }
    // Many classes make each count long; the bounds are met either way.
    if (rules.required.size() > 10)
        return 0;
    try {
        qv::RulesGenerator generator(rules, {}, length);
        if (generator.count().isZero() || (length != 0 && generator.length() != length))
            std::abort();
        CountingRandom random;
        for (int k = 0; k < 4; ++k)
            check(rules, generator, generator.next(random));
    } catch (const qv::RulesError& e) {
        if (e.kind() == qv::RulesError::Kind::Syntax || e.message().isEmpty())
            std::abort();
    }
    return 0;
}
