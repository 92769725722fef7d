// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ui/topbuttonrow.h"

#include <QIcon>
#include <QList>
#include <QMainWindow>
#include <array>
#include <memory>

class ClientArea;
class ColourBars;
class ElapsedClock;
class KeyCommands;
class Library;
class MediaDevice;
class Messenger;
class Mpris;
class PlaylistList;
class PlaylistWorker;
class QAction;
class QFrame;
class QLabel;
class QMenu;
class QPushButton;
class QStatusBar;
class QTimer;
class RemoteControl;
class SeekSlider;
class SongChooser;
class SongList;
class StatusClock;
class Transport;

// What the main window's handlers show messages through, ask for a song through
// and read and write playlists through. Any left out (null), the window makes
// its own: modal message boxes, a file dialog, a playlist worker.
struct Form1Services
{
    Messenger *messenger = nullptr;
    SongChooser *songChooser = nullptr;
    PlaylistWorker *playlistWorker = nullptr;
};

// The main window and the program's one composition root: it builds every
// control at its laid-out place, owns them, runs the start-up steps and wires
// each handler to the controls it reads and switches, with the services it
// shows and asks through. The media device is the caller's; the window only
// uses it.
//
// Threads: UI thread only.
class Form1 : public QMainWindow
{
    Q_OBJECT
public:
    // The controls of the window, by their names. The window owns every one.
    struct Controls : TopButtonRow
    {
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

    using Services = Form1Services;

    explicit Form1(MediaDevice *device, const QString &playlistFolder = Form1::defaultPlaylistFolder(),
        Services services = {}, QWidget *parent = nullptr);
    ~Form1() override;

    // "Playlist" beside the program, or the user's own when the program lies in
    // a folder the user cannot write (PlaylistFolder).
    static QString defaultPlaylistFolder();

    const Controls &controls() const { return m_controls; }

    // The playlist panel on the right is shown or cut off only by the width of
    // the client area; the controls never move.
    void showPlaylistPanel();
    void hidePlaylistPanel();

    // Shows the window in front of the others, also when it is minimized.
    void raiseWindow();

    // Puts the player on the desktop's session bus, if there is one. Gives false
    // when another copy of the program that shows the same Playlist folder runs
    // there and has raised its window. `why` says whom it raised, or why the
    // interface is not there, when that is worth saying.
    bool joinSessionBus(QString *why = nullptr);

private:
    void buildMenus();
    void buildControls();
    void SetupIcons();
    void loadSteps();
    void setClientWidth(int twips);
    void onMouseUp(Qt::MouseButton button, const QPoint &globalPosition);
    void makeHandlers();

    Controls m_controls;
    std::unique_ptr<Messenger> m_ownMessenger;
    std::unique_ptr<SongChooser> m_ownSongChooser;
    std::unique_ptr<PlaylistWorker> m_ownPlaylistWorker;
    Services m_services;
    ClientArea *m_client = nullptr;
    StatusClock *m_statusClock = nullptr;
    QList<QIcon> m_imageList1; // the seven pictures of the top button row, in order

    // Handler objects of the subsystems, created in makeHandlers().
    // Playlists:
    Library *m_library = nullptr;
    // Playback:
    Transport *m_transport = nullptr;
    ElapsedClock *m_elapsedClock = nullptr;
    ColourBars *m_colourBars = nullptr;
    // Commands from the desktop: media keys and the media player interface.
    RemoteControl *m_remote = nullptr;
    Mpris *m_mpris = nullptr;
    KeyCommands *m_keys = nullptr;
};
