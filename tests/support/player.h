// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The playback handlers with a scripted media device, as their tests drive
// them: the test sets the device's mode, fires its status signal and the
// timers' ticks itself, and never waits.
//
// Player builds only the controls that Transport and ElapsedClock are handed;
// WindowPlayer drives the same steps through the whole main window.

#include "engine/device/mediadevice.h"
#include "playback/elapsedclock.h"
#include "playback/transport.h"
#include "playlists/playlistworker.h"
#include "shell/form1.h"
#include "support/clicks.h"
#include "support/recordingmessenger.h"
#include "support/scripteddevice.h"
#include "support/topbuttons.h"
#include "ui/seekslider.h"
#include "ui/songlist.h"
#include "ui/songlistmodel.h"

#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

// The playback handlers and only their controls, built as the window builds them.
struct PlaybackHandlers
{
    QTemporaryDir folder;
    ScriptedDevice device;
    QList<ShownMessage> messages;
    RecordingMessenger recording { messages };
    Messenger &messenger;
    QWidget window;
    TransportControls c;
    Transport *transport = nullptr;
    ElapsedClock *clock = nullptr;

    explicit PlaybackHandlers(Messenger *shows)
        : messenger(shows ? *shows : recording)
    {
        makeTopButtons(c, &window);
        const auto label = [this](const QString &text, int left) {
            auto *l = new QLabel(text, &window);
            l->setTextFormat(Qt::PlainText);
            l->setGeometry(left, 0, 40, 20);
            return l;
        };
        c.LblMin = label(QStringLiteral("00"), 0);
        c.LblSec = label(QStringLiteral("00"), 50);
        c.LblTLen = label(QStringLiteral("00:00"), 100);
        c.LblSong = label(QString(), 150);
        c.StStatus = new SeekSlider(&window);
        c.StStatus->setGeometry(0, 20, 300, 20);
        c.StStatus->setMaximum(1);
        c.ListView1 = new SongList(&window);
        c.ListView1->addColumn(QStringLiteral("SONG"), QStringLiteral("Song"), 150);
        c.ListView1->addColumn(QStringLiteral("PATH"), QStringLiteral("Path"), 300);
        c.ListView1->setGeometry(0, 40, 450, 300);
        c.Timer1 = new QTimer(&window);
        c.Timer1->setInterval(100);
        c.Timer2 = new QTimer(&window);
        c.Timer2->setInterval(1000);
        c.Timer2->setTimerType(Qt::PreciseTimer);
        c.MMC = &device;
        window.resize(460, 350);

        transport = new Transport(c, messenger, &window);
        clock = transport->clock();
    }
    QWidget &shown() { return window; }
};

// The whole main window, its handlers showing their messages to the test.
struct MainWindow
{
    QTemporaryDir folder;
    ScriptedDevice device;
    QList<ShownMessage> messages;
    RecordingMessenger recording { messages };
    // Each playlist job done before the click that made it returns.
    PlaylistWorker playlists { PlaylistWorker::UntilDone };
    Form1 form;
    const Form1::Controls &c = form.controls();
    Transport *transport = form.findChild<Transport *>();
    ElapsedClock *clock = form.findChild<ElapsedClock *>();

    explicit MainWindow(Messenger *shows)
        : form(&device, folder.path(),
            { .messenger = shows ? shows : &recording, .songChooser = nullptr, .playlistWorker = &playlists })
    {
    }
    QWidget &shown() { return form; }
};

template <typename Handlers> class PlayerOf : public Handlers
{
public:
    // The handlers' messages are recorded in `messages` unless `shows` shows them.
    explicit PlayerOf(int rows = 3, Messenger *shows = nullptr)
        : Handlers(shows)
    {
        for (int row = 1; row <= rows; ++row)
            addSong(row);
        this->shown().show();
    }

    void addSong(int row)
    {
        const int index = this->c.ListView1->add(title(row));
        this->c.ListView1->setPath(index, path(row));
    }
    static QString title(int row) { return QStringLiteral("Song %1").arg(row); }
    static QString path(int row) { return QStringLiteral("/music/song%1.mp3").arg(row); }

    // A click on the row, as the user makes it.
    void clickRow(int row) { clickSongRow(this->c.ListView1, row); }
    void doubleClickRow(int row)
    {
        SongList *list = this->c.ListView1;
        const QRect rect = list->visualRect(list->songModel()->index(row - 1, 0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, rect.center());
    }
    static void click(QPushButton *button) { QTest::mouseClick(button, Qt::LeftButton); }

    // The user chooses the row and plays it; the device reports that it plays.
    void startSong(int row)
    {
        clickRow(row);
        click(this->c.CmdPlay);
        status(MediaDevice::Mode::Playing);
    }

    // With a row, the user plays it; with 0, the user clicks row 2 and plays nothing.
    void startOrChoose(int row)
    {
        if (row == 0)
            clickRow(2);
        else
            startSong(row);
    }

    // Switches the named button off; an empty name leaves them all as they are.
    // False when there is no button of that name.
    [[nodiscard]] bool switchOff(const QString &name)
    {
        if (name.isEmpty())
            return true;
        auto *button = this->shown().template findChild<QPushButton *>(name);
        if (!button)
            return false;
        button->setEnabled(false);
        return true;
    }

    // What the timers and the device would do when their time comes: a second
    // more of the song is heard, then Timer2 ticks if it is on.
    void tickClock(int times = 1)
    {
        for (int i = 0; i < times; ++i) {
            this->device.advance(1000);
            if (this->c.Timer2->isActive())
                QMetaObject::invokeMethod(this->c.Timer2, "timeout");
        }
    }
    void tickBars() { QMetaObject::invokeMethod(this->c.Timer1, "timeout"); }
    // The keys that moved the slider have rested: its timer's tick, if it runs.
    void keysRest()
    {
        auto *rest = this->c.StStatus->template findChild<QTimer *>(QStringLiteral("keysRest"));
        if (rest && rest->isActive())
            QMetaObject::invokeMethod(rest, "timeout");
    }
    void status(MediaDevice::Mode mode)
    {
        this->device.deviceMode = mode;
        this->device.fireStatus();
    }

    QString clockText() const { return this->c.LblMin->text() + QLatin1Char(':') + this->c.LblSec->text(); }
    // The clock shows this, and the song was heard this far.
    void setClock(const QString &minutes, const QString &seconds)
    {
        const int shown = minutes.toInt() * 60 + seconds.toInt();
        this->clock->setSeconds(shown);
        this->device.playedMilliseconds = shown * 1000;
    }

    // The commands of one song start, as PlaySong sends them.
    static QStringList songStart(int row)
    {
        return { QStringLiteral("close"), QStringLiteral("file=") + path(row), QStringLiteral("open"),
            QStringLiteral("play") };
    }

    // What the end of a song sends: its own Stop, then Next's Stop and the song.
    static QStringList endOfTrack(int row)
    {
        return QStringList { QStringLiteral("stop"), QStringLiteral("stop") } + songStart(row);
    }
};

using Player = PlayerOf<PlaybackHandlers>;
using WindowPlayer = PlayerOf<MainWindow>;
