/*
 * Draws one password from the batch and hands it to the clipboard owner, with nothing sent to
 * standard output. The display is checked before the draw, and each failure is thrown with a
 * message saying that nothing was printed.
 */
#include "cli/commands/ClipOption.h"

#include "cli/clipowner/ClipSpawn.h"
#include "cli/io/TextStream.h"
#include "crypto/wipe.h"

#include <QByteArray>

#include <cstdio>
#include <stdexcept>

namespace qv::cli {

int copyPassword(const PasswordOutput& output, const PasswordBatch& batch)
{
    const int seconds = output.clipSeconds;
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        throw std::runtime_error(
            "--clip: no display (neither DISPLAY nor WAYLAND_DISPLAY is set); nothing was copied or printed");

    SecretText password;
    // next() writes into this buffer and returns the units it used, so the buffer takes the
    // batch's maximum and the view is cut to units.
    password.resize(batch.maxUnits);
    const int units = batch.next(password.data());
    QByteArray utf8 = password.view().first(units).toUtf8();
    const QString failure = spawnClipOwner(QByteArrayView(utf8), false, seconds);
    // Wiped before the failure is looked at, so that the throw cannot skip it.
    wipe(utf8.data(), std::size_t(utf8.size()));
    if (!failure.isEmpty())
        throw std::runtime_error(QStringLiteral("--clip: %1; nothing was printed").arg(failure).toStdString());
    const QByteArray note =
        (seconds == 0
             ? QStringLiteral("quorvane-cli: the password is on the clipboard until something else is copied\n")
             : QStringLiteral("quorvane-cli: the password is on the clipboard for %1 seconds\n").arg(seconds))
            .toLocal8Bit();
    std::fputs(note.constData(), stderr);
    return kSuccess;
}

} // namespace qv::cli
