// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class MediaDevice;
class QLabel;
class QTimer;
class SeekSlider;
class SongList;

// What ElapsedClock reads and switches. Timer2's tick advances LblMin:LblSec
// and moves the slider, and compares them with the length label; the slider's
// press stops Timer2 and its release starts it again and seeks the device; a
// click on LblMin shows the number of rows of the song list.
struct ElapsedClockControls
{
    QLabel *LblMin = nullptr;
    QLabel *LblSec = nullptr;
    QLabel *LblTLen = nullptr;
    SeekSlider *StStatus = nullptr;
    QTimer *Timer2 = nullptr; // the elapsed clock
    SongList *ListView1 = nullptr; // its selected row is the song that Play starts
    MediaDevice *MMC = nullptr;
};
