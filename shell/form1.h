#pragma once

#include "ui/maincontrols.h"

#include <QIcon>
#include <QList>
#include <QMainWindow>
#include <memory>

class ClientArea;
class ColourBars;
class ElapsedClock;
class Library;
class MediaDevice;
class StatusClock;
class Transport;

// The main window and the program's one composition root: it builds every
// control at its laid-out place, owns them, runs the start-up steps and wires
// each control to the handler of the subsystem that owns it. The media device
// is the caller's; the window only uses it.
//
// Threads: UI thread only.
class Form1 : public QMainWindow
{
    Q_OBJECT
public:
    explicit Form1(MediaDevice *device, const QString &playlistFolder = Form1::defaultPlaylistFolder(),
        QWidget *parent = nullptr);
    ~Form1() override;

    // "Playlist" beside the program, or the user's own when the program lies in
    // a folder the user cannot write (PlaylistFolder).
    static QString defaultPlaylistFolder();

    const MainControls &controls() const { return m_controls; }

    // The playlist panel on the right is shown or cut off only by the width of
    // the client area; the controls never move.
    void showPlaylistPanel();
    void hidePlaylistPanel();

private:
    void buildMenus();
    void buildControls();
    void SetupIcons();
    void loadSteps();
    void setClientWidth(int twips);
    void onMouseUp(Qt::MouseButton button, const QPoint &globalPosition);
    void wireHandlers();

    MainControls m_controls;
    ClientArea *m_client = nullptr;
    StatusClock *m_statusClock = nullptr;
    QList<QIcon> m_imageList1; // the seven pictures of the top button row, in order

    // Handler objects of the subsystems, created in wireHandlers().
    // Playlists:
    Library *m_library = nullptr;
    // Playback:
    Transport *m_transport = nullptr;
    ElapsedClock *m_elapsedClock = nullptr;
    ColourBars *m_colourBars = nullptr;
};
