#pragma once

// The keys of a sealed list: what generate --seal shares with seal and unseal.

#include "age/AgeFile.h"
#include "cli/commands/Requests.h"

#include <QString>

#include <vector>

namespace qv::cli {

// Who a sealed list is for: the -r keys and every key of the -R files, or
// else one passphrase, from --passphrase-file or asked twice on the terminal.
std::vector<age::Recipient> sealRecipients(const Sealing& sealing);
// The keys of one -i file ("-": standard input).
std::vector<age::Identity> identityFile(const QString& file);

} // namespace qv::cli
