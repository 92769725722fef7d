// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

// The texts of lengths and of the elapsed clock: the two-digit form, the
// minute mark and a medium length as minutes:seconds. Pure functions.
namespace TrackLength {

// A whole number in decimal, with a leading zero below 10: 5 -> "05", 100 -> "100".
QString TwoDigits(int number);

// The seconds rounded down to a whole minute (0 for 0..59): minute mark / 60 are
// the minutes, seconds - minute mark the seconds of a minutes:seconds text.
int MinuteMark(int seconds);

// A length in milliseconds as whole seconds, rounded down; a length under one
// second counts as one. Negative lengths have no whole seconds.
std::optional<int> WholeSeconds(qint32 milliseconds);

struct Converted
{
    QString text; // "03:05", or empty when the length makes no sense
    std::optional<int> maximum; // what the seek slider's maximum becomes, if anything
};

// The length of the open medium as the length label shows it, and the whole
// seconds that the seek slider takes as its maximum.
Converted ConvertToMinutes(qint32 TrackL);

} // namespace TrackLength
