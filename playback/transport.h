#pragma once

#include "ui/maincontrols.h"
#include "ui/messenger.h"

#include <QObject>
#include <memory>

// Starting, pausing and stopping songs, the row click and double-click on the
// song list, Next and Previous, and the buttons, slider and timers that follow
// the device's mode on its status signal. Holds CurrentSongPath, the song that
// Play starts.
//
// Threads: UI thread only.
class Transport : public QObject
{
    Q_OBJECT
public:
    explicit Transport(const MainControls &controls, QObject *parent = nullptr);

    // Full path of the song that Play starts; empty until a row is chosen.
    QString CurrentSongPath() const { return m_currentSongPath; }

    // Modal message boxes by default; tests put in their own.
    void setMessenger(std::unique_ptr<Messenger> messenger);
    void showMessage(const QString &text, const QString &title, Messenger::Icon icon) const;

public Q_SLOTS:
    void PlaySong(const QString &SngName);
    void Play();
    void Stop();
    void Pause();
    void ItemClick(int index);
    void DblClick();
    void StatusUpdate();
    void Next();
    void Previous();

private:
    // Selects the row, takes its path and starts it from the beginning.
    void playRow(int index);

    MainControls m_controls;
    QString m_currentSongPath;
    std::unique_ptr<Messenger> m_messenger;
};
