#pragma once

#include <QString>

#include <array>

class MediaDevice;
class PlaylistList;
class QAction;
class QFrame;
class QLabel;
class QMenu;
class QPushButton;
class QStatusBar;
class QTimer;
class SeekSlider;
class SongList;

// The controls of the main window, by their names, as Form1 builds them. Form1
// owns every one of them; the handlers of each subsystem are handed this set
// and keep the pointers they need.
struct MainControls
{
    // The top button row, left to right.
    QPushButton *CmdAdd = nullptr;
    QPushButton *CmdDel = nullptr;
    QPushButton *CmdPlay = nullptr;
    QPushButton *CmdStop = nullptr;
    QPushButton *CmdPause = nullptr;
    QPushButton *CmdPrev = nullptr;
    QPushButton *CmdNext = nullptr;

    // The playlist panel's "<<" and ">>" buttons; exactly one is visible.
    QPushButton *CmdHide = nullptr;
    QPushButton *CmdShow = nullptr;

    SongList *ListView1 = nullptr;
    PlaylistList *File1 = nullptr;
    SeekSlider *StStatus = nullptr;

    QLabel *LblMin = nullptr;
    QLabel *LblSep2 = nullptr;
    QLabel *LblSec = nullptr;
    QLabel *Label7 = nullptr;
    QLabel *LblTLen = nullptr;
    QLabel *Label3 = nullptr;
    QLabel *LblSong = nullptr;
    QLabel *Label1 = nullptr;
    QFrame *Shape1 = nullptr;
    std::array<QLabel *, 48> Label2 {}; // the colour cells, by index

    QTimer *Timer1 = nullptr; // 100 ms, the colour bars
    QTimer *Timer2 = nullptr; // 1000 ms, precise, the elapsed clock
    QStatusBar *StatusBar1 = nullptr;

    QMenu *File = nullptr;
    QAction *AddPls = nullptr;
    QAction *DelPls = nullptr;
    QAction *Exit = nullptr;
    QAction *About = nullptr;

    MediaDevice *MMC = nullptr;

    // The folder whose *.mku files are the playlists.
    QString playlistFolder;
};
