#pragma once

#include <QString>
#include <QStringView>

namespace qv::cli {

// The lines --entropy prints: the bits of one password and the batch's chance.
QString strengthReport(QStringView set, int length, bool allowRepeats, qint64 count);

} // namespace qv::cli
