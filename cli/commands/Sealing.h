#pragma once

// What generate --seal shares with seal and unseal.

#include "age/AgeFile.h"
#include "cli/io/Passphrase.h"

#include <QStringList>

#include <vector>

namespace qv::cli {

class Output;

// Who a sealed list is for, and its form.
struct Sealing {
    QStringList recipients;      // -r
    QStringList recipientsFiles; // -R
    PassphraseSource passphrase; // when there are no keys
    age::Armor armor = age::Armor::No;
};

// A sealed list is binary: standard output may be a terminal only when armored.
void refuseBinaryOnTerminal(const Output& out, age::Armor armor);
// Who a sealed list is for: the -r keys and every key of the -R files, or
// else one passphrase, from --passphrase-file or asked twice on the terminal.
std::vector<age::Recipient> sealRecipients(const Sealing& sealing);

} // namespace qv::cli
