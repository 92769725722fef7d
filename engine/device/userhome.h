// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// The user's home folder, under which the folders we write lie when the
// desktop names none (the playlists' data folder, the cover cache).
//
// Threads: any.
class UserHome
{
public:
    // $HOME, or the user's home in the password database when HOME is unset,
    // relative or the root; empty when neither names one. Neither the root nor
    // a relative folder: a folder of ours there would lie at the root, or
    // wherever the program was started.
    static QString folder();
};
