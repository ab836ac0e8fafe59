#include "dialogs/DialogPrompts.h"

#include "crypto/secret.h"
#include "crypto/wipe.h"
#include "dialogs/ClipboardScrub.h"
#include "dialogs/CustomCharsDialog.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QCompleter>
#include <QDir>
#include <QFileIconProvider>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QMimeDatabase>
#include <QPushButton>
#include <QHeaderView>
#include <QSplitter>
#include <QTreeView>
#include <QWindow>

namespace qv {

namespace {

void showBox(QMessageBox::Icon icon, const QString& title, const QString& text, QWidget* over)
{
    QMessageBox box(icon, title, text, QMessageBox::Ok, over);
    // A file name such as "<b>.txt" in a message is text, not markup.
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::Ok);
    box.exec();
}

// Names types and picks icons from the file name alone: reading a file to
// guess its type blocks on a FIFO or /proc/kmsg, and the dialog asks on the
// window's thread.
class NameOnlyIconProvider final : public QFileIconProvider {
public:
    QIcon icon(IconType type) const override { return QFileIconProvider::icon(type); }
    QIcon icon(const QFileInfo& info) const override { return QFileIconProvider::icon(info.isDir() ? Folder : File); }
    QString type(const QFileInfo& info) const override
    {
        if (info.isDir())
            return QFileIconProvider::type(info);
        const QMimeType mime = QMimeDatabase().mimeTypeForFile(info.fileName(), QMimeDatabase::MatchExtension);
        return mime.comment().isEmpty() ? mime.name() : mime.comment();
    }
};

const QString kTextFilter = QStringLiteral("Text files (*.txt)");
const QString kSealedFilter = QStringLiteral("Sealed list, age format (*.age)");
const QString kListsFilter = QStringLiteral("Text files and sealed lists (*.txt *.age)");
const QString kAllFilter = QStringLiteral("All files (*)");

bool sealedName(const QString& name) { return name.endsWith(QStringLiteral(".age"), Qt::CaseInsensitive); }

NameOnlyIconProvider& nameOnlyIcons()
{
    static NameOnlyIconProvider provider;
    return provider;
}

} // namespace

FileDialog::FileDialog(const QString& title, AcceptMode mode) : QFileDialog(nullptr, title)
{
    setObjectName(mode == AcceptSave ? QStringLiteral("dlgSave1") : QStringLiteral("dlgOpen1"));
    setAcceptMode(mode);
    setFileMode(mode == AcceptSave ? AnyFile : ExistingFile);
    // Open recognises a sealed file whatever its name, and a list may be
    // named anything; a list just sealed is shown beside the text ones.
    if (mode == AcceptSave)
        setNameFilters({kTextFilter, kSealedFilter});
    else
        setNameFilters({kListsFilter, kTextFilter, kSealedFilter, kAllFilter});
    setDefaultSuffix(QStringLiteral("txt"));
    connect(this, &QFileDialog::filterSelected, this, &FileDialog::filterChosen);
    setOption(DontConfirmOverwrite, false);
    setIconProvider(&nameOnlyIcons());
    setSizeGripEnabled(true);
    // Room for the side bar and the name, size, type and date columns, none
    // of them cut short.
    resize(780, 440);
    if (auto* splitter = findChild<QSplitter*>(QStringLiteral("splitter")))
        splitter->setSizes({170, 610});
    if (auto* details = findChild<QTreeView*>(QStringLiteral("treeView"))) {
        const int widths[] = {230, 80, 120, 150};
        for (int column = 0; column < int(std::size(widths)); ++column)
            details->header()->resizeSection(column, widths[column]);
    }
}

SaveFileType FileDialog::chosenType() const { return type_; }

bool FileDialog::settleType(QString& name, bool special, bool mayRename, QWidget* over)
{
    const bool sealedChosen = selectedNameFilter() == kSealedFilter;
    type_ = sealedChosen ? SaveFileType::Sealed : SaveFileType::Text;
    // A bare name gets the chosen type's extension, so the two agree.
    if ((!special && QFileInfo(name).suffix().isEmpty()) || sealedName(name) == sealedChosen)
        return true;
    const QString sealedAs = sealedChosen && !special && mayRename ? name + QStringLiteral(".age") : name;
    const QString file = QFileInfo(name).fileName();
    const QString text =
        sealedChosen ? QStringLiteral("\"%1\" does not end in .age, as a sealed list's name does. Seal the list as "
                                      "\"%2\", or save it as plain text under \"%1\"?")
                           .arg(file, QFileInfo(sealedAs).fileName())
                     : QStringLiteral("\"%1\" ends in .age, as a sealed list's name does, but the type chosen is a "
                                      "text file. Seal the list, or save it as plain text?")
                           .arg(file);
    QMessageBox box(QMessageBox::Question, QStringLiteral("Seal the list?"), text, QMessageBox::NoButton, over);
    box.setTextFormat(Qt::PlainText);
    QPushButton* seal = box.addButton(QStringLiteral("Seal"), QMessageBox::AcceptRole);
    const QAbstractButton* plain = box.addButton(QStringLiteral("Save as Text"), QMessageBox::AcceptRole);
    box.setEscapeButton(box.addButton(QMessageBox::Cancel));
    box.setDefaultButton(seal);
    box.exec();
    if (box.clickedButton() == seal) {
        name = sealedAs;
        type_ = SaveFileType::Sealed;
        return true;
    }
    type_ = SaveFileType::Text;
    return box.clickedButton() == plain;
}

