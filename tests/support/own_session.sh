#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs one test in a session of its own, whatever the caller's session holds: a
# new home with its XDG folders and a runtime folder (all removed afterwards), no
# display, and a session bus and a sound server address at which nothing answers.
# A test run from a listener's desktop can then reach neither their screen, their
# session bus, their sound server nor their files by accident; a test that needs a
# display, a bus or a sound server starts its own (tests/support/soundserver.sh,
# tests/e2e/lib/orvadesk.py).
# Of the caller's environment the test loses whatever names a session, a server
# or a desktop's choices (display, bus, sound, toolkit and locale settings); what
# a test needs of those it is given as NAME=value arguments, as env(1) takes them.
# Usage: own_session.sh [NAME=value ...] command [argument ...]
set -uo pipefail

session=$(mktemp -d "${TMPDIR:-/tmp}/orvatune-session-XXXXXX") || exit 1
trap 'rm -rf "$session"' EXIT

# A pyenv Python reached through its shims looks for itself in the caller's home.
if [ -z "${PYENV_ROOT:-}" ] && [ -d "${HOME:-/nonexistent}/.pyenv" ]; then
    export PYENV_ROOT=$HOME/.pyenv
fi

while read -r name; do
    case $name in
        DISPLAY | XAUTHORITY | XAUTHLOCALHOSTNAME | SESSION_MANAGER | DESKTOP_SESSION | XMODIFIERS | \
            AUDIODEV | NO_AT_BRIDGE | LANGUAGE | LC_* | XDG_* | DBUS_* | WAYLAND_* | PULSE_* | PIPEWIRE_* | \
            JACK_* | ALSA_* | QT_* | SDL_* | GTK_* | GDK_* | KDE_* | GNOME_* | AT_SPI_* | GIO_* | GSETTINGS_* | DCONF_*)
            unset "$name"
            ;;
    esac
done < <(compgen -e)

mkdir -m 700 "$session/runtime"
export HOME=$session/home
export XDG_RUNTIME_DIR=$session/runtime
export XDG_CONFIG_HOME=$HOME/.config XDG_DATA_HOME=$HOME/.local/share
export XDG_STATE_HOME=$HOME/.local/state XDG_CACHE_HOME=$HOME/.cache
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_STATE_HOME" "$XDG_CACHE_HOME"
export LANG=C.UTF-8
# Nobody listens at these: a library that looks for a bus or a sound server finds
# none (and starts none: PulseAudio's clients spawn no server for a given address).
export DBUS_SESSION_BUS_ADDRESS=unix:path=$XDG_RUNTIME_DIR/no-bus
export PULSE_SERVER=unix:$XDG_RUNTIME_DIR/no-sound-server
# Nor can ALSA open a sound card: its configuration is empty.
: >"$session/alsa.conf"
export ALSA_CONFIG_PATH=$session/alsa.conf

while [ $# -gt 0 ] && [[ $1 =~ ^[A-Za-z_][A-Za-z0-9_]*= ]]; do
    export "${1?}"
    shift
done
"$@"
