// Generate of a million passwords through the window until the list shows
// them, against a plain getrandom loop drawing the same passwords (the anchor)
// and pwgen (the peer); the memory a million lines add to the window; and
// start-up until the window is shown, against a bare Qt window with one
// button. Prints "ratio ..." lines. Runs on the offscreen platform.

#include "app/AppStyle.h"
#include "app/MainWindow.h"
#include "app/PasswordListView.h"
#include "bench/support/PlainDraw.h"
#include "engine/generation/PasswordTypes.h"
#include "tests/support/FakePrompts.h"
#include "widgets/AppLook.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Prints the boxes a run shows, so a failed command is seen in the output.
FakePrompts printingPrompts()
{
    FakePrompts prompts;
    prompts.onBox = [](const FakePrompts::Box& box) {
        std::printf("%s: %s\n", qPrintable(box.kind), qPrintable(box.text));
    };
    return prompts;
}

// Takes the VmRSS line, which the kernel gives in kB: "VmRSS:  204800 kB" loses its label, keeps
// the first word 204800 and becomes 200.0 MB. Returns 0 when the file can't be opened or has no
// such line.
double residentMegabytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

// The window, the plain loop and pwgen all take this count, so the ratios compare equal amounts of
// work.
constexpr int kPasswords = 1000000;

void benchGenerate()
{
    FakePrompts prompts = printingPrompts();
    qv::MainWindow window(prompts);
    window.show();
    // Lets the pending show and paint events run, so that the first display isn't counted as
    // memory added by the lines.
    QApplication::processEvents();
    const double emptyMb = residentMegabytes();

    // The strings must match the widgets' object names, as findChild returns null for an unknown
    // one. Index 4 goes with passwordTypeSet(4) below: change both together, or the two sides draw
    // from different sets.
    window.findChild<QComboBox*>(QStringLiteral("cbb1"))->setCurrentIndex(4);
    window.findChild<QComboBox*>(QStringLiteral("cbb2"))->setCurrentIndex(6);
    window.findChild<QLineEdit*>(QStringLiteral("lbledt1"))->setText(QString::number(kPasswords));
    auto* generate = window.findChild<QPushButton*>(QStringLiteral("btn5"));

    QElapsedTimer timer;
    timer.start();
    generate->click();
    // repaint() draws before it returns, while update() would only queue the drawing and leave it
    // out of the measured time.
    window.listView().viewport()->repaint();
    const double windowSeconds = timer.nsecsElapsed() / 1e9;
    // Read before the plain loop runs, so its buffer doesn't count towards the window's memory.
    const double fullMb = residentMegabytes();
    std::printf("window generate %d passwords: %.3f s (%lld lines)\n", kPasswords, windowSeconds,
                static_cast<long long>(window.list().lineCount()));

    const QStringView set = qv::passwordTypeSet(4);
    double plain = 1e300;
    // Adding up the sizes keeps each run's result in use; the printed sink / 3 is the size of one
    // run, so the divisor follows the number of runs.
    std::size_t sink = 0;
    for (int run = 0; run < 3; ++run) {
        timer.restart();
        sink += plainDraw(std::u16string_view(set.utf16(), std::size_t(set.size())), kPasswords, 10).size();
        plain = std::min(plain, timer.nsecsElapsed() / 1e9);
    }
    std::printf("plain getrandom loop, the same %d passwords into one buffer: %.3f s (%zu units)\n", kPasswords, plain,
                sink / 3);
    std::printf("ratio generate window/plain loop: %.2f (target <= 4)\n", windowSeconds / plain);

    const QString pwgen = QStandardPaths::findExecutable(QStringLiteral("pwgen"));
    if (pwgen.isEmpty()) {
        std::printf("pwgen not found: generate ratio skipped\n");
    } else {
        timer.restart();
        QProcess process;
        // The output is dropped by the system instead of being piped into this process, which
        // would add reading and buffering to pwgen's time.
        process.setStandardOutputFile(QProcess::nullDevice());
        process.start(pwgen, {QStringLiteral("-s"), QStringLiteral("10"), QString::number(kPasswords)});
        // -1 waits without a limit; the default gives up after 30 seconds.
        process.waitForFinished(-1);
        const double pwgenSeconds = timer.nsecsElapsed() / 1e9;
        std::printf("pwgen -s 10 %d: %.3f s\n", kPasswords, pwgenSeconds);
        // Turned round from the ratio above: here a figure over 1 means that the window was
        // faster.
        std::printf("ratio generate pwgen/window: %.1f (the peer, moves with the machine)\n",
                    pwgenSeconds / windowSeconds);
    }
    std::printf("memory empty window: %.1f MB, with %d lines: %.1f MB\n", emptyMb, kPasswords, fullMb);
    std::printf("ratio memory added by a million lines: %.1f MB (target <= 60)\n", fullMb - emptyMb);
}

// Child modes for the start-up comparison: build, show, and leave at once.
int startupChild(QApplication& app, const QString& mode)
{
    FakePrompts prompts = printingPrompts();
    if (mode == QLatin1String("--startup-window")) {
        // The program's own start-up: both embedded fonts (the list's with the
        // list view), palette and style.
        qv::applyAppLook();
        qv::applyStyle(app, QString::fromLatin1(qv::kStyleName), qv::availableStyleResources(), {});
        qv::MainWindow window(prompts);
        window.show();
        // Calling quit() before exec() would have no effect, so it is queued and ends the event
        // loop soon after it starts.
        QTimer::singleShot(0, &app, &QCoreApplication::quit);
        return QApplication::exec();
    }
    QWidget bare;
    // Declared after its parent, the button is destroyed first and leaves the parent's child list;
    // otherwise the parent would delete an object on the stack.
    QPushButton button(QStringLiteral("OK"), &bare);
    bare.resize(460, 264);
    bare.show();
    QTimer::singleShot(0, &app, &QCoreApplication::quit);
    return QApplication::exec();
}

// Times each child from launch to exit, in milliseconds. Of the 7 sorted runs it returns index 3,
// the middle one, so a single slow start doesn't move the result.
double medianStartup(const QString& program, const QString& mode)
{
    std::vector<double> runs;
    for (int i = 0; i < 7; ++i) {
        QElapsedTimer timer;
        timer.start();
        QProcess::execute(program, {mode});
        runs.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::sort(runs.begin(), runs.end());
    return runs[runs.size() / 2];
}

void benchStartup(const QString& program)
{
    const double bare = medianStartup(program, QStringLiteral("--startup-bare"));
    const double window = medianStartup(program, QStringLiteral("--startup-window"));
    std::printf("start-up until shown: bare window %.1f ms, Quorvane window %.1f ms\n", bare, window);
    std::printf("ratio start-up window/bare: %.2f (target <= 1.5)\n", window / bare);
}

} // namespace

int main(int argc, char** argv)
{
    // Must come before QApplication, which picks the platform when constructed. A value set by the
    // caller is kept, and the start-up children inherit the variable.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString mode = argc > 1 ? QString::fromLatin1(argv[1]) : QString();
    // A child has to leave here: going on to benchStartup would make it launch children of its own
    // without end.
    if (mode.startsWith(QLatin1String("--startup-")))
        return startupChild(app, mode);
    qv::applyAppLook();
    benchGenerate();
    benchStartup(QCoreApplication::applicationFilePath());
    return 0;
}