void FileDialog::filterChosen(const QString& filter)
{
    setDefaultSuffix(filter == kSealedFilter ? QStringLiteral("age") : QStringLiteral("txt"));
}

void FileDialog::accept()
{
    const QString suffix = defaultSuffix();
    auto* name = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    const QString typed = name ? name->text() : QString();
    const QFileInfo file(QDir(directory()).filePath(typed));
    const bool special = file.exists() && (!file.isFile() || file.isSymLink());
    if (!typed.isEmpty() && file.exists() && !file.isDir()) {
        if (acceptMode() == AcceptOpen) {
            chosen_ = file.absoluteFilePath();
            QDialog::accept();
            return;
        }
        // Devices, FIFOs and links such as /dev/stdout are written in place;
        // a regular file typed without an extension gets "txt" like any new
        // name. Qt's own accept still asks before replacing either.
        if (special)
            setDefaultSuffix(QString());
    }
    if (acceptMode() == AcceptSave && name && !typed.isEmpty() && !file.isDir()) {
        QString settled = typed;
        if (!settleType(settled, special, true, this)) {
            setDefaultSuffix(suffix);
            return;
        }
        // Qt's own accept then asks before replacing the name sealed.
        if (settled != typed)
            name->setText(settled);
    }
    setResult(Rejected);
    QFileDialog::accept();
    if (result() == Accepted && !selectedFiles().isEmpty())
        chosen_ = QFileInfo(selectedFiles().constFirst()).absoluteFilePath();
    setDefaultSuffix(suffix);
}

QString FileDialog::run(QWidget* over)
{
    chosen_.clear();
    type_ = SaveFileType::Text;
    if (over) {
        // Kept apart from Qt's ownership, but still the window's dialog for
        // the window manager.
        winId();
        if (QWindow* window = windowHandle())
            window->setTransientParent(over->window()->windowHandle());
    }
    const bool accepted = exec() == Accepted;
    // Without a window manager the name's completion list can outlive the
    // dialog and take the next click.
    for (QCompleter* completer : findChildren<QCompleter*>())
        if (completer->popup())
            completer->popup()->hide();
    if (!accepted)
        return {};
    if (chosen_.isEmpty() && !selectedFiles().isEmpty()) { // a native dialog answers without accept()
        const QFileInfo file(selectedFiles().constFirst());
        chosen_ = file.absoluteFilePath();
        // Sealed under the name the desktop's dialog gave: it asked before
        // replacing that name, and no other.
        if (acceptMode() == AcceptSave &&
            !settleType(chosen_, file.exists() && (!file.isFile() || file.isSymLink()), false, over))
            chosen_.clear();
    }
    if (chosen_.isEmpty())
        return {};
    // Offered again at the next use.
    setDirectory(QFileInfo(chosen_).absolutePath());
    selectFile(QFileInfo(chosen_).fileName());
    return chosen_;
}

DialogPrompts::DialogPrompts() : scrub_(std::make_unique<ClipboardScrub>()) {}
// The clipboard keeps its data: Qt hands it to a clipboard manager at exit.
DialogPrompts::~DialogPrompts() = default;

QWidget* DialogPrompts::over() const
{
    // The active window can still be a dialog that has just closed.
    if (QWidget* active = QApplication::activeWindow(); active && active->isVisible())
        return active;
    return owner_;
}

void DialogPrompts::warning(const QString& text)
{
    showBox(QMessageBox::Warning, QStringLiteral("Warning"), text, over());
}

void DialogPrompts::information(const QString& text)
{
    showBox(QMessageBox::Information, QStringLiteral("Information"), text, over());
}

void DialogPrompts::error(const QString& text)
{
    showBox(QMessageBox::Critical, QStringLiteral("Error"), text, over());
}

