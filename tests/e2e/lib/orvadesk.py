# SPDX-License-Identifier: GPL-3.0-or-later
"""A private desktop for driving Orvatune as a user does: a virtual screen (Xvfb),
a D-Bus session bus and a sound server (PulseAudio) whose only sink is a null sink,
plus the user's means: mouse and keys (xdotool), eyes (screenshots) and ears (a
recording of the null sink's monitor). Standard library only.

Every server is started as our own child and stopped by its own process id; each
also dies with this process if it is killed outright (PR_SET_PDEATHSIG), so no
server outlives a test, whatever ends it.
"""

import array
import cmath
import ctypes
import math
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SINK = "orvatune_null"
TWIPS_PER_PIXEL = 15  # at 96 dots per inch


def die_with_parent():
    # Called in the child between fork and exec: SIGKILL it when we die.
    libc = ctypes.CDLL("libc.so.6", use_errno=True)
    libc.prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG


def limit_time(seconds):
    """A test that runs over `seconds` ends with a TimeoutError; a SIGTERM (ctest's
    own time-out) ends it through sys.exit. Either way the servers are stopped."""
    def too_long(*_):
        raise TimeoutError(f"the test took over {seconds} s")
    signal.signal(signal.SIGALRM, too_long)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("terminated"))
    signal.alarm(seconds)


def end(proc, within=5):
    """Ends a child: SIGTERM, then SIGKILL if it has not ended within `within`
    seconds; waits for it either way, so that no zombie is left."""
    if proc.poll() is not None:
        return
    proc.terminate()
    try:
        proc.wait(within)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


class Checks:
    """A walk's checks: each said on a line with the time since the walk began,
    the failed ones kept."""

    def __init__(self):
        self.failures = []
        self.t0 = time.monotonic()

    def log(self, text):
        print(f"[{time.monotonic() - self.t0:6.2f}] {text}", flush=True)

    def check(self, what, ok, detail=""):
        if not ok:
            self.failures.append(what)
        self.log(f"{'PASS' if ok else 'FAIL'}: {what}{' (' + detail + ')' if detail else ''}")
        return ok

    def keep_if_failed(self, desktop, artefacts):
        """After a failure: the screen and the servers' logs into the artefacts."""
        if self.failures:
            os.makedirs(artefacts, exist_ok=True)
            desktop.screenshot(os.path.join(artefacts, "failed.png"))
            desktop.keep_logs_in = artefacts

    def passed(self):
        self.log(f"{len(self.failures)} checks failed")
        return not self.failures

    def run_recorded(self, record=True):
        """On a desktop of its own, with the sink's monitor recorded into
        work/sink.raw (unless not `record`): prepare(), then walk(); after a
        failure the screen as the walk left it is kept, and the program in
        self.proc is ended and the work folder removed however the walk went.
        True when every check passed."""
        try:
            with Desktop() as self.d:
                try:
                    self.prepare()
                    if record:
                        self.rec = Recorder(self.d, os.path.join(self.work, "sink.raw")).start()
                    self.walk()
                finally:
                    self.keep_if_failed(self.d, self.artefacts)
                    if getattr(self, "proc", None):
                        end(self.proc)
                    if hasattr(self, "rec"):
                        self.rec.stop()
                    # What the program said, beside the servers' logs.
                    log = os.path.join(self.work, "orvatune.log")
                    if self.failures and os.path.exists(log):
                        shutil.copy(log, self.artefacts)
        finally:
            shutil.rmtree(self.work, ignore_errors=True)
        return self.passed()


def walk_main(make_walk, seconds, options=None, program=True):
    """The command line every walk has: --program (the built program, unless not
    `program`), --artefacts, --time-limit (`seconds` by default) and the walk's
    own, added by options(parser). Clears what an earlier run kept in the
    artefacts, runs make_walk(args).run() within the time limit and exits with
    its code."""
    import argparse
    parser = argparse.ArgumentParser()
    if program:
        parser.add_argument("--program", required=True, type=os.path.abspath)
    parser.add_argument("--artefacts", required=True)
    parser.add_argument("--time-limit", type=int, default=seconds)
    if options:
        options(parser)
    args = parser.parse_args()
    # What an earlier run kept after a failure does not stay beside this one's.
    shutil.rmtree(args.artefacts, ignore_errors=True)
    sys.exit(run_walk(lambda: make_walk(args).run(), args.time_limit))


