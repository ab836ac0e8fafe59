#pragma once

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;

namespace qv {

class GlyphButton;
class GradientPanel;

// The hidden edit edt2: it holds the accepted passphrase and, being no widget,
// offers it to nothing outside the process (no accessible object, no text).
class HiddenEdit {
public:
    explicit HiddenEdit(QString text) : text_(std::move(text)) {}
    const QString& text() const { return text_; }
    void setText(const QString& text) { text_ = text; }

private:
    QString text_;
};

// Asks for the passphrase of Encrypt and Decrypt (Form2). It lives hidden for
// the whole run and keeps its controls' state between uses; the accepted
// passphrase is left in the hidden edit edt2. Every showing puts the focus in
// the entry edt1, so typing always reaches it.
class PassphraseDialog : public QDialog {
    Q_OBJECT
public:
    explicit PassphraseDialog(QWidget* parent = nullptr);

    // The accepted passphrase (valid after the dialog closed with Accepted).
    QString passphrase() const;
    // The second asking of Encrypt: "Confirm passphrase:" in place of
    // "Enter passphrase:".
    void setConfirming(bool confirming);
    // Whether "Show password" is ticked; the second asking follows the first.
    bool showsPassphrase() const;
    void setShowingPassphrase(bool show);

    void edt1Change();
    void chk1Click();
    void btn1Click();
    void btn2Click();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void buildControls();
    void placeControls();
    void wireEvents();
    void okPressed();
    void cancelPressed();
    void emptyEntry();

    GradientPanel* gpnl1;
    GradientPanel* gpnl2;
    QLabel* lbl1;
    QLineEdit* edt1;
    QCheckBox* chk1;
    HiddenEdit edt2{QStringLiteral("edt2")};
    GlyphButton* btn1;
    QLabel* image2;
    GlyphButton* btn2;
};

} // namespace qv
