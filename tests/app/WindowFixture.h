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

#include <memory>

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