def run_walk(walk, seconds):
    """Runs walk() (true when every check passed) within `seconds`; an error it
    raises fails it. Gives the exit code."""
    limit_time(seconds)
    try:
        ok = walk()
    except Exception as e:
        print(f"ERROR: {type(e).__name__}: {e}", flush=True)
        ok = False
    return 0 if ok else 1


ENGINE_LIBRARY = "liborvatune-engine.so"


# The engine, the SDL2 output it loads and the process that reads the songs,
# all found beside the program: without the last, songs are read in the
# window's own process (and the program says so on standard error).
DECODER_PROCESS = "orvatune-decoder"
ENGINE_LIBRARIES = (ENGINE_LIBRARY, "liborvatune-sdl.so", DECODER_PROCESS)


def decoder_processes(pid):
    """The songs' decoder processes the program at `pid` started (none while its
    engine is not loaded, or when it reads its songs itself)."""
    found = subprocess.run(["pgrep", "-P", str(pid), "-f", DECODER_PROCESS], capture_output=True, text=True)
    return [int(child) for child in found.stdout.split()]


def copy_program(program, binary):
    """Copies the built program to `binary`, with what it loads and starts from beside it."""
    shutil.copy2(program, binary)
    for library in ENGINE_LIBRARIES:
        built = os.path.join(os.path.dirname(os.path.abspath(program)), library)
        if os.path.exists(built):
            shutil.copy2(built, os.path.join(os.path.dirname(os.path.abspath(binary)), library))


def twips(value):
    return round(value / TWIPS_PER_PIXEL)


class DesktopError(RuntimeError):
    pass


# What names the caller's session, its servers or its desktop's choices of
# toolkit, sound and language (as tests/support/own_session.sh drops them):
# programs on a Desktop see only the Desktop's own.
SESSION_VARIABLES = {"DISPLAY", "XAUTHORITY", "XAUTHLOCALHOSTNAME", "SESSION_MANAGER", "DESKTOP_SESSION",
                     "XMODIFIERS", "AUDIODEV", "NO_AT_BRIDGE", "LANGUAGE"}
SESSION_PREFIXES = ("LC_", "XDG_", "DBUS_", "WAYLAND_", "PULSE_", "PIPEWIRE_", "JACK_", "ALSA_", "QT_", "SDL_",
                    "GTK_", "GDK_", "KDE_", "GNOME_", "AT_SPI_", "GIO_", "GSETTINGS_", "DCONF_")


def of_a_session(name):
    return name in SESSION_VARIABLES or name.startswith(SESSION_PREFIXES)


