#pragma once

// Whole-file helpers the tests use and the product does not: the product
// streams its files (PasswordList::LoadFromFile, ListFileWriter,
// SealedListReader) and reads a sealed file once, deciding from its first
// bytes (startsSealed).

#include "engine/storage/FileReader.h"
#include "engine/storage/ListFile.h"
#include "engine/storage/PasswordList.h"
#include "engine/storage/SealedList.h"
#include "engine/storage/TextCodec.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <span>

namespace qv::test {

// Throws EngineError "Cannot open file "%s". %s".
inline QByteArray readWholeFile(const QString& path)
{
    FileReader reader(path);
    return reader.readAll();
}

// The mark of encoding followed by the text in exactly that encoding,
// whatever it loses (encodeInto).
inline QByteArray encodeListFile(QStringView text, TextEncoding encoding)
{
    QByteArray bytes(listFileMark(encoding).toByteArray());
    const qsizetype at = bytes.size();
    bytes.resize(at + maxBytesPerUnit(encoding) * text.size());
    bytes.truncate(at + encodeInto(text, encoding, bytes.data() + at));
    return bytes;
}

// Whether the file starts as a sealed file does (startsSealed).
inline bool isSealedFile(const QString& path)
{
    FileReader reader(path);
    return startsSealed(reader);
}

// Opens the sealed bytes of file into list as the window does
// (unsealListFile, adoptUnsealed): all or nothing.
inline bool openSealedBytes(PasswordList& list, QByteArrayView file, std::span<const age::Identity> identities)
{
    return adoptUnsealed(list, unsealListFile(file, identities));
}

// The same for the sealed file at path.
inline bool openSealedList(PasswordList& list, const QString& path, std::span<const age::Identity> identities)
{
    const QByteArray file = readWholeFile(path);
    return openSealedBytes(list, file, identities);
}

} // namespace qv::test
