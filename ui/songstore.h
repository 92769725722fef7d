// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>
#include <atomic>
#include <vector>

// Where the text of songs lies: one block for a song made on its own, or the
// big blocks of a SongArena for the songs of a playlist file. Each song holds
// a count on its store; the last one frees it.
//
// Threads: any; a store's text does not change once its songs are made.
struct SongStore
{
    std::atomic<qsizetype> references { 1 };
    quint32 keySize = 0; // of a song's own block: the size of the key after its path
    bool arena = false; // else the song's text follows this header in its one block
    std::vector<std::pair<void *, size_t>> blocks; // of an arena, mapped

    static void hold(SongStore *store)
    {
        if (store)
            store->references.fetch_add(1, std::memory_order_relaxed);
    }
    static void release(SongStore *store);
};
