// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// A picture of the album that lies beside the song at `songPath`: cover.jpg, else
// folder.jpg, else front.png, in any letter case; empty when there is none. Only
// the song's folder is listed: no file is opened.
//
// Threads: any but the UI thread (it lists a folder on the song's storage).
QString coverBeside(const QString &songPath);
