#pragma once

#include <string>
#include <vector>

namespace qv::test {

struct ToolResult {
    int exitCode = -1;
    std::string terminal; // everything the tool wrote to its terminal
};

// Runs a program on a fresh pseudo-terminal, as a user at a shell would, and
// answers every passphrase prompt it shows with passphrase + Enter. age reads
// passphrases only from its terminal, never from stdin. Gives up after
// timeoutSeconds (the result then has exitCode -1).
ToolResult runOnTerminal(const std::vector<std::string>& argv, const std::string& passphrase = {},
                         int timeoutSeconds = 120);

// The same, answering the prompts with answers in turn (the last one again
// when they run out).
ToolResult runOnTerminalAnswering(const std::vector<std::string>& argv, const std::vector<std::string>& answers,
                                  int timeoutSeconds = 120);

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& data);

} // namespace qv::test
