// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/output/edgefader.h"
#include "engine/player/playbackfeed.h"

#include <QString>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class AudioOutput;

// The media device's output stream, shared by the device (the UI thread) and its
// decode threads, and what may sound on it: at most one "play" at a time, named
// by the device. The device starts and ends plays, pauses and resumes them, at
// once; a decode thread opens the stream for its play (which can wait on the
// sound server for a second) and starts it, unless the play was ended or paused
// meanwhile. Every call on the AudioOutput is made under one lock, never held
// while the stream is being opened: while it is, the device's calls pass the
// output by (nothing sounds then anyway).
//
// Every change to what may sound (a play begun or ended, a pause, a resume)
// rouses the threads of the feed it holds (the decoder and the play's thread).
//
// No edge of the sound clicks: the output pulls the feed through an EdgeFader,
// and a play ended, begun over one that sounds, paused or resumed fades out or in
// from the frame heard now (what the output held is taken back). The stream
// goes on until the fade-out is heard; settle() then corks it (paused) or
// flushes it (ended).
//
// Threads: as each member says. Shared ownership: a decode thread stuck in a
// read may outlive the device; the output then closes when the last one ends.
class SharedOutput
{
public:
    // `volumeHeard` is called, on the output's own thread, with each volume the
    // sound server says the stream has.
    SharedOutput(std::unique_ptr<AudioOutput> output, std::function<void(double)> volumeHeard);
    ~SharedOutput();

    SharedOutput(const SharedOutput &) = delete;
    SharedOutput &operator=(const SharedOutput &) = delete;

    // ---- The device's thread.
    // Silences what sounds, and lets `play` sound once its decode thread starts it.
    void beginPlay(quint64 play);
    // Silences what sounds and keeps anything from sounding.
    void endPlay();
    // Pauses or resumes the play under way.
    void setPaused(bool paused);
    // Once a fade-out is heard: corks the stream of a paused play, flushes that of
    // an ended one. True while a fade-out still sounds (look again soon).
    bool settle();
    // The name the stream carries at the sound server.
    void setTitle(const QString &title);
    // The stream's volume on the mixer's scale: at the sound server where the
    // output has one, else as a gain on the samples.
    void setVolume(double volume);
    // Closes the stream unless a play is under way or it is being opened.
    void closeIfIdle();
    // When `play` is paused: ends it and closes the stream (a paused stream still
    // costs the sound server and its client wake-ups); gives what was heard of it.
    std::optional<PlaybackFeed::Heard> releasePaused(quint64 play);
    // The device goes: nothing sounds any more and the stream closes (once
    // opened, if it is being opened).
    void shutDown();
    // Frames of one buffer of the output (0 while it is closed or being opened).
    int bufferFrames() const;
    // What is heard of `play`, once its decode thread has started it.
    std::optional<PlaybackFeed::Heard> heard(quint64 play) const;
    // How many channels a stream may have.
    int maxChannels() const { return m_maxChannels; }
    // The gain the feeds scale their samples by (1 where the sound server applies
    // the volume); read on the output's thread.
    const std::atomic<float> *gain() const { return &m_gain; }

    // ---- The decode threads.
    enum class Start { Started, Superseded, Failed };
    // Opens the stream for `feed`'s format (keeping it when it has that format
    // already), hands it `feed` and starts it unless paused; Superseded when
    // `play` was ended meanwhile; Failed, with *error, when no stream opens.
    Start start(quint64 play, std::shared_ptr<PlaybackFeed> feed, QString *error);
    // Whether `play` is the one that may sound (any thread; a snapshot).
    bool isActive(quint64 play) const { return m_activePlay.load(std::memory_order_acquire) == play; }
    bool isPaused() const { return m_paused.load(std::memory_order_acquire); }
    struct Progress
    {
        bool started = false; // the stream pulls from the play's feed
        bool lost = false; // the stream was lost (the sound server went away)
        bool allHeard = false; // the feed ended and its last frame was heard
        qint64 heard = 0; // frames of the feed heard so far
        qint64 handed = 0; // frames of the feed handed to the output so far
        bool countsInRealTime = false; // AudioOutput::countsInRealTime()
        bool playing = false; // AudioOutput::isPlaying()
    };
    Progress progress(quint64 play) const;
    QString errorString() const;

private:
    // With m_lock held: rouses the threads of the feed the output holds.
    void wakeFeed();
    // With m_lock held.
    void silence();
    // With m_lock held, the output open: the frame of the stream heard now, and
    // the frames of the feed heard.
    qint64 playPoint() const;
    qint64 heardFrames() const;
    // With m_lock held: the output's thread is held off while `change` tells the
    // fader what follows, and what the output holds beyond what is heard is
    // rendered anew.
    void retakeWith(const std::function<void()> &change);
    bool settleLocked();
    // With m_lock held: a fade-out under way is heard first.
    void waitForFadeOut(std::unique_lock<std::mutex> &lock, quint64 play);
    void dropFeed();
    void updateGain();

    const int m_maxChannels;
    mutable std::mutex m_lock;
    std::condition_variable m_opened;
    std::unique_ptr<AudioOutput> m_output;
    bool m_opening = false;
    bool m_shutDown = false;
    // The active play's feed is the fader's source and the stream was started.
    bool m_started = false;
    std::shared_ptr<PlaybackFeed> m_feed;
    // What the output pulls; the feed is its source.
    EdgeFader m_fader;
    // The output pulls (started, and not settled since a fade-out).
    bool m_running = false;
    // The last fade-out cut sound: the next play fades in.
    bool m_cut = false;
    QString m_title;
    double m_volume = 1.0;
    bool m_volumeSet = false;
    std::atomic<float> m_gain { 1.0f };
    // Written under m_lock; read without it by the decode threads.
    std::atomic<quint64> m_activePlay { 0 };
    std::atomic<bool> m_paused { false };
};
