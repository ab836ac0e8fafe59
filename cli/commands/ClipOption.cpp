#include "cli/commands/ClipOption.h"

#include "cli/clipowner/ClipSpawn.h"
#include "cli/commandline/Options.h"
#include "cli/io/TextStream.h"
#include "crypto/wipe.h"

#include <QByteArray>

#include <cstdio>
#include <stdexcept>

namespace qv::cli {

void refuseWithClip(const PasswordOutput& output, qint64 count)
{
    const std::pair<const Option&, bool> others[] = {{opt::output, output.output.path.has_value()},
                                                     {opt::json, output.json},
                                                     {opt::seal, output.seal},
                                                     {opt::savedList, output.output.savedList}};
    for (const auto& [option, given] : others)
        if (given)
            throw UsageError{QStringLiteral("--clip cannot be combined with %1").arg(flag(option))};
    if (count != 1)
        throw UsageError{QStringLiteral("--clip copies one password: drop --count")};
}

int copyPassword(const PasswordOutput& output, qint64 count, const PasswordBatch& batch)
{
    refuseWithClip(output, count);
    const int seconds = output.clipSeconds;
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        throw std::runtime_error(
            "--clip: no display (neither DISPLAY nor WAYLAND_DISPLAY is set); nothing was copied or printed");

    SecretText password;
    password.resize(batch.maxUnits);
    const int units = batch.next(password.data());
    QByteArray utf8 = password.view().first(units).toUtf8();
    const QString failure = spawnClipOwner(QByteArrayView(utf8), false, seconds);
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
