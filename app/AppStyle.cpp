#include "app/AppStyle.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QRegularExpression>

static void initAppResourcesOnce() { Q_INIT_RESOURCE(app); }

namespace qv {

QString styleSheetName(const QString& sheet) {
    static const QRegularExpression header(QStringLiteral(R"(^\s*/\*\s*Style:\s*(.*?)\s*\*/)"));
    const QRegularExpressionMatch match = header.match(sheet);
    return match.hasMatch() ? match.captured(1) : QString();
}

void initAppResources() {
    static const bool registered = (initAppResourcesOnce(), true);
    (void)registered;
}

QStringList availableStyleResources() {
    initAppResources();
    QStringList resources;
    const QDir dir(QStringLiteral(":/styles"));
    for (const QString& entry : dir.entryList(QDir::Files, QDir::Name))
        resources << dir.filePath(entry);
    return resources;
}

std::optional<QString> findStyle(const QStringList& resources, const QString& name) {
    for (const QString& resource : resources) {
        QFile file(resource);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QString sheet = QString::fromUtf8(file.readAll());
        if (styleSheetName(sheet).compare(name, Qt::CaseInsensitive) == 0)
            return sheet;
    }
    return std::nullopt;
}

bool applyStyle(QApplication& app, const QString& name, const QStringList& resources,
                const std::function<void(const QString&)>& reportMissing) {
    const std::optional<QString> sheet = findStyle(resources, name);
    if (!sheet) {
        if (reportMissing)
            reportMissing(QStringLiteral("Style '%1' not found").arg(name));
        return false;
    }
    app.setStyleSheet(*sheet);
    return true;
}

void showStyleError(const QString& text) {
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Error"), text, QMessageBox::Close);
    box.exec();
}

} // namespace qv
