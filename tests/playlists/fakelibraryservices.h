// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "support/recordingmessenger.h"
#include "ui/songchooser.h"

#include <QList>
#include <QStringList>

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
