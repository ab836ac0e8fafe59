// Renders the program icon's SVG to PNGs: quorvane-icon-render <svg> <folder> <size>...
// Each size goes to <folder>/<size>/quorvane.png.

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

// Exits with 2 when arguments are missing, and with 1 when the SVG cannot be loaded or a PNG
// cannot be saved; sizes already written stay.
int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    if (argc < 4)
        return 2;
    QSvgRenderer renderer(QString::fromLocal8Bit(argv[1]));
    if (!renderer.isValid())
        return 1;
    const QDir folder(QString::fromLocal8Bit(argv[2]));
    for (int i = 3; i < argc; ++i) {
        const int size = QByteArray(argv[i]).toInt();
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds undefined pixels, which would show wherever the drawing leaves gaps.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter);
        painter.end();
        const QString sub = QString::number(size);
        // save() does not create folders, so the one for this size must exist first.
        folder.mkpath(sub);
        if (!image.save(folder.filePath(sub + QStringLiteral("/quorvane.png"))))
            return 1;
    }
    return 0;
}
