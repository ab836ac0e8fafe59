#pragma once

// Answers the window's questions from a script and records what it was asked.

#include "dialogs/BusyDialog.h"
#include "dialogs/UserPrompts.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

struct FakePrompts : qv::UserPrompts {
    struct Box {
        QString kind; // "warning", "information", "error"
        QString text;
    };

    // Scripted answers.
    std::optional<QString> customAnswer; // nullopt: Cancel
    QString saveAnswer;                  // empty: cancelled
    qv::SaveFileType saveType = qv::SaveFileType::Text;
    QString openAnswer;
    std::function<int(QDialog&)> modal = [](QDialog&) { return int(QDialog::Rejected); };
    // The busy dialog of long work: runs until the work ends unless a test
    // answers (Rejected: Cancel pressed).
    std::function<int(qv::BusyDialog&)> busy = [](qv::BusyDialog& dialog) { return dialog.exec(); };

    // What was asked.
    std::vector<Box> boxes;
    QStringList customPrompts; // the text each custom prompt opened with
    int saveAsked = 0;
    int openAsked = 0;
    int modalShown = 0;
    int busyShown = 0;
    std::optional<QString> clipboard;
    // Called when a box is shown, e.g. to look at the window at that moment.
    std::function<void(const Box&)> onBox;
    // Called while a file dialog or the custom prompt would be open, e.g. to
    // run a real modal one.
    std::function<void()> onFileDialog;
    std::function<void()> onCustomPrompt;

    void box(const QString& kind, const QString& text)
    {
        boxes.push_back({kind, text});
        if (onBox)
            onBox(boxes.back());
    }
    void warning(const QString& text) override { box(QStringLiteral("warning"), text); }
    void information(const QString& text) override { box(QStringLiteral("information"), text); }
    void error(const QString& text) override { box(QStringLiteral("error"), text); }
    // Recorded as a box of kind "question" followed by the proceed button's name.
    bool proceedAnswer = false; // false: Cancel
    bool askToProceed(const QString& text, const QString& proceed) override
    {
        box(QStringLiteral("question: ") + proceed, text);
        return proceedAnswer;
    }
    QString inputCustomChars(const QString& current, bool& ok) override
    {
        customPrompts << current;
        if (onCustomPrompt)
            onCustomPrompt();
        ok = customAnswer.has_value();
        return customAnswer.value_or(QString());
    }
    QString getSaveFileName(qv::SaveFileType* type = nullptr) override
    {
        ++saveAsked;
        if (onFileDialog)
            onFileDialog();
        if (type)
            *type = saveType;
        return saveAnswer;
    }
    QString getOpenFileName() override
    {
        ++openAsked;
        if (onFileDialog)
            onFileDialog();
        return openAnswer;
    }
    int showModal(QDialog& dialog) override
    {
        if (auto* progress = qobject_cast<qv::BusyDialog*>(&dialog)) {
            ++busyShown;
            return busy(*progress);
        }
        ++modalShown;
        return modal(dialog);
    }
    // The desktop's clipboard instead of the record, when a test gives one.
    qv::UserPrompts* desktop = nullptr;
    void setClipboard(QString text) override
    {
        if (desktop)
            desktop->setClipboard(std::move(text));
        else
            clipboard = std::move(text);
    }
};
