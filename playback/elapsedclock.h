// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "playback/elapsedclockcontrols.h"

#include <QObject>

class Messenger;
class Transport;

// The elapsed clock on LblMin ":" LblSec: Timer2's tick advances it and moves
// the seek slider with it. The slider's events show and seek a second of the
// song; a click on the minutes shows the number of songs.
//
// The clock counts timer ticks, kept within a second of what the device says
// was heard; it keeps the seconds it counts, and its two captions show them. It
// alone writes them, the length label and the slider; it handles the events of
// the controls it is given.
//
// Threads: UI thread only.
class ElapsedClock : public QObject
{
    Q_OBJECT
public:
    ElapsedClock(const ElapsedClockControls &controls, Transport &transport, Messenger &messenger,
        QObject *parent = nullptr);

    // The clock at 00:00 and the slider at 0.
    void reset();
    // The seconds that the clock shows.
    int seconds() const { return m_seconds; }
    // Shows `seconds` on the clock, which counts on from them; the slider stays.
    void setSeconds(int seconds);
    // A medium length on the length label and as the slider's maximum.
    void showLength(qint32 milliseconds);

public Q_SLOTS:
    void Tick();
    void Scroll();
    void MouseDown();
    void MouseUp();
    void LblMinClick();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    ElapsedClockControls m_controls;
    Transport &m_transport;
    Messenger &m_messenger;
    int m_seconds = 0;
};
