#pragma once

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;

namespace qv {

class GlyphButton;
class GradientPanel;

// Asks for the passphrase of Encrypt and Decrypt (Form2). It lives hidden for
// the whole run and keeps its controls' state between uses; the accepted
// passphrase is left in the hidden edit edt2.
class PassphraseDialog : public QDialog {
    Q_OBJECT
public:
    explicit PassphraseDialog(QWidget* parent = nullptr);

    // The accepted passphrase (valid after the dialog closed with Accepted).
    QString passphrase() const;

    void edt1Change();
    void chk1Click();
    void btn1Click();
    void btn2Click();

protected:
    void keyPressEvent(QKeyEvent* event) override;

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
    QLineEdit* edt2;
    GlyphButton* btn1;
    QLabel* image2;
    GlyphButton* btn2;
};

} // namespace qv
