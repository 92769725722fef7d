# SPDX-License-Identifier: GPL-3.0-or-later
"""What the benchmark scripts share: their command line (the build measured, an
older one beside it, how many runs), a work folder removed however the run ends,
the songs they play, the private sound server of the sound-server test, and the
end-to-end tests' desktop (tests/e2e/lib, importable once this is imported).
Standard library only."""

import argparse
import contextlib
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e", "lib"))
SOUNDSERVER = os.path.join(HERE, "..", "tests", "support", "soundserver.sh")


def arguments(doc, runs=None, turns=None, before=None, build=True):
    """An argument parser with the options the benchmarks share, described by the
    script's docstring: --build (the build folder measured; "build"), --runs or
    --turns (how often, `runs` or `turns` by default) and --before (an older
    build folder or binary measured beside it, as `before` says). The script adds
    its own options and parses."""
    parser = argparse.ArgumentParser(description=doc.split("\n\n")[0])
    if build:
        parser.add_argument("--build", default=os.path.join(HERE, "..", "build"), type=os.path.abspath,
                            help="the build folder measured")
    if runs is not None:
        parser.add_argument("--runs", type=int, default=runs, help="how many runs (the figure is their median)")
    if turns is not None:
        parser.add_argument("--turns", type=int, default=turns,
                            help="how many turns the players take (the figure is their median)")
    if before:
        parser.add_argument("--before", type=os.path.abspath, help=before)
    return parser


@contextlib.contextmanager
def work_folder(name):
    """A new folder for the run's files, removed when the run ends, however."""
    work = tempfile.mkdtemp(prefix=f"orvatune-{name}-")
    try:
        yield work
    finally:
        shutil.rmtree(work, ignore_errors=True)


def make_song(path, seconds=180, synth=("pinknoise", "vol", "0.3"), bitrate=192):
    """An MP3 of `seconds` of what sox synthesizes (pink noise by default: a
    signal that keeps the decoder honest), made by lame; gives its path."""
    wav = path + ".wav"
    subprocess.run(["sox", "-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", str(seconds), *synth],
                   check=True)
    subprocess.run(["lame", "--quiet", "-b", str(bitrate), wav, path], check=True)
    os.remove(wav)
    return path


class SoundServer:
    """The sound-server test's private PulseAudio server (tests/support/soundserver.sh)
    with its own session bus, runtime folder and home; its environment becomes
    this process's, so that every player started from here finds it alone."""

    def __init__(self, work):
        out = subprocess.run(["bash", "-c", 'source "%s" && soundserver_start "%s" >/dev/null 2>&1 && env -0'
                              % (SOUNDSERVER, work)], capture_output=True, check=True).stdout
        env = dict(item.split("=", 1) for item in out.decode().split("\0") if "=" in item)
        self.pid = int(env["SOUNDSERVER_PID"])
        self.bus_pid = int(env["SOUNDSERVER_BUS_PID"])
        for key in ("DISPLAY", "WAYLAND_DISPLAY", "PIPEWIRE_RUNTIME_DIR", "PIPEWIRE_REMOTE", "PULSE_COOKIE"):
            os.environ.pop(key, None)
        for key in ("PULSE_SERVER", "XDG_RUNTIME_DIR", "PULSE_RUNTIME_PATH", "PULSE_STATE_PATH", "HOME",
                    "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME",
                    "DBUS_SESSION_BUS_ADDRESS", "SOUNDSERVER_PID", "SOUNDSERVER_COMMAND"):
            os.environ[key] = env[key]

    def stop(self):
        for pid in (self.pid, self.bus_pid):
            try:
                os.kill(pid, 15)
            except ProcessLookupError:
                pass
