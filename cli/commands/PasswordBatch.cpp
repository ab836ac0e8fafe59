#include "cli/commands/PasswordBatch.h"

#include "cli/commands/ClipOption.h"
#include "cli/commands/Sealing.h"
#include "cli/commands/Strength.h"
#include "cli/io/TextStream.h"
#include "crypto/wipe.h"
#include "engine/Characters.h"
#include "engine/ControlCharacters.h"
#include "engine/storage/ListFile.h"
#include "engine/storage/ListFileWriter.h"
#include "engine/generation/PasswordEntropy.h"
#include "engine/storage/BreachList.h"
#include "engine/storage/SealedList.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <utility>

namespace qv::cli {
namespace {

// One JSON object a line; the bytes are wiped once written.
class JsonLines {
public:
    explicit JsonLines(ListFileWriter::Sink sink) : sink_(std::move(sink)) {}

    void write(const QJsonObject& object)
    {
        QByteArray line = compactJson(object);
        line.append('\n');
        sink_(line);
        wipe(line.data(), std::size_t(line.size()));
    }

private:
    ListFileWriter::Sink sink_;
};

// batch with each password list holds drawn again. How many passwords the
// list holds is not known, so the bits and the chance of a pair stay those of
// every password: an upper and a lower bound.
PasswordBatch withoutBreached(const PasswordBatch& batch, const BreachList& list)
{
    PasswordBatch checked = batch;
    checked.next = [&batch, &list](char16_t* out) {
        for (int drawn = 0; drawn < kMaxBreachedDraws; ++drawn) {
            const int units = batch.next(out);
            if (list.count(QStringView(out, units)) == 0)
                return units;
        }
        throw std::runtime_error(QStringLiteral("--check-hibp: %1 passwords drawn in a row were all in the breach "
                                                "list; these settings are too weak for it: choose longer passwords "
                                                "or more characters")
                                     .arg(kMaxBreachedDraws)
                                     .toStdString());
    };
    checked.entropyNote += QStringLiteral("Passwords in the breach list are drawn again, and the bits count them "
                                          "too: an upper bound, and the chance of a pair a lower one\n");
    return checked;
}

} // namespace

void refuseControlCharacters(const QString& option, QStringView text)
{
    const qsizetype at = firstControlCharacter(text);
    if (at >= 0)
        throw UsageError{QStringLiteral("%1 holds %2, a control character; it would split a password's line or "
                                        "change what a terminal shows")
                             .arg(option, characterCode(characterAt(text, at).first))};
}

QByteArray compactJson(const QJsonObject& object)
{
    QByteArray json = QJsonDocument(object).toJson(QJsonDocument::Compact);
    // Outside strings JSON text is ASCII, so these bytes stand in a string.
    if (!json.contains("\xE2\x80\xA8") && !json.contains("\xE2\x80\xA9"))
        return json;
    QByteArray escaped;
    escaped.reserve(json.size() * 2); // never grown: no copy of a password left behind
    for (qsizetype i = 0; i < json.size(); ++i) {
        if (i + 2 < json.size() && json[i] == '\xE2' && json[i + 1] == '\x80' &&
            (json[i + 2] == '\xA8' || json[i + 2] == '\xA9')) {
            escaped.append(json[i + 2] == '\xA8' ? "\\u2028" : "\\u2029");
            i += 2;
        } else {
            escaped.append(json[i]);
        }
    }
    wipe(json.data(), std::size_t(json.size()));
    return escaped;
}

int writePasswords(const PasswordOutput& output, qint64 count, const PasswordBatch& made)
{
    // Opened before anything is written, so a list that cannot be used fails alone.
    std::unique_ptr<BreachList> list;
    if (output.breachList)
        list = std::make_unique<BreachList>(*output.breachList);
    const PasswordBatch batch = list ? withoutBreached(made, *list) : made;
    const auto withBound = [&list](QJsonObject object) {
        if (list)
            object.insert(QStringLiteral("bitsUpperBound"), true);
        return object;
    };
    // The batch's figures go to standard error, so that every line of
    // standard output is a password.
    if (output.entropy) {
        QByteArray report;
        if (output.json)
            report = compactJson(withBound(
                         {{QStringLiteral("count"), count},
                          {QStringLiteral("bits"), batch.bits},
                          {batch.originKey, batch.originValue},
                          {QStringLiteral("collisionChance"), batchCollisionChance(batch.pairChance, count)}})) +
                     '\n';
        else
            report = (batch.entropyNote + strengthReport(batch.bits, batch.pairChance, count)).toLocal8Bit();
        std::fputs(report.constData(), stderr);
    }
    if (output.clip)
        return copyPassword(output, batch);

    SecretText password;
    password.resize(batch.maxUnits);
    Output out(output.output);

    if (output.json) {
        JsonLines lines(out.sink());
        for (qint64 n = 0; n < count; ++n) {
            const int units = batch.next(password.data());
            // Qt's writer copies the text; this view adds no copy of its own.
            const QString text = QString::fromRawData(reinterpret_cast<const QChar*>(password.data()), units);
            lines.write(withBound({{QStringLiteral("password"), text},
                                   {QStringLiteral("bits"), batch.bits},
                                   {batch.originKey, batch.originValue}}));
        }
        out.commit();
        return kSuccess;
    }

    // Passwords go straight to their destination, so memory stays flat at any
    // count; the format is settled by the characters, before the first password.
    const auto writeAll = [&](ListFileWriter& writer) {
        for (qint64 n = 0; n < count; ++n) {
            const int units = batch.next(password.data());
            writer.line(password.view().first(units));
        }
        writer.finish(FinalBreak::Yes);
    };
    const TextEncoding encoding = saveEncodingForCharacters(batch.characters);
    if (output.seal) {
        SealedListWriter sealer(sealRecipients(output.sealing), output.sealing.armor, out.sink());
        ListFileWriter writer(encoding == TextEncoding::Utf16LE ? kSealedListWithLoneSurrogates : kSealedList,
                              [&sealer](QByteArrayView bytes) { sealer.write(bytes); });
        writeAll(writer);
        sealer.finish();
        out.commit();
        return kSuccess;
    }
    const ListFormat format = output.output.savedList ? ListFormat{encoding, LineBreak::CrLf}
                                                      : ListFormat{TextEncoding::Utf8Unmarked, LineBreak::Lf};
    ListFileWriter writer(format, out.sink());
    writeAll(writer);
    out.commit();
    return kSuccess;
}

} // namespace qv::cli
