#pragma once

class MediaDevice;
class QLabel;
class QPushButton;
class QTimer;
class SeekSlider;
class SongList;

// What Transport reads and switches. Its clicks come from Play, Stop, Pause,
// Next and Previous and from the song list's rows; the device's status event
// switches Play, Stop, Pause, Add Song, Delete Song, the slider and both
// timers; a row click switches Play, Next and Previous; starting a song sets
// the length label, the slider's maximum and the song label and starts Timer2;
// Stop resets the elapsed clock's labels and the slider.
struct TransportControls
{
    // The top button row.
    QPushButton *CmdAdd = nullptr;
    QPushButton *CmdDel = nullptr;
    QPushButton *CmdPlay = nullptr;
    QPushButton *CmdStop = nullptr;
    QPushButton *CmdPause = nullptr;
    QPushButton *CmdPrev = nullptr;
    QPushButton *CmdNext = nullptr;

    SongList *ListView1 = nullptr; // its selected row is the song that Play starts
    SeekSlider *StStatus = nullptr;
    QLabel *LblSong = nullptr;
    QLabel *LblTLen = nullptr;
    QLabel *LblMin = nullptr;
    QLabel *LblSec = nullptr;
    QTimer *Timer1 = nullptr; // the colour bars
    QTimer *Timer2 = nullptr; // the elapsed clock
    MediaDevice *MMC = nullptr;
};
