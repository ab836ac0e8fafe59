/*
 * Passes the arguments to CommandLine and exits with run()'s result.
 */
#include "cli/CommandLine.h"

int main(int argc, char** argv)
{
    return qv::cli::CommandLine(argc, argv).run();
}
