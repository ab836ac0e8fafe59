// --clip's rules on the command line: one password, to the clipboard only,
// from the commands that make passwords. Each breach is a usage error before
// any display is sought (none is set here: a rule let through would exit 1,
// "no display"), with nothing written anywhere.

#include "tests/cli/CliFixture.h"
#include "tests/support/CliRunner.h"

#include <gtest/gtest.h>

#include <QFile>

namespace {

class ClipUsageTest : public CliFixture {};

TEST_F(ClipUsageTest, EveryBreachIsAUsageErrorBeforeAnythingIsCopied)
{
    const std::string out = path("out");
    const struct {
        std::string arguments;
        const char* message;
    } cases[] = {
        {"--clip -c 2", "--clip copies one password"},
        {"--clip -c 0", "--clip copies one password"},
        {"phrase --clip -c 0", "--clip copies one password"},
        {"--pronounceable --clip -c 3", "--clip copies one password"},
        {"--rules 'minlength: 8' --clip -c 2", "--clip copies one password"},
        {"--clip --json", "--clip cannot be combined with --json"},
        {"--clip -o '" + out + "'", "--clip cannot be combined with --output"},
        {"phrase --clip -o '" + out + "'", "--clip cannot be combined with --output"},
        {"--clip --seal -p '" + out + "'", "--clip cannot be combined with --seal"},
        {"--clip --saved-list", "--clip cannot be combined with --saved-list"},
        {"--clip-seconds 5", "--clip-seconds needs --clip"},
        {"phrase --clip-seconds 0", "--clip-seconds needs --clip"},
        {"--clip --clip-seconds 86401", "--clip-seconds must be a whole number from 0 to 86400"},
        {"--clip --clip-seconds -1", "--clip-seconds must be a whole number from 0 to 86400"},
        {"encrypt --clip", "unknown option '--clip' for 'encrypt'"},
        {"check --clip", "unknown option '--clip' for 'check'"},
    };
    for (const auto& c : cases) {
        const CliResult r = RunShell("DISPLAY= WAYLAND_DISPLAY= exec \"$QV_CLI\" " + c.arguments + " </dev/null");
        EXPECT_EQ(r.status, 2) << c.arguments << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.arguments << ": " << r.err;
        EXPECT_EQ(r.out, "") << c.arguments;
        EXPECT_FALSE(QFile::exists(QString::fromStdString(out))) << c.arguments;
    }
}

// The one accepted form goes as far as the display, and without one says
// so: nothing was copied or printed.
TEST_F(ClipUsageTest, OnePasswordGoesToTheDisplayOnly)
{
    for (const char* arguments :
         {"--clip", "-c 1 --clip --clip-seconds 0", "phrase --clip", "--pronounceable --clip"}) {
        const CliResult r = RunShell(std::string("DISPLAY= WAYLAND_DISPLAY= exec \"$QV_CLI\" ") + arguments);
        EXPECT_EQ(r.status, 1) << arguments;
        EXPECT_EQ(r.err, "quorvane-cli: --clip: no display (neither DISPLAY nor WAYLAND_DISPLAY is set); nothing was "
                         "copied or printed\n")
            << arguments;
        EXPECT_EQ(r.out, "") << arguments;
    }
}

} // namespace
