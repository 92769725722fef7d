#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Orvatune installed as a distribution installs it, run by a user who cannot write
the installed files: its playlists live in the user's data folder. The real
program on a virtual screen, driven by mouse and keys; checked by what lands on disk.

--cmake-build <build folder>: `cmake --install` into a temporary prefix; then the
  user creates a playlist, chooses it, adds a song to it and deletes it, every file
  in ~/.local/share/orvatune/Playlist and none under the prefix; and a writable
  portable copy of the binary with its own Playlist folder keeps using that one.
--deb <package>: `dpkg -x` the package into a throw-away root; the window maps
  with the class its desktop entry names and a new playlist lands in the data folder.

The installed tree is made read-only; run as root, the program also loses the
capabilities that override file permissions, so root is refused as a user is.
Exit code 0 when every check passes; screenshots and logs of a failure are left
in the artefacts folder.
"""

import configparser
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import orvadesk as od  # noqa: E402
from orvawindow import MainWindow  # noqa: E402

# Root writes read-only folders unless it gives these up.
NO_OVERRIDES = ["setpriv", "--bounding-set=-dac_override,-dac_read_search,-fowner", "--"] if os.geteuid() == 0 else []


def set_writable(tree, writable):
    for folder, _, files in os.walk(tree):
        for path in [folder] + [os.path.join(folder, f) for f in files]:
            mode = os.lstat(path).st_mode
            if stat.S_ISLNK(mode):
                continue
            os.chmod(path, (mode | stat.S_IWUSR) if writable else (mode & ~0o222))


class Run:
    def __init__(self, artefacts):
        self.artefacts = artefacts
        self.work = tempfile.mkdtemp(prefix="orvatune-installed-")
        self.failures = []
        self.shots = 0
        self.proc = None
        self.t0 = time.monotonic()

    def log(self, text):
        print(f"[{time.monotonic() - self.t0:6.2f}] {text}", flush=True)

    def check(self, what, ok, detail=""):
        self.log(f"{'PASS' if ok else 'FAIL'}: {what}{' (' + detail + ')' if detail else ''}")
        if not ok:
            self.failures.append(what)
            self.shot("failed " + what)
        return ok

    def shot(self, label):
        self.shots += 1
        os.makedirs(self.artefacts, exist_ok=True)
        name = f"{self.shots:02d}-" + "".join(c if c.isalnum() else "-" for c in label)[:60] + ".png"
        self.d.screenshot(os.path.join(self.artefacts, name))

    # ---- the program ------------------------------------------------------
    def start(self, binary, home):
        os.makedirs(home, exist_ok=True)
        env = self.d.env(QT_QPA_PLATFORM="xcb", SDL_AUDIODRIVER="dummy", HOME=home)
        for name in ("XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"):
            env.pop(name, None)
        self.logfile = os.path.join(self.work, "orvatune.log")
        with open(self.logfile, "ab") as log:
            self.proc = subprocess.Popen(NO_OVERRIDES + [binary], cwd=self.work, env=env, stdout=log,
                                         stderr=subprocess.STDOUT, preexec_fn=od.die_with_parent)
        return MainWindow(self.d, self.d.wait_window("^Orvatune$", timeout=20, proc=self.proc))

    def shown_windows(self):
        out = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.proc.pid)], env=self.d.env(),
                             capture_output=True, text=True).stdout
        return set(out.split())

    def file_menu(self, win, downs):
        # The keys go to the menu only once it shows: a window more of the program's.
        before = self.shown_windows()
        self.d.click(*win.menu_bar_point(0))
        deadline = time.monotonic() + 3
        while not self.shown_windows() - before and time.monotonic() < deadline:
            time.sleep(0.05)
        time.sleep(0.1)
        self.d.key(*["Down"] * downs, "Return")

    def add_playlist(self, win, name):
        self.file_menu(win, 1)
        self.d.wait_window("^Playlist Name$", timeout=5)
        time.sleep(0.2)
        self.d.type(name)
        self.d.key("Return")

    def exit(self, win):
        self.file_menu(win, 3)
        try:
            code = self.proc.wait(5)
        except subprocess.TimeoutExpired:
            code = None
        self.check("Exit ends the program with code 0", code == 0, f"exit code {code}")

    @staticmethod
    def wait_file(path, exists=True, timeout=3):
        deadline = time.monotonic() + timeout
        while os.path.exists(path) != exists and time.monotonic() < deadline:
            time.sleep(0.05)
        return os.path.exists(path) == exists

    def check_cannot_write(self, folder):
        probe = subprocess.run(NO_OVERRIDES + ["sh", "-c", f'touch "{folder}/probe"'], capture_output=True)
        return self.check("the user cannot write the installed program's folder", probe.returncode != 0,
                          "the probe file was made" if probe.returncode == 0 else "")

    @staticmethod
    def files_in(tree):
        return sorted(os.path.relpath(os.path.join(r, f), tree) for r, _, fs in os.walk(tree) for f in fs)

    # ---- the walks --------------------------------------------------------
    def installed(self, build):
        prefix = os.path.join(self.work, "usr")
        subprocess.run(["cmake", "--install", build, "--prefix", prefix], check=True, stdout=subprocess.DEVNULL)
        installed = self.files_in(prefix)
        set_writable(prefix, False)
        binary = os.path.join(prefix, "bin", "orvatune")
        self.check_cannot_write(os.path.dirname(binary))

        home = os.path.join(self.work, "home")
        data = os.path.join(home, ".local", "share", "orvatune", "Playlist")
        song = os.path.join(self.work, "tone.wav")
        od.make_tone(song, 440, 1)
        win = self.start(binary, home)
        mode = stat.S_IMODE(os.stat(data).st_mode) if os.path.isdir(data) else None
        self.check("the first start makes ~/.local/share/orvatune/Playlist, mode 0700", mode == 0o700,
                   "missing" if mode is None else oct(mode))

        self.add_playlist(win, "Mine")
        playlist = os.path.join(data, "Mine.mku")
        self.check("Add Playlist creates the file in the data folder", self.wait_file(playlist))
        rows = win.wait_rows(win.playlist_rows, 1)
        self.d.click(win.rect("File1")[0] + 40, rows[0])
        time.sleep(0.3)
        win.click("CmdAdd")
        self.d.wait_window("^Open$", timeout=5)
        time.sleep(0.3)
        self.d.type(song)
        self.d.key("Return")
        deadline = time.monotonic() + 3
        while time.monotonic() < deadline and os.path.getsize(playlist) == 0:
            time.sleep(0.05)
        with open(playlist, "rb") as f:
            held = f.read()
        self.check("Add Song writes the song into the playlist", held == b'" tone.wav"\r\n"' + song.encode() + b'"\r\n',
                   repr(held))
        self.shot("song added")
        self.file_menu(win, 2)
        self.check("Delete Playlist removes its file", self.wait_file(playlist, exists=False))
        self.exit(win)
        self.check("nothing lands under the prefix", self.files_in(prefix) == installed,
                   " ".join(sorted(set(self.files_in(prefix)) ^ set(installed))))

        # A portable copy in a folder of the user's keeps its own Playlist folder.
        shutil.rmtree(os.path.join(home, ".local"))
        portable = os.path.join(self.work, "portable")
        os.makedirs(os.path.join(portable, "Playlist"))
        shutil.copy(binary, portable)
        os.chmod(os.path.join(portable, "orvatune"), 0o755)
        win = self.start(os.path.join(portable, "orvatune"), home)
        self.add_playlist(win, "Carried")
        self.check("a portable copy creates its playlists in its own Playlist folder",
                   self.wait_file(os.path.join(portable, "Playlist", "Carried.mku")))
        self.exit(win)
        self.check("a portable copy makes no data folder", not os.path.exists(os.path.join(home, ".local")))

    def package(self, deb):
        root = os.path.join(self.work, "root")
        subprocess.run(["dpkg", "-x", deb, root], check=True)
        set_writable(root, False)
        binary = os.path.join(root, "usr", "bin", "orvatune")
        self.check_cannot_write(os.path.dirname(binary))
        entry = configparser.ConfigParser(interpolation=None)
        entry.optionxform = str
        entry.read(os.path.join(root, "usr", "share", "applications", "orvatune.desktop"))
        wm_class = entry["Desktop Entry"].get("StartupWMClass")

        home = os.path.join(self.work, "home")
        win = self.start(binary, home)
        self.shot("started")
        out = subprocess.run(["xprop", "-id", str(win.window), "WM_CLASS"], env=self.d.env(), capture_output=True,
                             text=True).stdout
        classes = [part.strip().strip('"') for part in out.split("=", 1)[-1].split(",")]
        self.check("the window's class is the desktop entry's StartupWMClass", wm_class in classes[1:],
                   f"{out.strip()}, StartupWMClass={wm_class}")
        self.add_playlist(win, "Packaged")
        data = os.path.join(home, ".local", "share", "orvatune", "Playlist")
        self.check("a playlist is created in the data folder", self.wait_file(os.path.join(data, "Packaged.mku")))
        self.exit(win)

    def on_desktop(self, walk, *args):
        try:
            with od.Desktop() as self.d:
                try:
                    walk(*args)
                except Exception as e:
                    self.check("the walk ends", False, f"{type(e).__name__}: {e}")
                finally:
                    if self.proc and self.proc.poll() is None:
                        self.proc.kill()
                        self.proc.wait()
        finally:
            if self.failures and os.path.exists(os.path.join(self.work, "orvatune.log")):
                shutil.copy(os.path.join(self.work, "orvatune.log"), self.artefacts)
            set_writable(self.work, True)
            shutil.rmtree(self.work, ignore_errors=True)
        return not self.failures


def options(parser):
    what = parser.add_mutually_exclusive_group(required=True)
    what.add_argument("--cmake-build")
    what.add_argument("--deb")


class Installed(Run):
    """The walk of the command line: the CMake build installed, or the package unpacked."""

    def __init__(self, args):
        super().__init__(args.artefacts)
        self.what = (self.installed, args.cmake_build) if args.cmake_build else (self.package, args.deb)

    def run(self):
        return self.on_desktop(*self.what)


def main():
    od.walk_main(Installed, 90, options, program=False)


if __name__ == "__main__":
    main()
