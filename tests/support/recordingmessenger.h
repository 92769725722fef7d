// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ui/messenger.h"

#include <QList>
#include <QTest>

// What the handlers would have shown, in order.
struct ShownMessage
{
    QString text;
    QString title;
    Messenger::Icon icon;
    bool operator==(const ShownMessage &) const = default;
};

inline char *toString(const ShownMessage &message)
{
    return QTest::toString(QString::number(int(message.icon)) + QLatin1String(" \"") + message.title
        + QLatin1String("\" \"") + message.text + QLatin1Char('"'));
}

// Records each message instead of showing it.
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
