#pragma once

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;

namespace qv {

class GlyphButton;
class GradientPanel;

// Asks for the passphrase of a sealed list, in the look of the passphrase
// dialog. NewPassphrase (Save): the passphrase twice, OK only while both
// entries are equal and not empty. Existing (Open): once, OK while not empty.
// Unlike Form2 it keeps nothing between uses: the entries are emptied
// whenever it hides, and every showing puts the focus in the first entry.
class SealPassphraseDialog : public QDialog {
    Q_OBJECT
public:
    enum class Mode { NewPassphrase, Existing };
    explicit SealPassphraseDialog(Mode mode, QWidget* parent = nullptr);

    // The passphrase accepted by OK, handed over once (empty afterwards).
    QString takePassphrase();
    // A line under the entries saying why the dialog asks (again); empty for none.
    void setNotice(const QString& notice);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void buildControls();
    void placeControls();
    void wireEvents();
    void entriesChanged();
    void showClicked();
    void okPressed();
    void emptyEntries();
    void showCheck(const QString& text);
    void announceCheck();

    Mode mode_;
    QString accepted_;
    QString notice_;
    GradientPanel* gpnl1;
    GradientPanel* gpnl2;
    QLabel* lbl1;
    QLineEdit* edt1;
    QLabel* lbl2;
    QLineEdit* edt2;
    QLabel* lbl3;
    QCheckBox* chk1;
    GlyphButton* btn1;
    QLabel* image2;
    GlyphButton* btn2;
};

} // namespace qv
