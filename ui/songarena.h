// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ui/song.h"

#include <QByteArrayView>

struct SongStore;

// Makes the songs of one playlist file with their text in a few big blocks
// (from 4 KiB up to 2 MiB): no allocation a song, and a block's pages made in
// one step, not one fault at a time.
// The blocks live as long as any song made here does.
//
// Threads: one thread makes the songs; they go anywhere.
class SongArena
{
public:
    SongArena();
    ~SongArena();
    SongArena(const SongArena &) = delete;
    SongArena &operator=(const SongArena &) = delete;

    // As Song::fromTitleField.
    Song fromTitleField(QStringView field, QStringView path);
    // As fromTitleField, for a field and path of ASCII (bytes below 0x80):
    // made straight from the bytes, the common case of a big playlist.
    Song fromAsciiTitleField(QByteArrayView field, QByteArrayView path);

private:
    // Room for size characters, in the block under way or a new one.
    QChar *room(qsizetype size);
    Song made(QChar *text, qsizetype field, qsizetype path);

    SongStore *m_store;
    QChar *m_free = nullptr; // what is left of the block under way
    qsizetype m_left = 0;
};
