#pragma once

#include "playlists/messenger.h"
#include "playlists/songchooser.h"

#include <QList>
#include <QStringList>

// What the library's handlers would have shown, in order.
struct ShownMessage
{
    QString text;
    QString title;
    Messenger::Icon icon;
};

class RecordingMessenger : public Messenger
{
public:
    explicit RecordingMessenger(QList<ShownMessage> &shown)
        : m_shown(shown)
    {
    }
    void show(QWidget *, const QString &text, const QString &title, Icon icon) override
    {
        m_shown.append({ text, title, icon });
    }

private:
    QList<ShownMessage> &m_shown;
};

// Answers each file dialog with the next of the given paths; an empty path is a cancel.
class ScriptedChooser : public SongChooser
{
public:
    explicit ScriptedChooser(QStringList &answers)
        : m_answers(answers)
    {
    }
    QString chooseSong(QWidget *) override
    {
        ++asked;
        return m_answers.isEmpty() ? QString() : m_answers.takeFirst();
    }
    int asked = 0;

private:
    QStringList &m_answers;
};
