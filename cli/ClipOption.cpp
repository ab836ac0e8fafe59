/*
 * Lets a command that makes passwords hand a single one to the X11 clipboard in place of standard
 * output. clipOptions() supplies rows for the command's option table, clipRequested() tells
 * whether this path was chosen, and copyPassword() carries it out. copyPassword() makes its checks
 * first, then draws the password, passes it as UTF-8 to spawnClipOwner() and reports on standard
 * error once that has worked.
 */
#include "cli/ClipOption.h"

#include "cli/ClipSpawn.h"
#include "cli/TextStream.h"
#include "crypto/wipe.h"

#include <QByteArray>

#include <cstdio>
#include <stdexcept>

namespace qv::cli {
namespace {

constexpr int kDefaultClipSeconds = 45;
constexpr int kMaxClipSeconds = 86400;

} // namespace

std::vector<Option> clipOptions()
{
    return {
        {{QStringLiteral("clip")}, {}, QStringLiteral("copy the one password to the X11 clipboard instead")},
        {{QStringLiteral("clip-seconds")},
         QStringLiteral("N"),
         QStringLiteral("take it off after N s (default %1; 0: never)").arg(kDefaultClipSeconds)},
    };
}

bool clipRequested(const QCommandLineParser& parser)
{
    // Without --clip the time would be dropped without a word, so it is refused.
    if (parser.isSet(QStringLiteral("clip-seconds")) && !parser.isSet(QStringLiteral("clip")))
        throw UsageError{QStringLiteral("--clip-seconds needs --clip")};
    return parser.isSet(QStringLiteral("clip"));
}

int copyPassword(const QCommandLineParser& parser, qint64 count, const PasswordBatch& batch)
{
    for (const char* name : {"output", "json", "seal", "saved-list"})
        if (parser.isSet(QString::fromLatin1(name)))
            throw UsageError{QStringLiteral("--clip cannot be combined with --%1").arg(QString::fromLatin1(name))};
    if (count != 1)
        throw UsageError{QStringLiteral("--clip copies one password: drop --count")};
    const int seconds = parser.isSet(QStringLiteral("clip-seconds"))
                            ? int(parseNumber(QStringLiteral("--clip-seconds"),
                                              parser.value(QStringLiteral("clip-seconds")), 0, kMaxClipSeconds))
                            : kDefaultClipSeconds;
    // Tested before a password is drawn, so a missing display ends the command with nothing to
    // undo.
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        throw std::runtime_error("--clip: no X display (DISPLAY is unset); nothing was copied or printed");

    SecretText password;
    password.resize(batch.maxUnits);
    // Only the units that next() reports belong to the password; maxUnits is just the room for the
    // longest one.
    const int units = batch.next(password.data());
    QByteArray utf8 = password.view().first(units).toUtf8();
    const QString failure = spawnClipOwner(QByteArrayView(utf8), false, seconds);
    // Comes before the look at failure, so the UTF-8 copy is zeroed whether or not an error came
    // back.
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
