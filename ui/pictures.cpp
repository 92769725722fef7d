// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/pictures.h"

#include <QApplication>
#include <QDir>
#include <QHash>
#include <QIconEngine>
#include <QImageReader>
#include <QMap>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QStyleOption>

namespace {

// The picture's PNGs by their size in pixels, each read the first time a size
// that it serves is drawn: a window at 1x never decodes its 2x and 3x pictures,
// and start-up reads only what it shows. (QIcon::addFile with a size decodes
// each file as it is added: every size of every picture at start-up.)
class PictureEngine : public QIconEngine
{
public:
    explicit PictureEngine(QMap<int, QString> files)
        : m_files(std::move(files))
    {
    }

    QIconEngine *clone() const override { return new PictureEngine(*this); }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override
    {
        QList<QSize> sizes;
        for (const int pixels : m_files.keys())
            sizes.append(QSize(pixels, pixels));
        return sizes;
    }

    QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override
    {
        const int side = qMin(size.width(), size.height());
        return m_files.isEmpty() ? QSize() : QSize(side, side);
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return scaledPixmap(size, mode, state, 1.0);
    }

    // `size` in device pixels, as QIcon asks for it; `scale` the pixel ratio it will be shown at.
    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State, qreal scale) override
    {
        const QSize target = actualSize(size, mode, QIcon::Off);
        if (target.isEmpty())
            return QPixmap();
        QPixmap shown = mode == QIcon::Normal ? picture(target.width()) : greyed(target.width(), mode);
        shown.setDevicePixelRatio(scale);
        return shown;
    }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        const qreal scale = painter->device()->devicePixelRatio();
        painter->drawPixmap(rect, scaledPixmap(rect.size() * scale, mode, state, scale));
    }

private:
    // The picture `side` pixels wide, read once.
    QPixmap picture(int side)
    {
        QPixmap &cached = m_pictures[side];
        if (cached.isNull()) {
            // The smallest picture at least as large as asked for, or else the largest.
            auto file = m_files.lowerBound(side);
            if (file == m_files.end())
                --file;
            // Read as the PNG it is: guessing the format would first load every
            // image plugin (the SVG one among them) to ask whether it reads PNG.
            QImageReader reader(file.value(), "png");
            reader.setAutoDetectImageFormat(false);
            cached = QPixmap::fromImage(reader.read());
            if (!cached.isNull() && cached.width() != side)
                cached = cached.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        }
        return cached;
    }

    // The picture as the style shows it disabled (greyed) or selected, made from it once.
    QPixmap greyed(int side, QIcon::Mode mode)
    {
        QPixmap &cached = m_greyed[{ side, mode }];
        if (cached.isNull()) {
            const QPixmap normal = picture(side);
            if (normal.isNull())
                return normal;
            QStyleOption option;
            option.palette = QGuiApplication::palette();
            cached = QApplication::style()->generatedIconPixmap(mode, normal, &option);
        }
        return cached;
    }

    QMap<int, QString> m_files;
    QHash<int, QPixmap> m_pictures; // by side
    QHash<std::pair<int, QIcon::Mode>, QPixmap> m_greyed; // by side and mode
};

} // namespace

namespace Pictures {

QIcon icon(const QString &name)
{
    // The build decides the sizes; the resource folder lists what it made.
    static const QStringList all = QDir(QStringLiteral(":/icons")).entryList(QDir::Files);
    const QString prefix = name + QLatin1Char('-');
    QMap<int, QString> files;
    for (const QString &file : all) {
        if (file.startsWith(prefix) && file.endsWith(QLatin1String(".png")))
            files.insert(QStringView(file).sliced(prefix.size()).chopped(4).toInt(),
                QStringLiteral(":/icons/") + file);
    }
    if (files.isEmpty())
        return QIcon();
    return QIcon(new PictureEngine(std::move(files)));
}

} // namespace Pictures
