// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/device/mediadevice.h"
#include "playback/transportcontrols.h"

#include <QObject>
#include <QString>
#include <optional>

class ElapsedClock;
class Messenger;

// Starting, pausing and stopping songs, the row click and double-click on the
// song list, Next and Previous, and the buttons, slider and timers that follow
// the device's mode on its status signal. Holds CurrentSongPath, the song that
// Play starts. It handles the events of the controls it is given; its
// messages go to the messenger it is handed. It makes the elapsed clock, which
// owns the clock's labels, the length label and the slider.
//
// Threads: UI thread only.
class Transport : public QObject
{
    Q_OBJECT
public:
    Transport(const TransportControls &controls, Messenger &messenger, QObject *parent = nullptr);

    // Full path of the song that Play starts; empty until a row is chosen.
    QString CurrentSongPath() const { return m_currentSongPath; }

    ElapsedClock *clock() const { return m_clock; }

    // Closes what plays, opens `path` and plays it from `fromMs` (else from its
    // start): the one way a song starts, for Play and for a seek. False when the
    // device refused the open or the play.
    bool startSong(const QString &path, std::optional<qint32> fromMs);

public Q_SLOTS:
    // False when the device refused the song (Invalid Song was shown).
    bool PlaySong(const QString &SngName);
    void Play();
    void Stop();
    void Pause();
    void ItemClick(int index);
    void DblClick();
    void StatusUpdate(MediaDevice::Mode mode);
    void Next();
    void Previous();

    // What the device learns of the song after the commands returned.
    void LengthKnown(qint32 milliseconds);
    void Failed();
    // The last sample was heard: Stop, then Next.
    void SongEnded();

Q_SIGNALS:
    // Play has started the selected row's song (the device took it) and put its
    // title on the song label.
    void songStarted(int row);

private:
    // Selects the row, takes its path and starts it from the beginning.
    void playRow(int index);
    // The row that Next plays: the one after the selected row, the first after
    // the last (and with none selected); 0 for an empty list.
    int nextRow() const;
    void showInvalidSong();
    // Names to the device the song that Next would play; `always` even when it
    // named the same one before.
    void tellNextSong(bool always);

    TransportControls m_controls;
    Messenger &m_messenger;
    ElapsedClock *m_clock = nullptr;
    QString m_currentSongPath;
    // The song that Play started last, while its length is still to be shown
    // and while a failure of it is still to be reported (once).
    QString m_startedPath;
    bool m_lengthPending = false;
    bool m_failureReportable = false;
    QString m_toldNext;
};
