/*
 * Ties each command word to its summary, its options and the function that runs it. A run function
 * passes the parsed line to a reader from RequestReaders and hands the finished request to the
 * command, whose int it returns. The same rows supply the help text, so a row's wording and its
 * options are read by both paths. Rows hold copies of the opt:: symbols, so commands() must first
 * be called after those globals are initialized, not from another global's initializer.
 */
#include "cli/commandline/CommandTable.h"

#include "cli/commandline/Help.h"
#include "cli/commandline/ParsedOptions.h"
#include "cli/commandline/RequestReaders.h"
#include "cli/commands/Commands.h"

namespace qv::cli {
namespace {

// The wrappers give every command the one signature that Command::run stores. The request is
// complete before the command is called, so a UsageError thrown while reading leaves the command
// unstarted.
int runTypes(const ParsedOptions& parsed) { return types(typesRequest(parsed)); }

// Picks the generator by which of the three optional requests generateRequest filled; it fills
// exactly one per call.
int runGenerate(const ParsedOptions& parsed)
{
    const GenerateRequests requests = generateRequest(parsed);
    if (requests.pronounceable)
        return generatePronounceable(*requests.pronounceable);
    if (requests.rules)
        return generateByRules(*requests.rules);
    // Dereferenced without a test: generateRequest fills characters whenever it fills neither of
    // the other two. A fourth kind of request needs its own branch above this line.
    return generate(*requests.characters);
}

int runPhrase(const ParsedOptions& parsed) { return phrase(phraseRequest(parsed)); }
// Encrypt and decrypt share one reader. Encrypt's row does not list opt::force, so force reads as
// false there, and its newPassphraseFile row is found through opt::passphraseFile because the two
// have equal names.
int runEncrypt(const ParsedOptions& parsed) { return encrypt(cipherRequest(parsed)); }
int runDecrypt(const ParsedOptions& parsed) { return decrypt(cipherRequest(parsed)); }
int runSeal(const ParsedOptions& parsed) { return seal(sealRequest(parsed)); }
int runUnseal(const ParsedOptions& parsed) { return unseal(unsealRequest(parsed)); }
int runCheck(const ParsedOptions& parsed) { return check(checkRequest(parsed)); }

} // namespace

// The table is built on the first call and lives until the program ends. ParsedOptions keeps its
// option list by reference, so a list taken from a row here stays valid.
const std::vector<Command>& commands()
{
    // Fields follow the order of struct Command; operand and note may be left off, and generate
    // and phrase pass {} for operand to reach note. commandHelp compares the operand with "[FILE]"
    // literally. Generate's note is computed through defaultPassword(), while phrase's figures are
    // typed in: 8 words of 7,772 give 8 x log2(7772), about 8 x 12.924 = 103.4 bits, so a change
    // of phrase's defaults must be carried over by hand.
    static const std::vector<Command> table = {
        {QStringLiteral("types"),
         QStringLiteral("list the password types with the bits of one password at the length"),
         {opt::length, opt::unique, opt::repeats, opt::anyClass, opt::noLookalikes, opt::exclude, opt::typesJson},
         &runTypes,
         QStringLiteral("[NAME]"),
         QStringLiteral("BITS is the bits of one password holding every class of the type, as generate makes "
                        "them; ANY with --any-class. NAME shows one type's characters by class.")},
        {QStringLiteral("generate"),
         QStringLiteral("make passwords (the command when none is given)"),
         withPasswordOutput({opt::type, opt::length, opt::count, opt::unique, opt::repeats, opt::custom, opt::anyClass,
                             opt::pronounceable, opt::capitalDigit, opt::bits, opt::rules, opt::noLookalikes,
                             opt::exclude}),
         &runGenerate,
         {},
         QStringLiteral("By default %1.").arg(defaultPassword())},
        {QStringLiteral("phrase"),
         QStringLiteral("make passphrases of words"),
         withPasswordOutput({opt::words, opt::separator, opt::capitalize, opt::digit, opt::symbol, opt::wordlist,
                             opt::phraseBits, opt::rules, opt::count, opt::noLookalikes, opt::exclude}),
         &runPhrase,
         {},
         QStringLiteral("By default one phrase of 8 words of the EFF large wordlist joined by -, 103.4 bits: "
                        "7,772 words, as the four with a hyphen would not split back. All results are equally "
                        "likely; the bits are log2 of their number.")},
        {QStringLiteral("encrypt"),
         QStringLiteral("encrypt every line of a list with a passphrase"),
         {opt::input, opt::output, opt::savedList, opt::newPassphraseFile},
         &runEncrypt,
         QStringLiteral("[FILE]")},
        {QStringLiteral("decrypt"),
         QStringLiteral("decrypt every line of a list; refuses when a line does not decrypt to text"),
         {opt::input, opt::output, opt::savedList, opt::passphraseFile, opt::force},
         &runDecrypt,
         QStringLiteral("[FILE]")},
        {QStringLiteral("seal"),
         QStringLiteral("seal a list in the age format for a passphrase or age keys"),
         {opt::input, opt::sealedOutput, opt::newPassphraseFile, opt::recipient, opt::recipientsFile, opt::armor},
         &runSeal,
         QStringLiteral("[FILE]")},
        {QStringLiteral("unseal"),
         QStringLiteral("open a sealed list (binary or armored) and write the list"),
         {opt::input, opt::output, opt::savedList, opt::passphraseFile, opt::identity},
         &runUnseal,
         QStringLiteral("[FILE]"),
         QStringLiteral("A list of any size opens in little memory: the file is read twice, the whole of it "
                        "authenticated before anything is written; sealed bytes from a pipe are kept for the "
                        "second reading in an unnamed file in $TMPDIR (or /tmp).")},
        {QStringLiteral("check"),
         QStringLiteral("estimate how guessable passwords are, and look them up in a breach list, offline"),
         {opt::hibp, opt::minBits, opt::checkWordlist, opt::checkJson, opt::input},
         &runCheck,
         QStringLiteral("[FILE]"),
         QStringLiteral("Reads passwords one a line from FILE or standard input (blank lines are skipped); on a "
                        "terminal it asks for one without echo. For each it prints the line number, zxcvbn's "
                        "estimate of the guesses needed (bits and log10) with the pattern it found, and with "
                        "--hibp how often the breach list holds it. The estimate knows the built-in word list "
                        "and the --wordlist's, and is never more than the exact count of a form of ours the "
                        "password fits (a phrase of a known list, one of the types at its length, a "
                        "pronounceable word). The passwords are never printed. Exit status 3 when some "
                        "password is in the breach list; otherwise 4 when some falls below --min-bits; "
                        "otherwise 1 on an error, 0 when none is found or below. A failure after a finding "
                        "is reported and the finding's status kept.")}};
    return table;
}

} // namespace qv::cli
