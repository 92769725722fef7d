// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What a shown window holds in its backing store: the pixels that its last
// paints left there and that the screen shows, whether they came through a
// widget's paint event or not. A grab of the window paints it afresh instead.

#include <QBackingStore>
#include <QImage>
#include <QRegion>
#include <QTransform>
#include <QWidget>

// A copy of the window's backing store, one pixel a device pixel.
inline QImage windowPixels(QWidget *window)
{
    QBackingStore *store = window->backingStore();
    if (!store || !store->paintDevice() || store->paintDevice()->devType() != QInternal::Image)
        return QImage();
    return static_cast<const QImage *>(store->paintDevice())->copy();
}

// A region of a window in the device pixels of its image (a scale of 2 on a
// screen of twice the density).
inline QRegion inPixels(const QRegion &region, const QImage &image)
{
    const qreal scale = image.devicePixelRatio();
    return QTransform::fromScale(scale, scale).map(region);
}

// The pixels where two images of one window differ in colour, in the window's
// own coordinates (one pixel a device pixel).
inline QRegion differingPixels(const QImage &first, const QImage &second)
{
    const QImage a = first.convertToFormat(QImage::Format_RGB32);
    const QImage b = second.convertToFormat(QImage::Format_RGB32);
    const auto differ = [](QRgb x, QRgb y) { return (x & 0xffffff) != (y & 0xffffff); };
    QRegion differing;
    const int width = qMin(a.width(), b.width());
    const int height = qMin(a.height(), b.height());
    for (int y = 0; y < height; ++y) {
        const auto *rowA = reinterpret_cast<const QRgb *>(a.constScanLine(y));
        const auto *rowB = reinterpret_cast<const QRgb *>(b.constScanLine(y));
        for (int x = 0; x < width;) {
            if (!differ(rowA[x], rowB[x])) {
                ++x;
                continue;
            }
            const int start = x;
            while (x < width && differ(rowA[x], rowB[x]))
                ++x;
            differing += QRect(start, y, x - start, 1);
        }
    }
    return differing;
}