bool DialogPrompts::askToProceed(const QString& text, const QString& proceed)
{
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Warning"), text, QMessageBox::NoButton, over());
    box.setTextFormat(Qt::PlainText);
    const QAbstractButton* go = box.addButton(proceed, QMessageBox::AcceptRole);
    QPushButton* cancel = box.addButton(QMessageBox::Cancel);
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    box.exec();
    return box.clickedButton() == go;
}

QString DialogPrompts::inputCustomChars(const QString& current, bool& ok)
{
    CustomCharsDialog dialog(current, over());
    ok = dialog.exec() == QDialog::Accepted;
    return ok ? dialog.text() : QString();
}

QFileDialog* DialogPrompts::saveDialog()
{
    if (!dlgSave1_) {
        dlgSave1_ = std::make_unique<FileDialog>(QStringLiteral("Save passwords"), QFileDialog::AcceptSave);
        dlgSave1_->selectFile(QStringLiteral("Passwords"));
    }
    return dlgSave1_.get();
}

QFileDialog* DialogPrompts::openDialog()
{
    if (!dlgOpen1_)
        dlgOpen1_ = std::make_unique<FileDialog>(QStringLiteral("Open saved passwords"), QFileDialog::AcceptOpen);
    return dlgOpen1_.get();
}

QString DialogPrompts::getSaveFileName(SaveFileType* type)
{
    saveDialog();
    const QString path = dlgSave1_->run(over());
    if (type)
        *type = dlgSave1_->chosenType();
    return path;
}

QString DialogPrompts::getOpenFileName()
{
    openDialog();
    return dlgOpen1_->run(over());
}

int DialogPrompts::showModal(QDialog& dialog) { return dialog.exec(); }

namespace {

// Every CR LF made LF in one pass (QString::replace moves the tail once per
// batch of matches: seconds on a million lines).
QString withLineFeeds(const QString& text)
{
    QString lines(text.size(), Qt::Uninitialized);
    const QChar* in = text.constData();
    QChar* out = lines.data();
    const qsizetype size = text.size();
    qsizetype n = 0;
    for (qsizetype k = 0; k < size; ++k)
        if (in[k] != u'\r' || k + 1 == size || in[k + 1] != u'\n')
            out[n++] = in[k];
    lines.truncate(n);
    return lines;
}

// The list on the clipboard in buffers of its own: every paste gets them
// shared, not converted anew, and they are wiped in place when the data goes:
// the platform deletes it when another program takes the clipboard, and at
// exit once a clipboard manager has taken it over (X11). The UTF-8 form is
// made at the first request for it (on the window's thread, where the
// platform asks): a million-line list need not be converted before anyone
// pastes it.
class SecretMimeData final : public QMimeData {
public:
    explicit SecretMimeData(QString text) : text_(std::move(text)) {}
    ~SecretMimeData() override { wipeText(); }
    // In place even where a paste still shares the buffers: no copy is left.
    void wipeText()
    {
        wipe(const_cast<QChar*>(text_.constData()), std::size_t(text_.size()) * sizeof(QChar));
        wipe(const_cast<char*>(utf8_.constData()), std::size_t(utf8_.size()));
    }
    QStringList formats() const override
    {
        return {QStringLiteral("text/plain"), QStringLiteral("text/plain;charset=utf-8"),
                QString::fromLatin1(kPasswordManagerHint)};
    }
    bool hasFormat(const QString& mimeType) const override { return formats().contains(mimeType); }

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override
    {
        if (mimeType == QLatin1String(kPasswordManagerHint))
            return QByteArrayLiteral("secret");
        if (!mimeType.startsWith(QLatin1String("text/plain")))
            return {};
        if (type.id() == QMetaType::QString)
            return QVariant(text_);
        if (utf8_.isNull())
            utf8_ = text_.toUtf8();
        return QVariant(utf8_);
    }

private:
    QString text_;
    mutable QByteArray utf8_;
};

} // namespace

void DialogPrompts::setClipboard(QString text)
{
    // The text's own buffer goes on the clipboard when no one else holds it;
    // a shared one is copied and left to its holders to wipe.
    const bool own = text.isDetached();
    QString data;
#ifndef Q_OS_WIN
    // The platform's line breaks: a list pasted into a terminal, a script or
    // an editor carries no stray CR.
    if (text.contains(u'\r')) {
        data = withLineFeeds(text);
        if (own)
            wipe(text.data(), std::size_t(text.size()) * sizeof(QChar));
    } else
#endif
        data = own ? std::move(text) : QString(text.constData(), text.size());
    auto* mime = new SecretMimeData(std::move(data));
    QApplication::clipboard()->setMimeData(mime);
    scrub_->watch(mime);
}

} // namespace qv
