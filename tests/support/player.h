#pragma once

// The main window with a scripted media device, as the handler tests drive it:
// the test sets the device's mode, fires its status signal and the timers'
// ticks itself, and never waits.

#include "playback/elapsedclock.h"
#include "engine/mediadevice.h"
#include "playback/transport.h"
#include "ui/songlist.h"
#include "ui/songlistmodel.h"
#include "shell/form1.h"
#include "ui/seekslider.h"
#include "support/clicks.h"
#include "support/recordingmessenger.h"
#include "support/scripteddevice.h"

#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

class Player
{
public:
    explicit Player(int rows = 3)
        : form(&device, folder.path())
        , c(form.controls())
        , transport(form.findChild<Transport *>())
        , clock(form.findChild<ElapsedClock *>())
    {
        transport->setMessenger(std::make_unique<RecordingMessenger>(messages));
        for (int row = 1; row <= rows; ++row)
            addSong(row);
        form.show();
    }

    void addSong(int row)
    {
        const int index = c.ListView1->add(title(row));
        c.ListView1->setPath(index, path(row));
    }
    static QString title(int row) { return QStringLiteral("Song %1").arg(row); }
    static QString path(int row) { return QStringLiteral("/music/song%1.mp3").arg(row); }

    // A click on the row, as the user makes it.
    void clickRow(int row) { clickSongRow(c.ListView1, row); }
    void doubleClickRow(int row)
    {
        SongList *list = c.ListView1;
        const QRect rect = list->visualRect(list->songModel()->index(row - 1, 0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, rect.center());
    }
    static void click(QPushButton *button) { QTest::mouseClick(button, Qt::LeftButton); }

    // The user chooses the row and plays it; the device reports that it plays.
    void startSong(int row)
    {
        clickRow(row);
        click(c.CmdPlay);
        status(MediaDevice::ModePlaying);
    }

    // What the timers and the device would do when their time comes.
    void tickClock(int times = 1)
    {
        for (int i = 0; i < times; ++i)
            QMetaObject::invokeMethod(c.Timer2, "timeout");
    }
    void tickBars() { QMetaObject::invokeMethod(c.Timer1, "timeout"); }
    void status(int mode)
    {
        device.deviceMode = mode;
        device.fireStatus();
    }

    QString clockText() const { return c.LblMin->text() + QLatin1Char(':') + c.LblSec->text(); }
    void setClock(const QString &minutes, const QString &seconds)
    {
        c.LblMin->setText(minutes);
        c.LblSec->setText(seconds);
    }

    // The commands of one song start, as PlaySong sends them.
    static QStringList songStart(int row)
    {
        return { QStringLiteral("close"), QStringLiteral("file=") + path(row), QStringLiteral("open"),
            QStringLiteral("play") };
    }

    // What the end-of-track check sends: its own Stop, then Next's Stop and the song.
    static QStringList endOfTrack(int row)
    {
        return QStringList { QStringLiteral("stop"), QStringLiteral("stop") } + songStart(row);
    }

    QTemporaryDir folder;
    ScriptedDevice device;
    Form1 form;
    const MainControls &c;
    Transport *transport;
    ElapsedClock *clock;
    QList<ShownMessage> messages;
};
