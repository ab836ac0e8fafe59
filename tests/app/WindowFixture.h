#pragma once

// A fresh main window per test, found by its controls' names.

#include "app/MainWindow.h"
#include "app/PasswordListView.h"
#include "dialogs/PassphraseDialog.h"
#include "tests/support/FakePrompts.h"
#include "widgets/GlyphButton.h"
#include "widgets/StatusBar.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

class WindowFixture : public ::testing::Test {
protected:
    void SetUp() override {
        qv::frmMain = {};
        window = std::make_unique<qv::MainWindow>(prompts);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    void TearDown() override { window.reset(); }

    template <typename W = QWidget>
    W* control(const char* name) const {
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

    void click(const char* name) { QTest::mouseClick(button(name), Qt::LeftButton); }
    // Generate with the given settings, through the button.
    void generate(int type, int lengthIndex, const QString& countText) {
        cbb1()->setCurrentIndex(type);
        cbb2()->setCurrentIndex(lengthIndex);
        count()->setText(countText);
        click("btn5");
    }
    QStringList lines() const {
        QStringList result;
        for (qsizetype i = 0; i < list().lineCount(); ++i)
            result << list().line(i).toString();
        return result;
    }

    FakePrompts prompts;
    std::unique_ptr<qv::MainWindow> window;
};
