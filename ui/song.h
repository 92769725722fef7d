// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// One row of the song list: the title shown in the "Song" column, the full path
// of the audio file shown in the "Path" column, and an optional key.
struct Song
{
    QString key;
    QString text;
    QString path;

    friend bool operator==(const Song &, const Song &) = default;
};
