// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "playlists/playlistlist.h"
#include "ui/songlist.h"
#include "ui/songlistmodel.h"

#include <QTest>

// Clicks and drags as the user makes them, in the middle of what is clicked.

// The centre of row `row` of the song list, counted from 1.
inline QPoint songRowCentre(SongList *list, int row)
{
    return list->visualRect(list->songModel()->index(row - 1, 0)).center();
}

// The centre of entry `entry` of the playlist list, counted from 0.
inline QPoint playlistEntryCentre(PlaylistList *list, int entry)
{
    return list->visualItemRect(list->item(entry)).center();
}

inline void clickSongRow(SongList *list, int row)
{
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, songRowCentre(list, row));
}

inline void clickPlaylistEntry(PlaylistList *list, int entry)
{
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, playlistEntryCentre(list, entry));
}

// A press of `button` at `from`, moves in a few steps to `to`, and the release
// there, as a hand drags.
inline void dragWith(QWidget *widget, Qt::MouseButton button, QPoint from, QPoint to)
{
    QTest::mousePress(widget, button, {}, from);
    for (int step = 1; step <= 4; ++step)
        QTest::mouseMove(widget, from + (to - from) * step / 4);
    QTest::mouseRelease(widget, button, {}, to);
}
