/*
 * Finds and applies the program's style sheet and draws its icon, both from resources compiled
 * into the program. A style is chosen by the name in its leading comment, not by its file name:
 * the resources are listed, each is read until a name matches, and that text goes to the
 * application. The icon engine renders an SVG on demand and picks the drawing by size.
 */
#include "app/AppStyle.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QIconEngine>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>
#include <QMessageBox>
#include <QRegularExpression>

// Stays outside the namespace because Q_INIT_RESOURCE declares a function and would otherwise look
// for it inside qv.
static void initAppResourcesOnce() { Q_INIT_RESOURCE(app); }

namespace qv {

QString styleSheetName(const QString& sheet)
{
    // The comment must open the sheet, with nothing but white space before it. The lazy group
    // leaves trailing blanks out of the name.
    static const QRegularExpression header(QStringLiteral(R"(^\s*/\*\s*Style:\s*(.*?)\s*\*/)"));
    const QRegularExpressionMatch match = header.match(sheet);
    return match.hasMatch() ? match.captured(1) : QString();
}

void initAppResources()
{
    static const bool registered = (initAppResourcesOnce(), true);
    (void)registered;
}

QStringList availableStyleResources()
{
    // Registration comes first, so that the directory below has its entries. Sorting by name fixes
    // which sheet wins if two state the same name.
    initAppResources();
    QStringList resources;
    const QDir dir(QStringLiteral(":/styles"));
    for (const QString& entry : dir.entryList(QDir::Files, QDir::Name))
        resources << dir.filePath(entry);
    return resources;
}

std::optional<QString> findStyle(const QStringList& resources, const QString& name)
{
    for (const QString& resource : resources) {
        QFile file(resource);
        // An unreadable resource is passed over and the search goes on.
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QString sheet = QString::fromUtf8(file.readAll());
        if (styleSheetName(sheet).compare(name, Qt::CaseInsensitive) == 0)
            return sheet;
    }
    return std::nullopt;
}

bool applyStyle(QApplication& app, const QString& name, const QStringList& resources,
                const std::function<void(const QString&)>& reportMissing)
{
    const std::optional<QString> sheet = findStyle(resources, name);
    if (!sheet) {
        // The callback may be empty; the false result reports the failure in either case.
        if (reportMissing)
            reportMissing(QStringLiteral("Style '%1' not found").arg(name));
        return false;
    }
    app.setStyleSheet(*sheet);
    return true;
}

namespace {

// Draws each size from the drawing made for it, when asked.
class ProgramIconEngine final : public QIconEngine {
public:
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode, QIcon::State) override
    {
        // The shorter side decides, so a 48 by 16 area gets the drawing for 16.
        QSvgRenderer renderer(drawingFor(qMin(rect.width(), rect.height())));
        renderer.render(painter, rect);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        QPixmap pixmap(size);
        // A new pixmap has undefined content, and the drawing need not cover all of it.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        return pixmap;
    }
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override
    {
        QList<QSize> sizes;
        for (int side : {16, 22, 24, 32, 48, 64, 128, 256})
            sizes << QSize(side, side);
        return sizes;
    }
    QIconEngine* clone() const override { return new ProgramIconEngine; }
    QString key() const override { return QStringLiteral("quorvane"); }

private:
    static QString drawingFor(int side)
    {
        // Sizes 22, 24 and 32 share the middle drawing; 48 and above use the full one.
        if (side <= 16)
            return QStringLiteral(":/icons/quorvane-16.svg");
        if (side <= 32)
            return QStringLiteral(":/icons/quorvane-24.svg");
        return QStringLiteral(":/icons/quorvane.svg");
    }
};

} // namespace

QIcon programIcon()
{
    initAppResources();
    // QIcon takes ownership of the engine.
    return QIcon(new ProgramIconEngine);
}

void showStyleError(const QString& text)
{
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Error"), text, QMessageBox::Close);
    box.exec();
}

} // namespace qv
