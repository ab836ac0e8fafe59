// Encrypt, Decrypt, Save, Open and Copy of a million 10-character lines
// through the window's buttons, each against the engine doing the same work on
// the same list in this run. Prints "ratio ..." lines, and the longest time a
// command kept the event loop from running (painting the result included).
// Runs on the offscreen platform.

#include "app/MainWindow.h"
#include "app/PasswordListView.h"
#include "dialogs/DialogPrompts.h"
#include "tests/support/FakePrompts.h"
#include "dialogs/PassphraseDialog.h"
#include "crypto/secret.h"
#include "engine/storage/ListProtection.h"
#include "widgets/AppLook.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

constexpr int kLines = 1000000;
constexpr int kRounds = 3;
// Copy takes milliseconds: the best of more rounds steadies its ratio.
constexpr int kCopyRounds = 15;
const QString kPassphrase = QStringLiteral("correct horse");

// Answers like a user who types the passphrase and picks the prepared files;
// the clipboard is the real one.
struct ScriptedPrompts final : FakePrompts {
    ScriptedPrompts()
    {
        onBox = [](const Box& box) { std::printf("%s: %s\n", qPrintable(box.kind), qPrintable(box.text)); };
        modal = [](QDialog& dialog) {
            dialog.findChild<QLineEdit*>(QStringLiteral("edt1"))->setText(kPassphrase);
            dialog.findChild<QAbstractButton*>(QStringLiteral("btn1"))->click();
            return dialog.result();
        };
    }
    void setClipboard(QString text) override { clipboard_.setClipboard(std::move(text)); }

private:
    qv::DialogPrompts clipboard_;
};

struct Timing {
    double commandSeconds; // from the click until the command returned
    double blockedSeconds; // longest stretch without an event-loop turn
};

// Runs `command` from inside the event loop while a 1 ms heartbeat records the
// longest gap between two of its beats.
Timing inEventLoop(const std::function<void()>& command)
{
    QEventLoop loop;
    QElapsedTimer clock;
    qint64 lastBeat = 0, longestGap = 0, commandNs = 0;
    QTimer beat;
    beat.setInterval(1);
    QObject::connect(&beat, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longestGap = std::max(longestGap, now - lastBeat);
        lastBeat = now;
    });
    QTimer::singleShot(20, [&] {
        const qint64 start = clock.nsecsElapsed();
        command();
        commandNs = clock.nsecsElapsed() - start;
        QTimer::singleShot(50, &loop, &QEventLoop::quit);
    });
    clock.start();
    beat.start();
    loop.exec();
    return {commandNs / 1e9, longestGap / 1e9};
}

double seconds(const std::function<void()>& work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return timer.nsecsElapsed() / 1e9;
}

struct Comparison {
    const char* name;
    const char* reference;
    double window = 1e9, engine = 1e9, blocked = 0, view = 1e9; // view < 0: not measured

    void add(const Timing& w, double e, double viewCatchUp)
    {
        window = std::min(window, w.commandSeconds);
        engine = std::min(engine, e);
        blocked = std::max(blocked, w.blockedSeconds);
        view = std::min(view, viewCatchUp);
    }
    void print() const
    {
        std::printf("%-8s window %.3f s, %s %.3f s, event loop blocked up to %.3f s\n", name, window, reference, engine,
                    blocked);
        if (view >= 0)
            std::printf("         of the window's time, bringing the list view up to date: %.3f s\n", view);
        std::printf("ratio %s window/engine: %.2f (target <= 1.5)\n", name, window / engine);
    }
};

