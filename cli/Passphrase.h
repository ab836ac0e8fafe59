#pragma once

#include <QString>

namespace qv::cli {

// The first line of the file, read as UTF-8, its line break stripped.
QString readPassphraseFile(const QString& path);
// Asks on the terminal with echo off. Throws EngineError without a terminal.
QString readPassphraseFromTerminal();
// Overwrites the string's code units.
void wipeString(QString& text);

} // namespace qv::cli
