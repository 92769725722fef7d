// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/device/mediadevice.h"

#include <QString>

// What a command makes of a device's mode, or why it is refused at once: the
// rules every device keeps alike, the one that plays the song (MMC) and the one
// that answers for it while the engine loads (LazyDevice). What each does beside
// them (the song's threads, the commands kept for later) is its own.
//
// Pure: a function of the mode and the command, tested by a table.
struct ModeChange
{
    enum class Command {
        Open,
        // "open" without a file name: it closes what was open, and is refused.
        OpenNothing,
        Play,
        Pause,
        Stop,
        Close,
    };

    // Whether the command is carried out; the mode after it (which a refused
    // open without a name changes too); and, when refused, why.
    bool accepted = true;
    MediaDevice::Mode mode = MediaDevice::Mode::NotOpen;
    QString refusal;

    static ModeChange after(MediaDevice::Mode mode, Command command);
};
