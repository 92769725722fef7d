// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/tags/coverimage.h"

// Tells a JPEG or PNG by its signature alone and gives the matching file suffix; what follows the
// signature goes unchecked.
CoverImage coverImageOf(const QByteArray &picture)
{
    // Exactly 16 MiB still passes; one byte more does not.
    if (picture.size() > MaxCoverBytes)
        return CoverImage::None;
    if (picture.startsWith("\xFF\xD8\xFF"))
        return CoverImage::Jpeg;
    if (picture.startsWith("\x89PNG\r\n\x1A\n"))
        return CoverImage::Png;
    return CoverImage::None;
}

QString coverSuffix(CoverImage image)
{
    switch (image) {
    case CoverImage::Jpeg:
        return QStringLiteral("jpg");
    case CoverImage::Png:
        return QStringLiteral("png");
    case CoverImage::None:
        break;
    }
    return {};
}
