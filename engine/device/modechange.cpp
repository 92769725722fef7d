// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/device/modechange.h"

namespace {
using Mode = MediaDevice::Mode;

ModeChange acceptedAs(Mode mode)
{
    return { true, mode, {} };
}

// `mode` is the mode that holds after the refusal: pass the current one to leave it as it was, or
// NotOpen when the refused command still closes the file.
ModeChange refusedIn(Mode mode, const QString &why)
{
    return { false, mode, why };
}
} // namespace

ModeChange ModeChange::after(Mode mode, Command command)
{
    // Play, pause and stop need an open file.
    const bool open = mode != Mode::NotOpen;
    switch (command) {
    case Command::Open:
        return acceptedAs(Mode::Stopped);
    case Command::OpenNothing:
        return refusedIn(Mode::NotOpen, QStringLiteral("No file name is set"));
    case Command::Close:
        return acceptedAs(Mode::NotOpen);
    case Command::Play:
        // A play is accepted from each open mode, so Paused becomes Playing just as Stopped does;
        // from NotOpen it is refused and the mode stays NotOpen.
        return open ? acceptedAs(Mode::Playing) : refusedIn(mode, QStringLiteral("No file is open"));
    case Command::Stop:
        return open ? acceptedAs(Mode::Stopped) : refusedIn(mode, QStringLiteral("No file is open"));
    case Command::Pause:
        switch (mode) {
        case Mode::NotOpen:
            return refusedIn(mode, QStringLiteral("No file is open"));
        case Mode::Stopped:
            // Nothing sounds: nothing to pause, and not refused.
            return acceptedAs(Mode::Stopped);
        case Mode::Playing:
            return acceptedAs(Mode::Paused);
        case Mode::Paused:
            return acceptedAs(Mode::Playing);
        }
        // The inner switch returns for each named mode, so only a value outside them gets here and
        // falls to the refusal below.
        break;
    }
    return refusedIn(mode, QStringLiteral("Unknown command"));
}
