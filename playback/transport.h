#pragma once

#include "shell/maincontrols.h"

#include <QMessageBox>
#include <QObject>
#include <functional>

// Shows one modal message box and returns when it is closed. The window's
// default is a QMessageBox with an OK button; tests put their own in.
using MessageBoxFunction
    = std::function<void(QMessageBox::Icon icon, const QString &title, const QString &text)>;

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

    void setMessageBox(MessageBoxFunction show);
    void showMessage(QMessageBox::Icon icon, const QString &title, const QString &text) const;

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
    MessageBoxFunction m_showMessage;
};