void check(bool ok, const char* what)
{
    if (!ok)
        std::printf("MISMATCH: %s\n", what);
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    qv::applyAppLook();
    QTemporaryDir dir;

    ScriptedPrompts prompts;
    qv::MainWindow window(prompts);
    window.show();
    QApplication::processEvents();
    auto button = [&](const char* name) { return window.findChild<QAbstractButton*>(QString::fromLatin1(name)); };
    // What bringing the view up to date costs on the list as it now stands.
    auto viewCatchUp = [&] { return seconds([&] { window.listView().refresh(); }); };

    // A million lines of 10 letters and digits, made by the window itself.
    window.findChild<QComboBox*>(QStringLiteral("cbb1"))->setCurrentIndex(4);
    window.findChild<QComboBox*>(QStringLiteral("cbb2"))->setCurrentIndex(6);
    window.findChild<QLineEdit*>(QStringLiteral("lbledt1"))->setText(QString::number(kLines));
    button("btn5")->click();
    const QString plain = window.list().text();
    std::printf("list: %lld lines, %lld code units\n", static_cast<long long>(window.list().lineCount()),
                static_cast<long long>(plain.size()));

    qv::PasswordList engineList;
    engineList.setText(plain);

    // Like with like: Decrypt checks that the list decrypts to text, and Copy
    // puts the text on the clipboard with LF breaks.
    Comparison encrypt{"encrypt", "encryptList"}, decrypt{"decrypt", "decryptListToText"};
    Comparison save{"save", "SaveToFile"}, open{"open", "LoadFromFile"}, copy{"copy", "text(LF) to clipboard"};
    // The window first, then the view's catch-up on its result, then the engine.
    auto measure = [&](Comparison& c, const char* buttonName, bool listChanges, const std::function<void()>& engine) {
        const Timing w = inEventLoop([&] { button(buttonName)->click(); });
        const double view = listChanges ? viewCatchUp() : -1;
        c.add(w, seconds(engine), view);
    };

    QString encrypted;
    for (int round = 0; round < kRounds; ++round) {
        measure(encrypt, "btn7", true, [&] { qv::encryptList(engineList, kPassphrase); });
        encrypted = window.list().text();
        check(encrypted == engineList.text(), "encrypted texts");
        measure(decrypt, "btn6", true, [&] { qv::decryptListToText(engineList, kPassphrase); });
        check(window.list().text() == plain && engineList.text() == plain, "decrypted texts");
    }

    // Save and Open: the plain list to one file and the encrypted list to
    // another, so that every Open replaces a different text.
    const QString plainFile = dir.filePath(QStringLiteral("plain.txt"));
    const QString encryptedFile = dir.filePath(QStringLiteral("encrypted.txt"));
    const QString engineFile = dir.filePath(QStringLiteral("engine.txt"));
    {
        qv::PasswordList e;
        e.setText(encrypted);
        e.SaveToFile(encryptedFile);
    }
    for (int round = 0; round < kRounds; ++round) {
        prompts.saveAnswer = plainFile;
        measure(save, "btn3", false, [&] { engineList.SaveToFile(engineFile); });
        check(readAll(plainFile) == readAll(engineFile), "saved files");

        prompts.openAnswer = encryptedFile;
        qv::PasswordList loaded;
        measure(open, "btn9", true, [&] { loaded.LoadFromFile(encryptedFile); });
        check(window.list().text() == encrypted && loaded.text() == encrypted, "opened texts");
        prompts.openAnswer = plainFile;
        button("btn9")->click();
    }
    check(window.list().text() == plain, "list restored");

    // Copy's work: the list's text with LF breaks, on the clipboard, the
    // text built for it wiped.
    double textOnly = 1e9;
    for (int round = 0; round < kCopyRounds; ++round) {
        measure(copy, "btn4", false, [&] {
            QString built = engineList.text(qv::LineBreak::Lf);
            const qv::WipeOnExit wipeBuilt(built);
            prompts.setClipboard(std::move(built));
        });
        textOnly = std::min(textOnly, seconds([&] { engineList.text(qv::LineBreak::Lf); }));
    }
    button("btn4")->click();
    check(QApplication::clipboard()->text() == engineList.text(qv::LineBreak::Lf), "copied text");

    double longest = 0;
    for (const Comparison* c : {&encrypt, &decrypt, &save, &open, &copy}) {
        c->print();
        longest = std::max(longest, c->blocked);
    }
    std::printf("         of the engine's copy, building the LF text: %.3f s\n", textOnly);
    std::printf("longest time a command blocked the event loop: %.3f s (target about 0.5)\n", longest);
    return 0;
}
