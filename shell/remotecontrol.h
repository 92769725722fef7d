// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ui/topbuttonrow.h"

#include <QObject>

class MediaDevice;
class SeekSlider;

// The transport commands that arrive from outside the window's own buttons
// (the desktop's media player interface, media keys). Each one presses the
// matching control, so it runs that control's handler and nothing else, and
// only while that control is enabled. While a modal dialog or message box is
// open, the window takes no input, and these commands do nothing either.
//
// Threads: UI thread only.
class RemoteControl : public QObject
{
    Q_OBJECT
public:
    // Of the top buttons it presses Play, Stop, Pause, Prev and Next.
    struct Controls : TopButtonRow
    {
        SeekSlider *StStatus = nullptr;
        const MediaDevice *MMC = nullptr;
    };

    explicit RemoteControl(const Controls &controls, QObject *parent = nullptr);

    // Play resumes a paused song through Pause, which toggles; while a song
    // plays it has nothing to do; otherwise it is the Play button.
    void play();
    // Pause only pauses: it leaves a paused or stopped song alone.
    void pause();
    void playPause();
    // What the Pause button does, while a song plays or is paused.
    void togglePause();
    void stop();
    void next();
    void previous();
    // A release of the seek slider at that second, kept within 0..maximum;
    // only while a song plays or is paused.
    void seekTo(qint64 second);
    // A seek by that many seconds from the given one: before the start it
    // starts again, past the end it stops and plays the next song.
    void seekBy(qint64 fromSecond, qint64 seconds);

    bool canPlay() const;
    bool canPause() const;
    bool canStop() const;
    bool canGoNext() const;
    bool canGoPrevious() const;
    bool canSeek() const;

    bool playing() const;
    bool paused() const;

    // False while a modal dialog or message box is open.
    static bool takesCommands();

private:
    Controls m_controls;
};
