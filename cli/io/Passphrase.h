#pragma once

#include "cli/io/TextStream.h"

#include <QString>

#include <optional>

namespace qv::cli {

// --passphrase-file, or else the terminal.
struct PassphraseSource {
    std::optional<QString> file;
    bool fromStandardInput() const { return file && *file == u"-"; }
};

// A passphrase that makes a file is asked twice, so that a typo cannot make
// a file nobody can open.
enum class Asked { Once, Twice };

// From the source's file, else asked on the terminal; never empty.
void readPassphrase(const PassphraseSource& source, SecretText& passphrase, Asked asked);

// The first line of the file ("-": standard input) without its line break or
// a leading UTF-8 byte-order mark. At most 1 MiB is read; a file that is not
// UTF-8, or holds no line break within that, throws EngineError.
void readPassphraseFile(const QString& path, SecretText& passphrase);
// Asks on the terminal with echo off. Throws EngineError without a terminal.
void readPassphraseFromTerminal(SecretText& passphrase, const char* prompt = "Enter passphrase: ");
// A new passphrase, asked twice so that a typo cannot make a file nobody can
// open; a mismatch asks again, up to three times, then throws EngineError.
void readNewPassphraseFromTerminal(SecretText& passphrase);

} // namespace qv::cli
