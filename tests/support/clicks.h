#pragma once

#include "playlists/playlistlist.h"
#include "ui/songlist.h"
#include "ui/songlistmodel.h"

#include <QTest>

// Clicks as the user makes them, in the middle of what is clicked.

// Row `row` of the song list, counted from 1.
inline void clickSongRow(SongList *list, int row)
{
    const QRect rect = list->visualRect(list->songModel()->index(row - 1, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
}

// Entry `entry` of the playlist list, counted from 0.
inline void clickPlaylistEntry(PlaylistList *list, int entry)
{
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(entry)).center());
}
