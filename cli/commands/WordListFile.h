#pragma once

// A --wordlist file, read the one way phrase and check both take it.

#include <QString>
#include <QStringList>

namespace qv::cli {

// "standard input" for "-", else the path.
QString wordListName(const QString& path);
// The whole list, "-" for standard input, refused once it passes the bound.
QStringList readWordListFile(const QString& path);

} // namespace qv::cli
