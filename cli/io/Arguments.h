#pragma once

// Command-line words keep every byte. A word is text (QString) for the
// parser; bytes that are not UTF-8 stand in it as U+DC80 to U+DCFF, lone
// surrogates that no UTF-8 decodes to, and a path is made of the word's own
// bytes again, so a file named by any bytes is the file used.

#include <QString>

#include <filesystem>

namespace qv::cli {

QString decodeArgument(const char* argument);
std::filesystem::path argumentPath(const QString& argument);
// Whether the word had bytes that are not UTF-8: only a path may.
bool hasRawBytes(const QString& argument);

} // namespace qv::cli
