// SPDX-License-Identifier: GPL-3.0-or-later
// Build-time tool: renders one SVG picture to PNG files at the given pixel sizes,
// as the program's icons would render it at start-up, so that the program loads
// small PNGs instead of parsing and rendering SVG each launch.
//
// Usage: renderpictures <picture.svg> <output folder> <name> <size>...
// writes <output folder>/<name>-<size>.png for each size.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <cstdio>

int main(int argc, char *argv[])
{
    if (argc < 5) {
        std::fprintf(stderr, "usage: renderpictures <picture.svg> <output folder> <name> <size>...\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QString source = QString::fromLocal8Bit(argv[1]);
    const QDir folder(QString::fromLocal8Bit(argv[2]));
    const QString name = QString::fromLocal8Bit(argv[3]);
    QSvgRenderer renderer(source);
    if (!renderer.isValid()) {
        std::fprintf(stderr, "renderpictures: cannot read %s\n", argv[1]);
        return 1;
    }
    for (int i = 4; i < argc; ++i) {
        const int pixels = QByteArray(argv[i]).toInt();
        QSize size = renderer.defaultSize();
        size.scale(pixels, pixels, Qt::KeepAspectRatio);
        if (size.isEmpty()) {
            std::fprintf(stderr, "renderpictures: bad size %s\n", argv[i]);
            return 1;
        }
        // Transparent, then the picture over it: what an SVG icon does for each size it is asked for.
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        renderer.render(&painter);
        painter.end();
        const QString target
            = folder.filePath(name + QLatin1Char('-') + QString::number(pixels) + QStringLiteral(".png"));
        if (!image.save(target, "PNG")) {
            std::fprintf(stderr, "renderpictures: cannot write %s\n", qPrintable(target));
            return 1;
        }
    }
    return 0;
}
