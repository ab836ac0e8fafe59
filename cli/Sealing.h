#pragma once

// What generate --seal shares with seal and unseal.

#include "age/AgeFile.h"

#include <QCommandLineParser>

#include <vector>

namespace qv::cli {

class Output;

age::Armor armorOf(const QCommandLineParser& parser);
// A sealed list is binary: standard output may be a terminal only when armored.
void refuseBinaryOnTerminal(const Output& out, age::Armor armor);
// Who a sealed list is for: the -r keys and every key of the -R files, or
// else one passphrase, from --passphrase-file or asked twice on the terminal.
std::vector<age::Recipient> sealRecipients(const QCommandLineParser& parser);

} // namespace qv::cli
