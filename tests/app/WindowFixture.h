#pragma once

// A fresh main window per test, its controls found by their names, and the
// helpers every window test shares: commands pressed as from the keyboard,
// files written and read in a folder of the test's own.

#include "app/MainWindow.h"
#include "app/PasswordListView.h"
#include "dialogs/PassphraseDialog.h"
#include "tests/support/FakePrompts.h"
#include "widgets/GlyphButton.h"
#include "widgets/StatusBar.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QTemporaryDir>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

// A writer at the other end of a FIFO, on a thread of its own: it waits for
// a reader, then writes what next() gives (an empty piece ends it) until the
// reader goes away. SIGPIPE is blocked in its thread, so that a reader
// leaving fails its write instead of ending the tests.
class FifoWriter {
public:
    FifoWriter(const QString& fifo, std::function<QByteArray()> next)
    {
        thread_ = std::thread([name = QFile::encodeName(fifo), next = std::move(next), this] {
            sigset_t pipe;
            sigemptyset(&pipe);
            sigaddset(&pipe, SIGPIPE);
            pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
            const int fd = ::open(name.constData(), O_WRONLY);
            if (fd < 0)
                return;
            for (QByteArray piece = next(); !piece.isEmpty(); piece = next()) {
                qsizetype done = 0;
                while (done < piece.size()) {
                    const ssize_t put = ::write(fd, piece.constData() + done, size_t(piece.size() - done));
                    if (put <= 0) {
                        ::close(fd);
                        return;
                    }
                    done += put;
                    written_ += put;
                }
            }
            ::close(fd);
        });
    }
    ~FifoWriter() { thread_.join(); }
    qint64 written() const { return written_; }

private:
    std::atomic<qint64> written_{0};
    std::thread thread_;
};

class WindowFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        window = std::make_unique<qv::MainWindow>(prompts);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    void TearDown() override { window.reset(); }

    template <typename W = QWidget>
    W* control(const char* name) const
    {
        auto* found = window->findChild<W*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    qv::GlyphButton* button(const char* name) const { return control<qv::GlyphButton>(name); }
    QComboBox* cbb1() const { return control<QComboBox>("cbb1"); }
    QComboBox* cbb2() const { return control<QComboBox>("cbb2"); }
    QCheckBox* chk1() const { return control<QCheckBox>("chk1"); }
    QLineEdit* count() const { return control<QLineEdit>("lbledt1"); }
    qv::StatusBar* status() const { return control<qv::StatusBar>("stsbr1"); }
    qv::PasswordListView* view() const { return control<qv::PasswordListView>("mmo1"); }
    const qv::PasswordList& list() const { return window->list(); }

    // A click at the button's centre, which the pointer then rests on.
    void click(const char* name) { QTest::mouseClick(button(name), Qt::LeftButton); }
    // As from the keyboard: a pointer over a button would write its hint to
    // the status line, which many tests watch.
    void press(const char* name) { button(name)->click(); }
    bool offersEncrypt() const { return button("btn7")->isEnabled(); }
    // Whether exactly one box was shown, of kind and, when given, with text.
    ::testing::AssertionResult shownOneBox(const QString& kind, const std::optional<QString>& text = {}) const
    {
        if (prompts.boxes.size() != 1)
            return ::testing::AssertionFailure() << prompts.boxes.size() << " boxes shown, not one";
        const FakePrompts::Box& box = prompts.boxes.front();
        if (box.kind != kind || (text && box.text != *text))
            return ::testing::AssertionFailure()
                   << "shown: " << box.kind.toStdString() << " \"" << box.text.toStdString() << "\"";
        return ::testing::AssertionSuccess();
    }
    bool offersDecrypt() const { return button("btn6")->isEnabled(); }

    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
    QString write(const char* name, const QByteArray& bytes) const
    {
        QFile file(path(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    }
    static QByteArray read(const QString& file)
    {
        QFile in(file);
        EXPECT_TRUE(in.open(QIODevice::ReadOnly)) << file.toStdString();
        return in.readAll();
    }
    void open(const QString& file)
    {
        prompts.openAnswer = file;
        press("btn9");
    }
    // Opens a file holding bytes, which must open without a box.
    void openBytes(const QByteArray& bytes)
    {
        open(write("list.txt", bytes));
        EXPECT_TRUE(prompts.boxes.empty());
    }
    // A new FIFO in the test's folder.
    QString fifo(const char* name) const
    {
        QFile::remove(path(name));
        EXPECT_EQ(mkfifo(QFile::encodeName(path(name)).constData(), 0600), 0);
        return path(name);
    }
    // The texts of the busy dialogs shown, each answered by answer.
    void recordBusy(QStringList& texts, std::function<int(qv::BusyDialog&)> answer)
    {
        prompts.busy = [&texts, answer = std::move(answer)](qv::BusyDialog& dialog) {
            texts << dialog.labelText();
            return answer(dialog);
        };
    }
    void save(const QString& file)
    {
        prompts.saveAnswer = file;
        press("btn3");
    }
    // Generate with the given settings, through the button.
    void generate(int type, int lengthIndex, const QString& countText)
    {
        cbb1()->setCurrentIndex(type);
        cbb2()->setCurrentIndex(lengthIndex);
        count()->setText(countText);
        click("btn5");
    }
    QStringList lines() const
    {
        QStringList result;
        for (qsizetype i = 0; i < list().lineCount(); ++i)
            result << list().line(i).toString();
        return result;
    }

    QTemporaryDir dir;
    FakePrompts prompts;
    std::unique_ptr<qv::MainWindow> window;
};
