// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

// The kinds of picture offered as a song's cover: what its first bytes say it
// is, never what a tag claims.
enum class CoverImage { None, Jpeg, Png };

// Larger than any cover a tag holds (a tag is read as far as 16 MiB).
constexpr qsizetype MaxCoverBytes = 16 * 1024 * 1024;

// Jpeg or Png by the picture's magic bytes; None for anything else, an empty
// picture or one larger than MaxCoverBytes.
CoverImage coverImageOf(const QByteArray &picture);

// "jpg", "png"; empty for None.
QString coverSuffix(CoverImage image);
