/*
 * Turns a parsed command line into the typed request its command runs on. Each public reader first
 * has the combinations of options checked, then converts the values through small helpers; the
 * list readers settle standard input near the end. For the commands that make passwords this
 * happens in two stages, the command's own options first and the shared output options after them.
 * Bad numbers and bad rules are thrown as UsageError, so no half-filled request reaches a command.
 */
#include "cli/commandline/RequestReaders.h"

#include "cli/commandline/Combinations.h"
#include "cli/commandline/Options.h"
#include "cli/commandline/ParsedOptions.h"
#include "cli/commands/CharacterChoice.h"
#include "cli/commands/PasswordBatch.h"
#include "cli/io/Arguments.h"
#include "engine/generation/PasswordRules.h"
#include "engine/generation/PasswordTypes.h"
#include "engine/generation/RulesGenerator.h"

#include <cerrno>
#include <limits>
#include <sys/stat.h>

namespace qv::cli {
namespace {

// --count, 1 when not given.
qint64 countOf(const ParsedOptions& parsed)
{
    // Zero is accepted, and the upper limit is that of the type, so a consumer cannot assume a
    // small or a non-zero count.
    return parsed.number(opt::count, 0, std::numeric_limits<qint64>::max()).value_or(1);
}

// The caller chooses the limits, as --rules allows lengths the other forms do not. The result
// stays empty without --length because the callers differ in what they do then. The cast loses
// nothing: number() has already held the value between two ints.
std::optional<int> lengthOf(const ParsedOptions& parsed, int min, int max)
{
    const std::optional<qint64> length = parsed.number(opt::length, min, max);
    return length ? std::optional<int>(int(*length)) : std::nullopt;
}

// --bits N (bitsOption: generate's or phrase's), none when not given.
std::optional<int> bitsOf(const ParsedOptions& parsed, const Option& bitsOption)
{
    const std::optional<qint64> bits = parsed.number(bitsOption, 1, 4096);
    return bits ? std::optional<int>(int(*bits)) : std::nullopt;
}

// The named characters and the look-alikes switch stay apart here: phraseRequest passes them on
// separately, while typesRequest and the --rules branch join them with all().
Exclusions exclusionsOf(const ParsedOptions& parsed)
{
    return {parsed.value(opt::exclude), parsed.isSet(opt::noLookalikes)};
}

// A RulesError comes from the engine; rethrown as UsageError, it is treated like any other mistake
// on the command line and keeps the parser's message.
PasswordRules rulesOf(const QString& text)
{
    try {
        return parsePasswordRules(text);
    } catch (const RulesError& e) {
        throw UsageError{e.message()};
    }
}

// Also serves the commands that list newPassphraseFile, since options are matched by name. An
// empty optional means no file was named.
PassphraseSource passphraseOf(const ParsedOptions& parsed) { return {parsed.optional(opt::passphraseFile)}; }

ListOutput outputOf(const ParsedOptions& parsed)
{
    return {parsed.optional(opt::output), parsed.isSet(opt::savedList)};
}

// Used by the seal command and by the password commands. Every repeated key and file is kept, in
// separate lists.
Sealing sealingOf(const ParsedOptions& parsed)
{
    return {parsed.values(opt::recipient), parsed.values(opt::recipientsFile), passphraseOf(parsed),
            parsed.isSet(opt::armor) ? age::Armor::Yes : age::Armor::No};
}

// The options of withPasswordOutput, once the command's own are read.
PasswordOutput passwordOutputOf(const ParsedOptions& parsed)
{
    // Runs after the command's own values have been read, so a mistake in those is reported before
    // one in the output options.
    checkCombinations(parsed, Stage::Writing);
    PasswordOutput output;
    output.output = outputOf(parsed);
    output.json = parsed.isSet(opt::json);
    output.entropy = parsed.isSet(opt::entropy);
    output.seal = parsed.isSet(opt::seal);
    output.sealing = sealingOf(parsed);
    output.clip = parsed.isSet(opt::clip);
    // A day at most: a password left longer is better left with no timer (0).
    output.clipSeconds = int(parsed.number(opt::clipSeconds, 0, 86400).value_or(kDefaultClipSeconds));
    output.breachList = parsed.optional(opt::checkHibp);
    // Password makers read no list, so false is passed and the result is dropped; the list readers
    // pass true and keep the returned path.
    claimStandardInput(parsed, false);
    // Checked only with --seal, because otherwise the batch is written as text.
    if (output.seal)
        refuseBinaryOnTerminal(output.output, output.sealing.armor);
    return output;
}

// A FILE that is not there is most likely a password typed where a file
// belongs: it is not echoed. Looked up, never opened.
void refuseMissing(const QString& path)
{
    struct stat info {};
    // "-" means standard input and is never looked up. Only ENOENT leads to the refusal; a path
    // that fails for another reason, such as a folder without access, is left for the command to
    // open. errno is read only after stat has failed, which the order of the conditions ensures.
    if (path == u"-" || ::stat(argumentPath(path).c_str(), &info) == 0 || errno != ENOENT)
        return;
    throw UsageError{QStringLiteral("the FILE given does not exist (not shown, in case it is a password): "
                                    "passwords are never taken from the command line; give them one a line "
                                    "in a file or on standard input")};
}

} // namespace

TypesRequest typesRequest(const ParsedOptions& parsed)
{
    checkCombinations(parsed);
    TypesRequest request;
    const QStringList operands = parsed.operands();
    // Read before the operand is looked at, because excluded characters and --json apply both to
    // the table and to a single type.
    request.excluded = exclusionsOf(parsed).all();
    request.json = parsed.isSet(opt::typesJson);
    // NAME shows one type: the length and what follows from it are not used.
    if (!operands.isEmpty()) {
        request.type = parseType(operands.first());
        return request;
    }
    request.length = lengthOf(parsed, kMinLength, kMaxCliLength).value_or(kDefaultLength);
    // The request states what is allowed or required, the switches state the exception, hence the
    // negations here and on the next line.
    request.repeats = !parsed.isSet(opt::unique);
    request.everyClass = !parsed.isSet(opt::anyClass);
    return request;
}

// Fills one of three requests and leaves the others empty, which runGenerate relies on. Both
// functions test in the same order: pronounceable, rules, then plain characters. In each branch
// passwordOutputOf comes last, so the second stage of checks follows the command's own values.
GenerateRequests generateRequest(const ParsedOptions& parsed)
{
    checkCombinations(parsed, Stage::Making);
    GenerateRequests requests;
    if (parsed.isSet(opt::pronounceable)) {
        PronounceableRequest& request = requests.pronounceable.emplace();
        request.count = countOf(parsed);
        request.capitalDigit = parsed.isSet(opt::capitalDigit);
        request.bits = bitsOf(parsed, opt::bits);
        request.length = lengthOf(parsed, kMinLength, kMaxCliLength).value_or(kDefaultLength);
        request.output = passwordOutputOf(parsed);
    } else if (parsed.isSet(opt::rules)) {
        RulesRequest& request = requests.rules.emplace();
        request.count = countOf(parsed);
        // 0 stands for no --length. It cannot be mistaken for a typed value, as the lower limit is
        // 1.
        request.length = lengthOf(parsed, 1, RulesGenerator::kMaxLength).value_or(0);
        request.text = parsed.value(opt::rules);
        request.bits = bitsOf(parsed, opt::bits);
        // The raw text is kept in the request beside its parsed form. Parsing here makes faulty
        // rules fail before any password is made.
        request.rules = rulesOf(request.text);
        request.excluded = exclusionsOf(parsed).all();
        request.output = passwordOutputOf(parsed);
    } else {
        GenerateRequest& request = requests.characters.emplace();
        request.count = countOf(parsed);
        CharacterOptions options;
        // Assigned only when given, so the type otherwise keeps the default of CharacterOptions.
        if (parsed.isSet(opt::type))
            options.type = parseType(parsed.value(opt::type));
        options.custom = parsed.optional(opt::custom);
        options.bits = bitsOf(parsed, opt::bits);
        // Left as an optional, unlike the pronounceable branch, so settleCharacters can tell a
        // chosen length from none.
        options.length = lengthOf(parsed, kMinLength, kMaxCliLength);
        options.repeats = !parsed.isSet(opt::unique);
        options.anyClass = parsed.isSet(opt::anyClass);
        options.exclusions = exclusionsOf(parsed);
        // Takes all the collected options together, so it must come after the last of them is set.
        request.characters = settleCharacters(options);
        request.output = passwordOutputOf(parsed);
    }
    return requests;
}

PhraseRequest phraseRequest(const ParsedOptions& parsed)
{
    checkCombinations(parsed, Stage::Making);
    PhraseRequest request;
    request.count = countOf(parsed);
    request.words = int(parsed.number(opt::words, 1, kMaxWords).value_or(kDefaultWords));
    // An empty separator that was given is kept: value_or replaces only an absent one, so
    // --separator "" joins the words directly.
    request.separator = parsed.optional(opt::separator).value_or(QStringLiteral("-"));
    refuseControlCharacters(flag(opt::separator), request.separator);
    request.wordlist = parsed.optional(opt::wordlist);
    // Words are left out only for characters named outright; the look-alikes
    // would leave few words of any list, and only the inserted ones are bare.
    request.exclusions = exclusionsOf(parsed);
    // Without --rules the field stays as constructed; an empty text is not parsed in its place.
    if (parsed.isSet(opt::rules))
        request.rules = rulesOf(parsed.value(opt::rules));
    request.capitalize = parsed.isSet(opt::capitalize);
    request.digit = parsed.isSet(opt::digit);
    request.symbol = parsed.isSet(opt::symbol);
    request.bits = bitsOf(parsed, opt::phraseBits);
    request.output = passwordOutputOf(parsed);
    return request;
}

CipherRequest cipherRequest(const ParsedOptions& parsed)
{
    checkCombinations(parsed);
    CipherRequest request;
    request.passphrase = passphraseOf(parsed);
    request.output = outputOf(parsed);
    // False for encrypt, whose row does not take the option.
    request.force = parsed.isSet(opt::force);
    request.list = claimStandardInput(parsed, true);
    return request;
}

SealRequest sealRequest(const ParsedOptions& parsed)
{
    checkCombinations(parsed);
    SealRequest request;
    request.sealing = sealingOf(parsed);
    request.output = outputOf(parsed);
    request.list = claimStandardInput(parsed, true);
    // Unconditional here, unlike in passwordOutputOf, because this command's output is always a
    // sealed list. It runs while the request is made, before seal itself starts.
    refuseBinaryOnTerminal(request.output, request.sealing.armor);
    return request;
}

UnsealRequest unsealRequest(const ParsedOptions& parsed)
{
    checkCombinations(parsed);
    UnsealRequest request;
    request.passphrase = passphraseOf(parsed);
    // All files given with -i are kept, in the same request as the passphrase source; choosing
    // between them is left to the command.
    request.identityFiles = parsed.values(opt::identity);
    request.output = outputOf(parsed);
    request.list = claimStandardInput(parsed, true);
    return request;
}

CheckRequest checkRequest(const ParsedOptions& parsed)
{
    checkCombinations(parsed);
    CheckRequest request;
    request.json = parsed.isSet(opt::checkJson);
    request.breachList = parsed.optional(opt::hibp);
    request.wordlist = parsed.optional(opt::checkWordlist);
    // Without --min-bits nothing is assigned, so the request keeps its initial minBits.
    if (const std::optional<qint64> bar = parsed.number(opt::minBits, 1, 1024))
        request.minBits = int(*bar);
    request.list = claimStandardInput(parsed, true, QStringLiteral("the passwords"));
    // Applied to check alone, where a password is easily typed in place of FILE. It needs the path
    // that claimStandardInput settled, so it has to follow it.
    refuseMissing(request.list);
    return request;
}

} // namespace qv::cli
