#pragma once

#include "app/FrmMain.h"
#include "dialogs/BusyTask.h"
#include "engine/generation/PasswordGenerator.h"
#include "engine/storage/PasswordList.h"
#include "engine/generation/RandomSource.h"
#include "engine/storage/SealedList.h"

#include <QString>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

namespace qv {

class GlyphButton;
class GradientPanel;
class PassphraseDialog;
class PasswordListView;
class StatusBar;
class UserPrompts;

// The main window (Form1): the settings, the nine command buttons, the
// password list and the status line.
class MainWindow : public QWidget {
    Q_OBJECT
public:
    explicit MainWindow(UserPrompts& prompts, QWidget* parent = nullptr);
    ~MainWindow() override;

    const PasswordList& list() const { return list_; }
    PassphraseDialog& passphraseDialog() { return *Form2; }
    PasswordListView& listView() { return *mmo1; }

    void FormCreate();
    // The buttons' commands (MainWindowCommands.cpp):
    // btn1 Exit, btn2 About, btn3 Save, btn4 Copy, btn5 Generate, btn6 Decrypt, btn7 Encrypt, btn8 Clear All, btn9 Open
    void btn1Click();
    void btn2Click();
    void btn3Click();
    void btn4Click();
    void btn5Click();
    void btn6Click();
    void btn7Click();
    void btn8Click();
    void btn9Click();
    void chk1Click();
    void lbledt1Exit();
    void mmo1Change();

    void cbb1MouseEnter();
    void cbb2MouseEnter();
    void chk1MouseEnter();
    void lbledt1MouseEnter();
    void btn1MouseEnter();
    void btn2MouseEnter();
    void btn3MouseEnter();
    void btn4MouseEnter();
    void btn5MouseEnter();
    void btn6MouseEnter();
    void btn7MouseEnter();
    void btn8MouseEnter();
    void btn9MouseEnter();
    void cbb1MouseLeave();

    QString RandomPassword(qint32 PLen);
    void GetPassLen();

    // Runs a command: an error escaping it is shown in the error box, and the
    // list view catches up once with whatever the command changed.
    void runCommand(void (MainWindow::*command)());

    // What Open reads off the window's thread (MainWindowCommands.cpp).
    struct OpenedFile;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void enterEvent(QEnterEvent* event) override;

private:
    using Handler = void (MainWindow::*)();
    struct HintWiring {
        QWidget* control;
        Handler enter;
    };

    friend struct MainWindowLayout;

    void buildControls();
    void placeControls();
    void fillControls();
    void setHints();
    void setTabOrder();
    void wireEvents();
    void onClick(GlyphButton* button, Handler command);
    GlyphButton* makeButton(const char* glyph);
    void clearList();
    void listChanged();
    qint32 readCount() const;
    PasswordGenerator& generatorFor(int type, qint32 length);
    // Unseals on a thread of its own while a busy dialog offers Cancel:
    // scrypt at a high work factor takes many seconds. nullopt when cancelled.
    // At most one runs: a new one first waits for the one Cancel abandoned.
    std::optional<UnsealedText> unsealWhileBusy(const QByteArray& sealed, std::vector<age::Identity> identities);
    // Reads Open's file on a thread of its own; a reading that takes a while
    // gets the busy dialog's Cancel. nullptr when cancelled.
    std::shared_ptr<OpenedFile> readWhileBusy(const QString& path);

    UserPrompts& prompts_;
    PasswordList list_;
    SystemRandom random_;
    struct GeneratorKey {
        int type;
        qint32 length;
        bool allowRepeats;
        QString set;
        bool operator==(const GeneratorKey&) const = default;
    };
    std::optional<GeneratorKey> generatorKey_;
    std::optional<PasswordGenerator> generator_;
    bool listChanged_ = false;
    std::vector<HintWiring> hints_;
    QWidget* hintControl_ = nullptr; // the control whose hint the pointer last brought
    BusyTasks derivations_;          // passphrase checks; the one Cancel left running
    BusyTasks reads_;                // Open's readings; those Cancel is ending

    GradientPanel* gpnl1;
    GradientPanel* gpnl2;
    GradientPanel* gpnl3;
    StatusBar* stsbr1;
    QComboBox* cbb1;
    QComboBox* cbb2;
    GradientPanel* gpnl4;
    QLineEdit* lbledt1;
    QLabel* lbledt1Label;
    GlyphButton* btn1;
    GlyphButton* btn2;
    GlyphButton* btn3;
    GlyphButton* btn4;
    PasswordListView* mmo1;
    GlyphButton* btn5;
    GradientPanel* gpnl5;
    QCheckBox* chk1;
    QLabel* lbl1;
    QLabel* lbl2;
    GlyphButton* btn6;
    GlyphButton* btn7;
    GlyphButton* btn8;
    GlyphButton* btn9;
    PassphraseDialog* Form2 = nullptr;
};

// The About box's text.
QString aboutText();

} // namespace qv
