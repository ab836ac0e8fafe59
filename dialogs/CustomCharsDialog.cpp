#include "dialogs/CustomCharsDialog.h"

#include "dialogs/DialogFlags.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace qv {

CustomCharsDialog::CustomCharsDialog(const QString& current, QWidget* parent)
    : QDialog(parent, kDialogFlags), prompt_(new QLabel(QStringLiteral("Characters:"), this)),
      edit_(new QLineEdit(this)), ok_(new QPushButton(QStringLiteral("OK"), this)),
      cancel_(new QPushButton(QStringLiteral("Cancel"), this))
{
    setWindowTitle(QStringLiteral("Enter Custom characters:"));
    setObjectName(QStringLiteral("customCharsPrompt"));
    edit_->setObjectName(QStringLiteral("customChars"));
    edit_->setMaxLength(kMaxLength);
    edit_->setText(current);
    edit_->setMinimumWidth(240);
    ok_->setDefault(true);
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);

    prompt_->setBuddy(edit_);
    auto* entry = new QHBoxLayout;
    entry->addWidget(prompt_);
    entry->addWidget(edit_, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok_);
    buttons->addWidget(cancel_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(entry);
    layout->addLayout(buttons);
    // Wide enough for a window manager to show the whole title beside its
    // buttons, in a title font up to half as large again as ours.
    const int titleRoom = fontMetrics().horizontalAdvance(windowTitle()) * 3 / 2 + 120;
    setFixedSize(qMax(sizeHint().width(), titleRoom), sizeHint().height());
}

QString CustomCharsDialog::text() const { return edit_->text(); }

void CustomCharsDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    edit_->setFocus(Qt::OtherFocusReason);
    edit_->selectAll();
}

} // namespace qv
