#pragma once

// The render tool's answers to the window's questions: never a modal dialog,
// which would stop a run that has no one to answer it. The custom-set prompt
// answers with customAnswer (cancelled while it is empty); file dialogs are
// cancelled, and so is a question; boxes, the modal run and the clipboard do
// nothing.

#include "dialogs/UserPrompts.h"

#include <QDialog>
#include <QString>

struct RenderPrompts : qv::UserPrompts {
    QString customAnswer;

    void warning(const QString&) override {}
    void information(const QString&) override {}
    void error(const QString&) override {}
    bool askToProceed(const QString&, const QString&) override { return false; }
    QString inputCustomChars(const QString&, bool& ok) override
    {
        ok = !customAnswer.isEmpty();
        return customAnswer;
    }
    QString getSaveFileName(qv::SaveFileType*) override { return {}; }
    QString getOpenFileName() override { return {}; }
    int showModal(QDialog&) override { return QDialog::Rejected; }
    void setClipboard(QString) override {}
};
