// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/pictures.h"

#include <QDir>
#include <QImageReader>
#include <QPixmap>

namespace Pictures {

QIcon icon(const QString &name)
{
    // The build decides the sizes; the resource folder lists what it made.
    const QDir folder(QStringLiteral(":/icons"));
    QIcon icon;
    const QStringList files = folder.entryList({ name + QStringLiteral("-*.png") }, QDir::Files, QDir::Name);
    for (const QString &file : files) {
        // Read as the PNG it is: guessing the format would load every image
        // plugin first (the SVG one among them) to ask whether it reads PNG.
        QImageReader reader(folder.filePath(file), "png");
        reader.setAutoDetectImageFormat(false);
        QImage image;
        if (reader.read(&image))
            icon.addPixmap(QPixmap::fromImage(std::move(image)));
    }
    return icon;
}

} // namespace Pictures
