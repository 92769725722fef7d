// SPDX-License-Identifier: GPL-3.0-or-later
#include "playback/tracklength.h"

namespace TrackLength {

QString TwoDigits(int number)
{
    const QString digits = QString::number(number);
    return number >= 0 && number < 10 ? QLatin1Char('0') + digits : digits;
}

int MinuteMark(int seconds)
{
    return seconds - seconds % 60;
}

std::optional<int> WholeSeconds(qint32 milliseconds)
{
    if (milliseconds < 0)
        return std::nullopt;
    return milliseconds < 1000 ? 1 : milliseconds / 1000;
}

Converted ConvertToMinutes(qint32 TrackL)
{
    // A device reports no negative length; should one come, the label stays
    // empty (so the end-of-track check never matches) and the slider keeps its range.
    const std::optional<int> seconds = WholeSeconds(TrackL);
    if (!seconds)
        return {};
    const int mark = MinuteMark(*seconds);
    return { TwoDigits(mark / 60) + QLatin1Char(':') + TwoDigits(*seconds - mark), *seconds };
}

} // namespace TrackLength
