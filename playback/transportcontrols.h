// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "playback/elapsedclockcontrols.h"
#include "ui/topbuttonrow.h"

class QLabel;
class QTimer;

// What Transport reads and switches: all that the elapsed clock does, the top
// button row, the song label and Timer1. Its clicks come from Play, Stop,
// Pause, Next and Previous and from the song list's rows; the device's status
// event switches Play, Stop, Pause, Add Song, Delete Song, the slider and both
// timers; a row click switches Play, Next and Previous; starting a song sets
// the length label, the slider's maximum and the song label and starts Timer2;
// Stop resets the elapsed clock's labels and the slider.
struct TransportControls : TopButtonRow, ElapsedClockControls
{
    QLabel *LblSong = nullptr;
    QTimer *Timer1 = nullptr; // the colour bars
};
