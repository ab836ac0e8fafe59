#pragma once

#include "dialogs/UserPrompts.h"

#include <QPointer>

class QFileDialog;
class QWidget;

namespace qv {

// The real boxes and dialogs of the desktop.
class DialogPrompts final : public UserPrompts {
public:
    explicit DialogPrompts(QWidget* parent = nullptr);
    ~DialogPrompts() override;

    // The window the boxes stand over; the file dialogs are made for it.
    void setParent(QWidget* parent);

    void warning(const QString& text) override;
    void information(const QString& text) override;
    void error(const QString& text) override;
    QString inputCustomChars(const QString& current, bool& ok) override;
    QString getSaveFileName() override;
    QString getOpenFileName() override;
    int showModal(QDialog& dialog) override;
    void setClipboard(const QString& text) override;

    QFileDialog* saveDialog();
    QFileDialog* openDialog();

private:
    QPointer<QWidget> parent_;
    QPointer<QFileDialog> dlgSave1_;
    QPointer<QFileDialog> dlgOpen1_;
};

// The mime type desktop clipboard managers read to keep secrets out of their history.
inline constexpr char kPasswordManagerHint[] = "x-kde-passwordManagerHint";

} // namespace qv