class Desktop:
    """Xvfb + D-Bus + PulseAudio with a null sink, in a temporary folder."""

    def __init__(self, screen="1280x800x24", keep_logs_in=None):
        self.screen = screen
        self.tmp = tempfile.mkdtemp(prefix="orvadesk-")
        self.runtime = os.path.join(self.tmp, "run")
        self.home = os.path.join(self.tmp, "home")
        os.makedirs(self.runtime, mode=0o700)
        os.makedirs(self.home)
        self.pulse_socket = os.path.join(self.runtime, "pulse-native")
        # An empty configuration: ALSA opens no sound card of the machine.
        self.no_alsa = os.path.join(self.tmp, "alsa.conf")
        open(self.no_alsa, "w").close()
        self.display = None
        self.dbus_address = None
        self.procs = {}  # name -> Popen, each a server we started
        self.keep_logs_in = keep_logs_in

    # ---- start and stop -------------------------------------------------
    def __enter__(self):
        try:
            self.start()
        except BaseException:
            self.stop()
            raise
        return self

    def __exit__(self, *exc):
        self.stop()
        return False

    def _spawn(self, name, argv, env=None, **kw):
        with open(os.path.join(self.tmp, name + ".log"), "wb") as log:
            proc = subprocess.Popen(argv, env=env or self.base_env(), stdin=subprocess.DEVNULL, stdout=kw.pop("stdout", log),
                                    stderr=log, preexec_fn=die_with_parent, **kw)
        self.procs[name] = proc
        return proc

    def start(self):
        self._start_xvfb()
        self._start_dbus()
        self._start_pulse()

    def _start_xvfb(self):
        read_end, write_end = os.pipe()
        self._spawn("xvfb", ["Xvfb", "-displayfd", str(write_end), "-screen", "0", self.screen,
                             "-nolisten", "tcp", "-noreset"], pass_fds=(write_end,))
        os.close(write_end)
        number = b""
        deadline = time.monotonic() + 15
        while not number.endswith(b"\n"):
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([read_end], [], [], left)[0]:
                raise DesktopError("Xvfb did not report a display")
            chunk = os.read(read_end, 16)
            if not chunk:
                raise DesktopError("Xvfb ended: " + self.log("xvfb"))
            number += chunk
        os.close(read_end)
        self.display = ":" + number.decode().strip()

    def _start_dbus(self):
        # --nofork keeps the bus our own child, so it dies with us.
        proc = self._spawn("dbus", ["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                           stdout=subprocess.PIPE, env=self.base_env())
        if not select.select([proc.stdout], [], [], 10)[0]:
            raise DesktopError("dbus-daemon printed no address")
        self.dbus_address = proc.stdout.readline().decode().strip()
        if not self.dbus_address:
            raise DesktopError("dbus-daemon ended: " + self.log("dbus"))

    def _start_pulse(self):
        config = os.path.join(self.tmp, "pulse.pa")
        with open(config, "w") as f:
            f.write(f"load-module module-null-sink sink_name={SINK} rate=44100 channels=2\n"
                    f"load-module module-native-protocol-unix auth-anonymous=1 socket={self.pulse_socket}\n"
                    f"set-default-sink {SINK}\n"
                    f"set-default-source {SINK}.monitor\n")
        # As root PulseAudio warns and runs; --system=no keeps it a per-user server.
        self._spawn("pulse", ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--system=no",
                              "--disallow-exit", "--log-target=stderr", "-F", config], env=self.env())
        deadline = time.monotonic() + 15
        while time.monotonic() < deadline:
            if self.procs["pulse"].poll() is not None:
                raise DesktopError("PulseAudio ended: " + self.log("pulse"))
            if os.path.exists(self.pulse_socket) and subprocess.run(
                    ["pactl", "info"], env=self.env(), stdout=subprocess.DEVNULL,
                    stderr=subprocess.DEVNULL).returncode == 0:
                return
            time.sleep(0.05)
        raise DesktopError("PulseAudio did not come up: " + self.log("pulse"))

    def stop(self):
        for name in reversed(list(self.procs)):
            proc = self.procs[name]
            end(proc, within=3)
            if proc.stdout:
                proc.stdout.close()
        self.procs.clear()
        if self.keep_logs_in:
            os.makedirs(self.keep_logs_in, exist_ok=True)
            for f in os.listdir(self.tmp):
                if f.endswith(".log"):
                    shutil.copy(os.path.join(self.tmp, f), self.keep_logs_in)
        shutil.rmtree(self.tmp, ignore_errors=True)

    def log(self, name):
        try:
            with open(os.path.join(self.tmp, name + ".log"), errors="replace") as f:
                return f.read()[-2000:]
        except OSError:
            return ""

    # ---- environment for programs on this desktop ----------------------
    def base_env(self):
        env = {k: v for k, v in os.environ.items() if not of_a_session(k)}
        env.update(HOME=self.home, XDG_RUNTIME_DIR=self.runtime, LANG="C.UTF-8",
                   XDG_CONFIG_HOME=os.path.join(self.home, ".config"),
                   XDG_DATA_HOME=os.path.join(self.home, ".local", "share"),
                   XDG_STATE_HOME=os.path.join(self.home, ".local", "state"),
                   XDG_CACHE_HOME=os.path.join(self.home, ".cache"),
                   ALSA_CONFIG_PATH=self.no_alsa)
        if self.display:
            env["DISPLAY"] = self.display
        return env

    def env(self, **extra):
        env = self.base_env()
        if self.dbus_address:
            env["DBUS_SESSION_BUS_ADDRESS"] = self.dbus_address
        env["PULSE_SERVER"] = "unix:" + self.pulse_socket
        env.update(extra)
        return env

    def app_env(self, **extra):
        """What a Qt program playing through SDL2 needs on this desktop."""
        return self.env(QT_QPA_PLATFORM="xcb", SDL_AUDIODRIVER="pulseaudio", **extra)

    # ---- hands ----------------------------------------------------------
    def xdo(self, *args):
        out = subprocess.run(["xdotool", *map(str, args)], env=self.env(), capture_output=True, text=True)
        if out.returncode != 0:
            raise DesktopError(f"xdotool {' '.join(map(str, args))}: {out.stderr.strip()}")
        return out.stdout

    def move(self, x, y):
        # No --sync: xdotool would wait for ever when the pointer is already there.
        self.xdo("mousemove", x, y)
        time.sleep(0.05)

    def click(self, x, y, button=1, repeat=1):
        self.move(x, y)
        self.xdo("click", "--repeat", repeat, "--delay", 80, button)

    def double_click(self, x, y):
        self.click(x, y, repeat=2)

    def press_drag_release(self, x0, y0, x1, y1, steps=8, back=False):
        """Presses at (x0, y0), drags to (x1, y1) (and back to the start if asked), lets go."""
        path = [(x0 + (x1 - x0) * i / steps, y0 + (y1 - y0) * i / steps) for i in range(1, steps + 1)]
        if back:
            path += path[-2::-1] + [(x0, y0)]
        self.move(x0, y0)
        self.xdo("mousedown", 1)
        for x, y in path:
            time.sleep(0.04)
            self.xdo("mousemove", round(x), round(y))
        time.sleep(0.08)
        self.xdo("mouseup", 1)

    def key(self, *keys):
        self.xdo("key", "--delay", 60, *keys)

    def type(self, text):
        self.xdo("type", "--delay", 40, text)

    def visible_windows(self, name):
        """Ids of the mapped top-level windows whose title matches the regex."""
        out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", name], env=self.env(),
                             capture_output=True, text=True)
        return [int(w) for w in out.stdout.split()]

    def wait_window(self, name, timeout=15, proc=None):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            ids = self.visible_windows(name)
            if ids:
                return ids[0]
            if proc is not None and proc.poll() is not None:
                raise DesktopError(f"the program ended with code {proc.returncode} before its window showed")
            time.sleep(0.01)
        raise DesktopError(f"no window named {name!r} within {timeout} s")

    def geometry(self, window):
        out = self.xdo("getwindowgeometry", "--shell", window)
        values = dict(line.split("=", 1) for line in out.split())
        return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])

    # ---- what a screen reader reads: the AT-SPI tree ---------------------
    def accessible_names(self):
        """(role, name) of every accessible of the programs on the accessibility bus
        (started with QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1); a label's name is its text."""
        def gdbus(*args, address=None):
            where = ["--address", address] if address else ["--session"]
            return subprocess.run(["gdbus", "call", *where, *args], env=self.env(), capture_output=True,
                                  text=True, timeout=10).stdout
        found = gdbus("--dest", "org.a11y.Bus", "--object-path", "/org/a11y/bus", "--method",
                      "org.a11y.Bus.GetAddress")
        address = found.split("'")[1] if "'" in found else None
        if not address:
            return []
        child = re.compile(r"\('(:[\d.]+)', (?:objectpath )?'([^']+)'\)")
        registry = ("org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root")
        deadline = time.monotonic() + 5
        apps = []
        while not apps and time.monotonic() < deadline:
            apps = child.findall(gdbus("--dest", registry[0], "--object-path", registry[1], "--method",
                                       "org.a11y.atspi.Accessible.GetChildren", address=address))
            time.sleep(0.1)
        names, todo = [], list(apps)
        while todo and len(names) < 500:
            bus, path = todo.pop()
            name = gdbus("--dest", bus, "--object-path", path, "--method", "org.freedesktop.DBus.Properties.Get",
                         "org.a11y.atspi.Accessible", "Name", address=address)
            role = gdbus("--dest", bus, "--object-path", path, "--method",
                         "org.a11y.atspi.Accessible.GetRoleName", address=address)
            names.append((role.split("'")[1] if "'" in role else "", name.split("'")[1] if "'" in name else ""))
            todo += child.findall(gdbus("--dest", bus, "--object-path", path, "--method",
                                        "org.a11y.atspi.Accessible.GetChildren", address=address))
        return names

    # ---- eyes -----------------------------------------------------------
    def grab(self, x=None, y=None, w=None, h=None):
        """The screen (or a part of it) as an Image."""
        argv = ["import", "-window", "root"]
        if w is not None:
            argv += ["-crop", f"{w}x{h}+{x}+{y}"]
        out = subprocess.run(argv + ["-depth", "8", "ppm:-"], env=self.env(), capture_output=True)
        if out.returncode != 0:
            raise DesktopError("import: " + out.stderr.decode(errors="replace"))
        return Image.from_ppm(out.stdout, x or 0, y or 0)

    def screenshot(self, path):
        subprocess.run(["import", "-window", "root", path], env=self.env(), check=False,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


class Image:
    """An RGB picture with its place on the screen; pixels are read in screen coordinates."""

    def __init__(self, width, height, data, left=0, top=0):
        self.width, self.height, self.data, self.left, self.top = width, height, data, left, top

    @classmethod
    def from_ppm(cls, blob, left=0, top=0):
        fields, pos = [], 0
        while len(fields) < 4:
            while blob[pos:pos + 1].isspace():
                pos += 1
            if blob[pos:pos + 1] == b"#":
                pos = blob.index(b"\n", pos)
                continue
            end = pos
            while not blob[end:end + 1].isspace():
                end += 1
            fields.append(blob[pos:end])
            pos = end
        if fields[0] != b"P6" or int(fields[3]) != 255:
            raise DesktopError("unexpected picture format")
        width, height = int(fields[1]), int(fields[2])
        data = blob[pos + 1:pos + 1 + width * height * 3]
        return cls(width, height, data, left, top)

    def pixel(self, x, y):
        i = ((y - self.top) * self.width + (x - self.left)) * 3
        return tuple(self.data[i:i + 3])

    def row(self, y, x0, x1):
        i = ((y - self.top) * self.width + (x0 - self.left)) * 3
        chunk = self.data[i:i + (x1 - x0) * 3]
        return [tuple(chunk[j:j + 3]) for j in range(0, len(chunk), 3)]

    def text_bands(self, x0, y0, x1, y1, background, min_background=0.6, tolerance=40):
        """Horizontal bands of a region that hold something other than its background
        (lines of text), counting only pixel rows that are mostly background, so that
        headers and highlighted rows are left out. Gives [(top, bottom)], screen y."""
        bands, start = [], None
        for y in range(y0, y1):
            pixels = self.row(y, x0, x1)
            near = sum(1 for p in pixels if max(abs(a - b) for a, b in zip(p, background)) <= tolerance)
            inked = 0 < len(pixels) - near and near >= min_background * len(pixels)
            if inked and start is None:
                start = y
            elif not inked and start is not None:
                bands.append((start, y - 1))
                start = None
        if start is not None:
            bands.append((start, y1 - 1))
        return bands

    def count(self, x0, y0, x1, y1, colour, tolerance=30):
        n = 0
        for y in range(y0, y1):
            for p in self.row(y, x0, x1):
                if max(abs(a - b) for a, b in zip(p, colour)) <= tolerance:
                    n += 1
        return n


# ---- ears ---------------------------------------------------------------
class Recorder:
    """Records the null sink's monitor, mono 16-bit, into a file as it plays;
    listen() gives what sounded in a stretch of time from now on."""

    RATE = 8000
    FORMAT, TYPECODE = "s16le", "h"  # samples as parecord writes them, as array reads them

    def __init__(self, desktop, path):
        self.desktop, self.path = desktop, path
        self.proc = None
        self.width = array.array(self.TYPECODE).itemsize

    def start(self):
        self.proc = self.desktop._spawn(
            "parecord-" + os.path.basename(self.path),
            ["parecord", f"--device={SINK}.monitor", "--raw", f"--format={self.FORMAT}",
             f"--rate={self.RATE}", "--channels=1", "--latency-msec=20", self.path],
            env=self.desktop.env())
        deadline = time.monotonic() + 5
        while self.size() == 0:
            if time.monotonic() > deadline or self.proc.poll() is not None:
                raise DesktopError("parecord records nothing: "
                                   + self.desktop.log("parecord-" + os.path.basename(self.path)))
            time.sleep(0.02)
        return self

    def size(self):
        try:
            return os.path.getsize(self.path)
        except OSError:
            return 0

    def mark(self):
        return self.size() // self.width * self.width

    def samples(self, start, end=None):
        with open(self.path, "rb") as f:
            f.seek(start)
            blob = f.read() if end is None else f.read(end - start)
        a = array.array(self.TYPECODE)
        a.frombytes(blob[:len(blob) // self.width * self.width])
        return a

    def listen(self, seconds):
        start = self.mark()
        time.sleep(seconds)
        return self.samples(start)

    def hear(self, seconds):
        """(strongest frequency or None, RMS) of what sounds in the next seconds."""
        return dominant_frequency(self.listen(seconds))

    def wait_for(self, freq, timeout, chunk=0.3):
        """Listens in short stretches until the tone sounds; gives (the seconds it
        took or None, what was heard last)."""
        start = time.monotonic()
        heard = (None, 0.0)
        while time.monotonic() - start < timeout:
            heard = self.hear(chunk)
            if sounds(freq, heard):
                return time.monotonic() - start, heard
        return None, heard

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait(3)


class PreciseRecorder(Recorder):
    """The monitor at the sink's own rate, as floats: every sample, for seams."""

    RATE = 44100
    FORMAT, TYPECODE = "float32le", "f"


def seam(samples, silent=0.002):
    """(the longest run of samples near silence, the largest step between
    neighbouring samples) from the first loud sample to the last, of floats."""
    loud = [i for i, v in enumerate(samples) if abs(v) > 0.05]
    if not loud:
        return len(samples), 0.0
    run = longest = 0
    step = 0.0
    for i in range(loud[0] + 1, loud[-1] + 1):
        run = run + 1 if abs(samples[i]) < silent else 0
        longest = max(longest, run)
        step = max(step, abs(samples[i] - samples[i - 1]))
    return longest, step


def timeline(samples, rate=Recorder.RATE, window=512):
    """[(seconds from the start, frequency or None when silent)] in steps of half
    a window."""
    result = []
    for start in range(0, len(samples) - window, window // 2):
        freq, level = dominant_frequency(samples[start:start + window], rate)
        result.append(((start + window / 2) / rate, freq if level > SILENCE else None))
    return result


def stretches(line, freqs):
    """[(frequency, first second, last second)] of the stretches of the timeline in
    which one of `freqs` sounds, in order."""
    found, last = [], None
    for at, freq in line:
        match = next((f for f in freqs if freq is not None and abs(freq - f) <= f * TOLERANCE), None)
        if match is not None and last == match:
            found[-1] = (match, found[-1][1], at)
        elif match is not None:
            found.append((match, at, at))
        last = match
    return found


TOLERANCE = 0.03  # of the frequency
SILENCE = 0.01  # RMS, of full scale


def sounds(freq, heard):
    """Whether what was heard (frequency, RMS) is the tone freq."""
    f, level = heard
    return f is not None and level > SILENCE and abs(f - freq) <= freq * TOLERANCE


def silent(heard):
    return heard[1] <= SILENCE


def said(heard):
    f, level = heard
    return "silence" if level <= SILENCE or f is None else f"{f:.0f} Hz at rms {level:.3f}"


def _fft(values):
    n = len(values)
    a = list(values)
    j = 0
    for i in range(1, n):
        bit = n >> 1
        while j & bit:
            j ^= bit
            bit >>= 1
        j |= bit
        if i < j:
            a[i], a[j] = a[j], a[i]
    length = 2
    while length <= n:
        step = cmath.exp(-2j * math.pi / length)
        half = length // 2
        for start in range(0, n, length):
            w = 1
            for k in range(start, start + half):
                u, v = a[k], a[k + half] * w
                a[k], a[k + half] = u + v, u - v
                w *= step
        length <<= 1
    return a


def rms(samples):
    if not samples:
        return 0.0
    return math.sqrt(sum(s * s for s in samples) / len(samples)) / 32768.0


def dominant_frequency(samples, rate=Recorder.RATE):
    """The strongest frequency (Hz) of the middle of the samples, and their RMS
    (0..1 of full scale). (None, rms) when there is too little to tell."""
    level = rms(samples)
    n = 1
    while n * 2 <= min(len(samples), 8192):
        n *= 2
    if n < 512:
        return None, level
    offset = (len(samples) - n) // 2
    chunk = samples[offset:offset + n]
    windowed = [chunk[i] * (0.5 - 0.5 * math.cos(2 * math.pi * i / (n - 1))) for i in range(n)]
    mags = [abs(c) for c in _fft(windowed)[:n // 2]]
    k = max(range(2, n // 2 - 1), key=mags.__getitem__)
    # Parabolic interpolation between the neighbouring bins.
    a, b, c = mags[k - 1], mags[k], mags[k + 1]
    shift = 0.5 * (a - c) / (a - 2 * b + c) if (a - 2 * b + c) else 0.0
    return (k + shift) * rate / n, level


def describe(samples, rate=Recorder.RATE):
    freq, level = dominant_frequency(samples, rate)
    if freq is None:
        return f"{len(samples) / rate:.2f} s, rms {level:.3f}"
    return f"{freq:.0f} Hz at rms {level:.3f} over {len(samples) / rate:.2f} s"


# ---- songs ----------------------------------------------------------------
def make_tone(path, freq, seconds, lame=("-b", "128")):
    """A sine tone; WAV or MP3 by the extension (MP3 through lame, with `lame`'s
    options: ("-V", "2", "-t") makes a VBR file without the tag that gives its length)."""
    if path.endswith(".mp3"):
        wav = path[:-4] + ".tmp.wav"
        make_tone(wav, freq, seconds)
        subprocess.run(["lame", "--quiet", *lame, wav, path], check=True)
        os.remove(wav)
        return
    subprocess.run(["sox", "-n", "-r", "44100", "-c", "2", "-b", "16", path, "synth", str(seconds), "sine",
                    str(freq), "gain", "-6"], check=True)


def make_steps(path, freqs, last_seconds=1):
    """One second of each frequency in turn (the last one lasting last_seconds), so
    that a recording tells which second plays."""
    parts = []
    base = path.rsplit(".", 1)[0]
    for i, f in enumerate(freqs):
        part = f"{base}.part{i}.wav"
        make_tone(part, f, last_seconds if i == len(freqs) - 1 else 1)
        parts.append(part)
    wav = base + ".steps.wav" if path.endswith(".mp3") else path
    subprocess.run(["sox", *parts, wav], check=True)
    for p in parts:
        os.remove(p)
    if path.endswith(".mp3"):
        subprocess.run(["lame", "--quiet", "-b", "128", wav, path], check=True)
        os.remove(wav)


def make_songs(folder, songs):
    """songs: [(title, file name, tone in Hz or a list of one-second step tones,
    seconds)]. Makes each file in folder (made too); gives [(title, full path)]."""
    os.makedirs(folder, exist_ok=True)
    entries = []
    for title, name, tone, seconds in songs:
        path = os.path.join(folder, name)
        if isinstance(tone, list):
            make_steps(path, tone, last_seconds=seconds - (len(tone) - 1))
        else:
            make_tone(path, tone, seconds)
        entries.append((title, path))
    return entries


def write_playlist(path, songs):
    """songs: [(title, full path)]; the program's own format, CR LF, quoted."""
    with open(path, "wb") as f:
        for title, song in songs:
            f.write(b'" ' + title.encode() + b'"\r\n"' + song.encode() + b'"\r\n')


# ---- the program's process --------------------------------------------------
def slow_down(pid, path, delay_us):
    """Holds every openat, read, pread64 and lseek of the file `path` in every
    thread of the process `pid` for delay_us microseconds, as storage that answers
    each call late would (strace's fault injection). Returns the strace process
    once it is attached; SIGINT lets the program go again."""
    calls = "openat,read,pread64,lseek"
    tracer = subprocess.Popen(["strace", "-f", "-o", "/dev/null", "-P", path, "-e", "trace=" + calls,
                               "-e", f"inject={calls}:delay_exit={delay_us}", "-p", str(pid)],
                              stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                              text=True, preexec_fn=die_with_parent)
    # It says so of each thread it attaches to, one line a thread.
    attached = 0
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        if not select.select([tracer.stderr], [], [], 0.5)[0]:
            if attached:
                return tracer
            continue
        line = tracer.stderr.readline()
        if not line:
            break
        attached += "attached" in line
    end(tracer)
    raise DesktopError("strace did not attach: " + (tracer.stderr.read() or "")[-500:])

def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def peak_rss_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


class MapWatcher:
    """Tells the moment a top-level window of a given title is mapped, from the X
    server's own MapNotify events (libX11 through ctypes): no polling interval
    blurs the start-up time. Open it before launching the program."""

    MAP_NOTIFY = 19
    STRUCTURE_NOTIFY_MASK = 1 << 17
    SUBSTRUCTURE_NOTIFY_MASK = 1 << 19

    def __init__(self, display):
        self.x = ctypes.CDLL("libX11.so.6")
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
        self.x.XPending.argtypes = [ctypes.c_void_p]
        self.x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
        self.x.XFetchName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_char_p)]
        self.x.XConnectionNumber.argtypes = [ctypes.c_void_p]
        self.x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.x.XFlush.argtypes = [ctypes.c_void_p]
        self.x.XFree.argtypes = [ctypes.c_void_p]
        self.dpy = self.x.XOpenDisplay(display.encode())
        if not self.dpy:
            raise DesktopError("cannot open display " + display)
        self.x.XSelectInput(self.dpy, self.x.XDefaultRootWindow(self.dpy), self.SUBSTRUCTURE_NOTIFY_MASK)
        self.x.XFlush(self.dpy)
        self.fd = self.x.XConnectionNumber(self.dpy)
        self.event = (ctypes.c_long * 24)()

    def _name(self, window):
        name = ctypes.c_char_p()
        if self.x.XFetchName(self.dpy, window, ctypes.byref(name)) and name.value is not None:
            text = name.value.decode(errors="replace")
            return text
        return ""

    def wait(self, title, timeout=20, proc=None):
        """monotonic() at the MapNotify of a window whose WM_NAME is title."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            while self.x.XPending(self.dpy):
                self.x.XNextEvent(self.dpy, self.event)
                now = time.monotonic()
                if self.event[0] & 0xffffffff == self.MAP_NOTIFY and not self.event[6] & 0xffffffff:
                    window = self.event[5]
                    if self._name(window) == title:
                        return now
            if proc is not None and proc.poll() is not None:
                raise DesktopError(f"the program ended with code {proc.returncode} before its window showed")
            select.select([self.fd], [], [], 0.02)
        raise DesktopError(f"no window named {title!r} mapped within {timeout} s")

    def close(self):
        if self.dpy:
            self.x.XCloseDisplay(self.dpy)
            self.dpy = None

    CLIENT_MESSAGE = 33

    def ping(self, window, timeout=5.0):
        """Seconds until the program answers a _NET_WM_PING sent to its window (its
        UI thread answers it, as a window manager asks whether a window hangs), or
        None when it has not answered within timeout."""
        x = self.x
        if not hasattr(self, "_ping_atoms"):
            x.XInternAtom.restype = ctypes.c_ulong
            x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
            x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
            self._ping_atoms = (x.XInternAtom(self.dpy, b"WM_PROTOCOLS", 0),
                                x.XInternAtom(self.dpy, b"_NET_WM_PING", 0))
            self._ping_stamp = 0
            # The answer goes to the root window for its structure's listeners.
            x.XSelectInput(self.dpy, x.XDefaultRootWindow(self.dpy),
                           self.SUBSTRUCTURE_NOTIFY_MASK | self.STRUCTURE_NOTIFY_MASK)
        protocols, ping = self._ping_atoms
        self._ping_stamp += 1
        event = (ctypes.c_long * 24)()
        event[0], event[4], event[5], event[6] = self.CLIENT_MESSAGE, window, protocols, 32
        event[7], event[8], event[9] = ping, self._ping_stamp, window
        sent = time.monotonic()
        x.XSendEvent(self.dpy, window, 0, 0, event)
        x.XFlush(self.dpy)
        deadline = sent + timeout
        while time.monotonic() < deadline:
            while x.XPending(self.dpy):
                x.XNextEvent(self.dpy, self.event)
                e = self.event
                if (e[0] & 0xffffffff == self.CLIENT_MESSAGE and e[5] == protocols and e[7] == ping
                        and e[8] == self._ping_stamp):
                    return time.monotonic() - sent
            select.select([self.fd], [], [], 0.002)
        return None

    def click(self, button=1, hold=0.01):
        """A click where the pointer is, through XTEST, the button held for `hold`
        seconds; gives monotonic() once the press has reached the server."""
        if not hasattr(self, "_xtst"):
            self._xtst = ctypes.CDLL("libXtst.so.6")
            self._xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                                        ctypes.c_ulong]
            self.x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self._xtst.XTestFakeButtonEvent(self.dpy, button, 1, 0)
        self.x.XSync(self.dpy, 0)
        pressed = time.monotonic()
        time.sleep(hold)
        self._xtst.XTestFakeButtonEvent(self.dpy, button, 0, 0)
        self.x.XSync(self.dpy, 0)
        return pressed

    # Reading pixels straight from the server: a millisecond a look, for timing
    # how soon something shows.
    def grab(self, x, y, w, h):
        x11 = self.x
        if not hasattr(self, "_root"):
            x11.XGetImage.restype = ctypes.c_void_p
            x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                      ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
            x11.XDestroyImage.argtypes = [ctypes.c_void_p]
            self._root = x11.XDefaultRootWindow(self.dpy)
        image = x11.XGetImage(self.dpy, self._root, x, y, w, h, 0xFFFFFFFF, 2)  # ZPixmap
        if not image:
            raise DesktopError("XGetImage failed")
        try:
            ints = ctypes.cast(image, ctypes.POINTER(ctypes.c_int))
            data = ctypes.cast(image + 16, ctypes.POINTER(ctypes.c_void_p))[0]
            bytes_per_line, bits_per_pixel = ints[11], ints[12]
            if bits_per_pixel != 32:
                raise DesktopError(f"{bits_per_pixel} bits a pixel; want 32")
            raw = ctypes.string_at(data, bytes_per_line * h)
        finally:
            x11.XDestroyImage(image)
        rgb = bytearray(w * h * 3)
        for row in range(h):
            line = raw[row * bytes_per_line:row * bytes_per_line + w * 4]
            base = row * w * 3
            rgb[base:base + w * 3:3] = line[2::4]
            rgb[base + 1:base + w * 3:3] = line[1::4]
            rgb[base + 2:base + w * 3:3] = line[0::4]
        return Image(w, h, bytes(rgb), x, y)
