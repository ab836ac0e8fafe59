/*
 * Rejects command lines whose options contradict one another, and settles which one input may come
 * from standard input. The option rules are rows of a table: checkCombinations selects the rows of
 * a stage that suit the command, check tests each against the options given, and broken turns the
 * first violation into a UsageError. claimStandardInput collects what would read "-" and refuses
 * more than one claim, returning the list's path for the command to open. Nothing is read or
 * opened here, so a refusal leaves no side effects.
 */
#include "cli/commandline/Combinations.h"

#include "cli/commandline/Options.h"
#include "cli/commandline/ParsedOptions.h"

#include <limits>
#include <vector>

#include <unistd.h>

namespace qv::cli {
namespace {

enum class Relation {
    Needs,       // each option given needs one of the others
    Excludes,    // no option given goes with any other given
    OneOnly,     // with an option given, the other, when given, is the number 1
    NamesSealed, // an option whose value ends in .age needs one of the others
};

// A row is tested from its options towards its others. For Excludes the order does not change what
// is refused, only which option the message names first; for Needs and NamesSealed the first of
// the others is the one the message recommends.
struct Row {
    Stage stage;
    std::vector<const Option*> options;
    Relation relation;
    std::vector<const Option*> others;
    const char* message; // %1: the option, %2: the other, %3: the option's value
};

// In the order they are checked; the first row broken is the one told.
const std::vector<Row>& table()
{
    using enum Relation;
    // Built once, on the first call, and shared from then on. Moving a row changes which message
    // appears when a line breaks several: --clip with both --output and --count 3 is told about
    // --output, because the Excludes row stands before the OneOnly row.
    static const std::vector<Row> rows = {
        {Stage::Making,
         {&opt::pronounceable},
         Excludes,
         {&opt::type, &opt::custom, &opt::unique, &opt::rules, &opt::exclude, &opt::noLookalikes, &opt::anyClass},
         "%1 cannot be combined with %2"},
        {Stage::Making, {&opt::capitalDigit}, Needs, {&opt::pronounceable}, "%1 needs %2"},
        {Stage::Making,
         {&opt::rules},
         Excludes,
         {&opt::type, &opt::custom, &opt::unique},
         "%1 cannot be combined with %2"},
        {Stage::Making,
         {&opt::bits},
         Excludes,
         {&opt::length},
         "--bits chooses the length; it cannot be combined with %2"},
        {Stage::Making,
         {&opt::phraseBits},
         Excludes,
         {&opt::words},
         "--bits chooses the words; it cannot be combined with %2"},

        // Plain passwords are never written under a sealed list's name.
        {Stage::Writing,
         {&opt::output},
         NamesSealed,
         {&opt::seal},
         "%1 '%3' names a sealed list, but the passwords would be written in clear: add %2"},
        {Stage::Writing, {&opt::clipSeconds}, Needs, {&opt::clip}, "%1 needs %2"},
        {Stage::Writing,
         {&opt::recipient, &opt::recipientsFile, &opt::armor, &opt::passphraseFile},
         Needs,
         {&opt::seal},
         "%1 needs %2"},
        // A sealed or saved list holds passwords only, as the window reads them.
        {Stage::Writing,
         {&opt::seal},
         Excludes,
         {&opt::savedList},
         "--saved-list is for lists in clear; a sealed list has its own form"},
        {Stage::Writing, {&opt::json}, Excludes, {&opt::seal, &opt::savedList}, "%1 cannot be combined with %2"},
        {Stage::Writing,
         {&opt::clip},
         Excludes,
         {&opt::output, &opt::json, &opt::seal, &opt::savedList},
         "%1 cannot be combined with %2"},
        {Stage::Writing, {&opt::clip}, OneOnly, {&opt::count}, "--clip copies one password: drop --count"},
        {Stage::Writing,
         {&opt::passphraseFile},
         Excludes,
         {&opt::recipient, &opt::recipientsFile},
         "a list is sealed to keys or to a passphrase, not both: drop --passphrase-file or the recipients"},
    };
    return rows;
}

// One option the command does not take switches off the whole row, not just that pair. Adding an
// option to an existing row can therefore disable the row for commands that lack it; such a case
// needs a row of its own.
bool takesAll(const ParsedOptions& parsed, const Row& row)
{
    for (const auto* named : {&row.options, &row.others})
        for (const Option* option : *named)
            if (!parsed.takes(*option))
                return false;
    return true;
}

[[noreturn]] void broken(const ParsedOptions& parsed, const Row& row, const Option& option, const Option& other)
{
    // Not arg(): a message may name neither option, and a value is no pattern.
    QString message = QString::fromUtf8(row.message);
    // The option names go in before the value, so an output file called "%2.age" keeps its name in
    // the message.
    message.replace(QStringLiteral("%1"), flag(option)).replace(QStringLiteral("%2"), flag(other));
    const qsizetype value = message.indexOf(QStringLiteral("%3"));
    // Replaces the two characters of the placeholder at its position, so a "%3" inside the value
    // is left alone.
    if (value >= 0)
        message.replace(value, 2, parsed.value(option));
    throw UsageError{message};
}

void check(const ParsedOptions& parsed, const Row& row)
{
    for (const Option* option : row.options) {
        if (!parsed.isSet(*option))
            continue;
        switch (row.relation) {
        // One of the others is enough. With --armor given and --seal absent, the message reads
        // "--armor needs --seal".
        case Relation::Needs: {
            bool met = false;
            for (const Option* other : row.others)
                met = met || parsed.isSet(*other);
            if (!met)
                broken(parsed, row, *option, *row.others.front());
            break;
        }
        case Relation::Excludes:
            for (const Option* other : row.others)
                if (parsed.isSet(*other))
                    broken(parsed, row, *option, *other);
            break;
        // The suffix is compared without regard to case, so "list.AGE" is caught too. Any one of
        // the others being set permits the name.
        case Relation::NamesSealed: {
            bool met = false;
            for (const Option* other : row.others)
                met = met || parsed.isSet(*other);
            if (!met && parsed.value(*option).endsWith(QStringLiteral(".age"), Qt::CaseInsensitive))
                broken(parsed, row, *option, *row.others.front());
            break;
        }
        case Relation::OneOnly:
            // An empty result counts as 1 and passes, so --clip alone is accepted, while --clip
            // with --count 3 is refused.
            for (const Option* other : row.others)
                if (parsed.number(*other, 0, std::numeric_limits<qint64>::max()).value_or(1) != 1)
                    broken(parsed, row, *option, *other);
            break;
        }
    }
}

// The FILE argument and --input are two ways to name the same list, so giving both is an error
// even when they agree.
QString listPath(const ParsedOptions& parsed)
{
    const QStringList operands = parsed.operands();
    const std::optional<QString> operand = operands.isEmpty() ? std::nullopt : std::optional<QString>(operands.first());
    const std::optional<QString> input = parsed.optional(opt::input);
    if (operand && input)
        throw UsageError{QStringLiteral("the list is named twice: '%1' and --input '%2'").arg(*operand, *input)};
    return operand ? *operand : input ? *input : QStringLiteral("-");
}

} // namespace

void checkCombinations(const ParsedOptions& parsed, Stage stage)
{
    // check throws on a violation, so reaching the end of the loop means that no applicable row
    // was broken.
    for (const Row& row : table())
        if (row.stage == stage && takesAll(parsed, row))
            check(parsed, row);
}

void checkCombinations(const ParsedOptions& parsed)
{
    // Making comes first, so its violations are told before those of Writing.
    checkCombinations(parsed, Stage::Making);
    checkCombinations(parsed, Stage::Writing);
}

QString claimStandardInput(const ParsedOptions& parsed, bool readsList, const QString& listName)
{
    // What would read standard input, in the order the messages name them.
    QStringList claims;
    for (const Option* keys : {&opt::recipientsFile, &opt::identity}) {
        // These options can be repeated, so the occurrences of "-" are counted: "-R - -R -" is
        // already an error, though it involves one option only.
        const qsizetype given = parsed.values(*keys).count(QStringLiteral("-"));
        // Puts a single hyphen before the first name, so these options must list their one-letter
        // name first.
        const QString option = QStringLiteral("-%1 -").arg(keys->names.first());
        if (given > 1)
            throw UsageError{QStringLiteral("standard input is read once: %1 is given twice").arg(option)};
        if (given == 1)
            claims << QStringLiteral("the keys (%1)").arg(option);
    }
    if (parsed.value(opt::passphraseFile) == u"-")
        claims << QStringLiteral("the passphrase");
    // Without readsList the path stays empty, makes no claim, and a list named twice goes
    // unchecked.
    const QString list = readsList ? listPath(parsed) : QString();
    if (list == u"-")
        claims << listName;
    if (parsed.value(opt::wordlist) == u"-")
        claims << QStringLiteral("the word list");
    // Both options feed the same breach list, so together they make one claim.
    if (parsed.value(opt::checkHibp) == u"-" || parsed.value(opt::hibp) == u"-")
        claims << QStringLiteral("the breach list");
    // Only the first two claims are told, the later one first. With "-i -" and no list file, the
    // claims are the keys and the list, giving "standard input cannot hold both the list and the
    // keys (-i -): name the list's file".
    if (claims.size() > 1) {
        QString advice;
        // The advice depends on the order in which claims were added above: keys come before the
        // list, and the word and breach lists after it. Reordering those blocks would silently
        // lose the advice.
        if (claims[1] == listName && claims[0].startsWith(u"the keys"))
            advice = QStringLiteral(": name the list's file");
        else if (claims[0] == listName && listName != u"the list")
            advice = QStringLiteral("; name a FILE for one of them");
        throw UsageError{
            QStringLiteral("standard input cannot hold both %1 and %2%3").arg(claims[1], claims[0], advice)};
    }
    return list;
}

void refuseBinaryOnTerminal(const ListOutput& output, age::Armor armor)
{
    // No path and "-" both mean standard output. Redirected to a file or pipe, it may take binary
    // data; only a terminal is refused.
    const bool toFile = output.path && *output.path != u"-";
    if (!toFile && armor == age::Armor::No && isatty(STDOUT_FILENO))
        throw UsageError{QStringLiteral("a sealed list is binary: name a file with --output, or add --armor")};
}

} // namespace qv::cli
