// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/device/songtags.h"

#include <QString>

class CoverCache;

// What the tags of the song at `path` say (a regular file only; never a FIFO or a
// device), with its front cover: the embedded one, kept in `covers`; else a
// picture beside the song.
//
// Threads: any but the UI thread (it reads the song's file and writes covers).
SongTags readSongTags(const QString &path, CoverCache &covers);

// Names the cover of the song at `songPath` in `tags`: `frontCover`, its embedded
// one (when there is one), kept in `covers`; else a picture beside the song.
//
// Threads: any but the UI thread (it writes covers and lists the song's folder).
void nameCover(SongTags *tags, const QByteArray &frontCover, const QString &songPath, CoverCache &covers);
