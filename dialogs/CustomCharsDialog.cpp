#include "dialogs/CustomCharsDialog.h"

#include "dialogs/DialogFlags.h"
#include "engine/Characters.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QValidator>

#include <algorithm>

namespace qv {
namespace {

// The limit counts characters, a surrogate pair as one. An entry that runs
// over loses the end of what was just typed or pasted (the characters before
// the cursor), as a limit in code units would, but never half a pair.
class CharacterLimit final : public QValidator {
public:
    CharacterLimit(int limit, QObject* parent) : QValidator(parent), limit_(limit) {}

    State validate(QString& text, int& cursor) const override
    {
        qsizetype over = characterCount(text) - limit_;
        if (over <= 0)
            return Acceptable;
        qsizetype begin = std::clamp(qsizetype(cursor), qsizetype(0), text.size());
        const qsizetype end = begin;
        for (; over > 0 && begin > 0; --over)
            begin -= begin >= 2 && text[begin - 1].isLowSurrogate() && text[begin - 2].isHighSurrogate() ? 2 : 1;
        text.remove(begin, end - begin);
        cursor = int(begin);
        if (over > 0) {
            qsizetype keep = 0;
            for (int k = 0; k < limit_; ++k)
                keep += characterAt(text, keep).second;
            text.truncate(keep);
        }
        return Acceptable;
    }

private:
    int limit_;
};

} // namespace

CustomCharsDialog::CustomCharsDialog(const QString& current, QWidget* parent)
    : QDialog(parent, kDialogFlags), prompt_(new QLabel(QStringLiteral("Characters:"), this)),
      edit_(new QLineEdit(this)), ok_(new QPushButton(QStringLiteral("OK"), this)),
      cancel_(new QPushButton(QStringLiteral("Cancel"), this))
{
    setWindowTitle(QStringLiteral("Enter Custom characters:"));
    setObjectName(QStringLiteral("customCharsPrompt"));
    edit_->setObjectName(QStringLiteral("customChars"));
    // Room for kMaxLength pairs; the validator keeps to kMaxLength characters.
    edit_->setMaxLength(2 * kMaxLength);
    edit_->setValidator(new CharacterLimit(kMaxLength, edit_));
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
