#pragma once

#include "ui/maincontrols.h"

#include <QObject>

class Transport;

// The elapsed clock on LblMin ":" LblSec: Timer2's tick advances it, moves the
// seek slider with it and ends the song when it reaches the length text. The
// slider's events show and seek a second of the song; a click on the minutes
// shows the number of songs.
//
// The clock counts timer ticks, not the device position: its two captions are
// its only state.
//
// Threads: UI thread only.
class ElapsedClock : public QObject
{
    Q_OBJECT
public:
    ElapsedClock(const MainControls &controls, Transport &transport, QObject *parent = nullptr);

    // Watches LblMin for clicks (a label has no click signal of its own).
    void watchMinutesLabel();

public Q_SLOTS:
    void Tick();
    void Scroll();
    void MouseDown();
    void MouseUp();
    void LblMinClick();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showPosition(int seconds);

    MainControls m_controls;
    Transport &m_transport;
};
