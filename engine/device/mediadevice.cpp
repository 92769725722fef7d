// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/device/mediadevice.h"

#include <utility>

// Maps a trimmed, lower-cased word to the matching typed call and returns its result; anything
// else goes to refuse() in its original spelling.
bool MediaDevice::Command(const QString &command)
{
    const QString name = command.trimmed().toLower();
    if (name == u"close") {
        m_from.reset();
        return close();
    }
    if (name == u"open")
        return open(m_fileName);
    // The stored start is cleared before play() runs, so a refused play uses it up too.
    if (name == u"play")
        return play(std::exchange(m_from, std::nullopt));
    if (name == u"pause")
        return pause();
    if (name == u"stop")
        return stop();
    return refuse(command);
}

bool MediaDevice::refuse(const QString &command)
{
    Q_UNUSED(command);
    return false;
}
