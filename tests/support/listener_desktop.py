#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Runs a command (the test suite) from a terminal of a stand-in for a listener's
own desktop, and checks that nothing of it reached that desktop.

The desktop is what a terminal on one hands its children: a session bus at
$XDG_RUNTIME_DIR/bus on which a PulseAudio server owns org.PulseAudio1; that
server's socket and cookie (PULSE_SERVER, PULSE_COOKIE) and a null sink standing
in for the speakers; a PipeWire daemon (PIPEWIRE_RUNTIME_DIR, PIPEWIRE_REMOTE); an
X display (an Xvfb, DISPLAY) and a Wayland socket (WAYLAND_DISPLAY); a home with
its XDG folders; and a desktop's choices of toolkit and sound driver. The command
runs with all of it in its environment, and must pass. Then:

- the sound server saw no new client, stream or sample, and its speakers' monitor
  recorded nothing but silence;
- the PipeWire daemon saw no new client;
- no connection joined the session bus;
- no client connected to the X display (so no window was made or mapped on it),
  and none to the Wayland socket;
- nothing was written in the home, its XDG folders or the runtime folder.

First a canary reaches each of them as any program does that takes its
environment as given; each check must see it, so that none passes by seeing
nothing. Standard library only; every server is our child, stopped by its id.

Usage: listener_desktop.py [--artefacts DIR] -- COMMAND [ARGUMENTS...]
Exit code 0 when the command passed and nothing reached the desktop."""

import argparse
import array
import ctypes
import os
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

SPEAKERS = "listener_speakers"
MONITOR_RATE = 8000


def die_with_parent():
    # Between fork and exec: SIGKILL the child when we die, however we die.
    ctypes.CDLL("libc.so.6", use_errno=True).prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG


def command_of(pid):
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            return f.read().replace(b"\0", b" ").decode(errors="replace").strip() or f"pid {pid}"
    except OSError:
        return f"pid {pid}, gone"


class SetupError(RuntimeError):
    pass


class LineLog:
    """A child's output, read as it comes into a list of lines; mark() and since()
    split what came before a moment from what came after."""

    def __init__(self, proc, on_line=None, stream=None):
        self.proc, self.lines, self.on_line = proc, [], on_line
        self.stream = stream or proc.stdout
        self.lock = threading.Lock()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        self.start = 0

    def _read(self):
        for raw in self.stream:
            line = raw.decode(errors="replace").rstrip("\n")
            extra = self.on_line(line) if self.on_line else None
            with self.lock:
                self.lines.append(line if extra is None else f"{line} [{extra}]")

    def mark(self):
        with self.lock:
            self.start = len(self.lines)

    def since(self):
        with self.lock:
            return self.lines[self.start:]

    def wait_for(self, found, seconds=10):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            with self.lock:
                if any(found(line) for line in self.lines):
                    return True
            if self.proc.poll() is not None:
                return False
            time.sleep(0.02)
        return False


class WaylandStandIn:
    """A socket where a Wayland compositor's would be; every client that connects
    is counted with the command it runs."""

    def __init__(self, path):
        self.server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.server.bind(path)
        self.server.listen(16)
        self.clients, self.start = [], 0
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            try:
                conn, _ = self.server.accept()
            except OSError:
                return
            creds = conn.getsockopt(socket.SOL_SOCKET, socket.SO_PEERCRED, 12)
            pid = int.from_bytes(creds[:4], sys.byteorder)
            self.clients.append(command_of(pid))
            conn.close()

    def mark(self):
        self.start = len(self.clients)

    def since(self):
        return self.clients[self.start:]


def snapshot(*trees):
    """Every file and folder below the trees, with a file's size and time of change."""
    seen = {}
    for tree in trees:
        for folder, dirs, files in os.walk(tree):
            for name in dirs + files:
                path = os.path.join(folder, name)
                try:
                    st = os.lstat(path)
                except OSError:
                    continue
                seen[path] = None if name in dirs else (st.st_size, st.st_mtime_ns)
    return seen


def changed(before, after):
    return sorted([f"new {p}" for p in after.keys() - before.keys()]
                  + [f"gone {p}" for p in before.keys() - after.keys()]
                  + [f"changed {p}" for p in before.keys() & after.keys() if before[p] != after[p]])


class ListenerDesktop:
    def __init__(self):
        self.tmp = tempfile.mkdtemp(prefix="orvatune-listener-")
        self.run = os.path.join(self.tmp, "run")
        self.home = os.path.join(self.tmp, "home")
        os.makedirs(self.run, mode=0o700)
        for sub in (".config", ".local/share", ".local/state", ".cache"):
            os.makedirs(os.path.join(self.home, sub))
        self.logs = os.path.join(self.tmp, "logs")
        os.makedirs(self.logs)
        self.procs = []
        self.env = self._environment()

    def _environment(self):
        env = dict(os.environ)
        env.update(
            HOME=self.home, XDG_RUNTIME_DIR=self.run,
            XDG_CONFIG_HOME=os.path.join(self.home, ".config"),
            XDG_DATA_HOME=os.path.join(self.home, ".local/share"),
            XDG_STATE_HOME=os.path.join(self.home, ".local/state"),
            XDG_CACHE_HOME=os.path.join(self.home, ".cache"),
            XDG_SESSION_TYPE="x11", XDG_CURRENT_DESKTOP="GNOME", DESKTOP_SESSION="gnome",
            DBUS_SESSION_BUS_ADDRESS="unix:path=" + os.path.join(self.run, "bus"),
            PULSE_SERVER="unix:" + os.path.join(self.run, "pulse", "native"),
            PULSE_COOKIE=os.path.join(self.home, ".config", "pulse", "cookie"),
            PIPEWIRE_RUNTIME_DIR=self.run, PIPEWIRE_REMOTE="pipewire-0",
            WAYLAND_DISPLAY="wayland-0",
            # A desktop's own choices, each of which the tests must set for themselves.
            QT_QPA_PLATFORM="xcb", QT_SCALE_FACTOR="1.5", SDL_AUDIODRIVER="pulseaudio", LANGUAGE="de",
        )
        for name in ("DISPLAY", "XAUTHORITY", "QT_QPA_PLATFORMTHEME", "QT_STYLE_OVERRIDE"):
            env.pop(name, None)
        return env

    def own_env(self):
        """The desktop's environment for its own servers and watchers, whose words are read."""
        env = dict(self.env, LC_ALL="C")
        env.pop("LANGUAGE")
        return env

    def spawn(self, name, argv, **kw):
        with open(os.path.join(self.logs, name + ".log"), "wb") as log:
            proc = subprocess.Popen(argv, env=self.own_env(), stdin=subprocess.DEVNULL,
                                    stdout=kw.pop("stdout", log), stderr=kw.pop("stderr", log),
                                    preexec_fn=die_with_parent, **kw)
        self.procs.append(proc)
        return proc

    def quiet(self, argv, **kw):
        return subprocess.run(argv, env=self.own_env(), stdin=subprocess.DEVNULL, capture_output=True, text=True,
                              timeout=10, **kw)

    def log(self, name):
        try:
            with open(os.path.join(self.logs, name + ".log"), errors="replace") as f:
                return f.read()[-1500:]
        except OSError:
            return ""

    def wait(self, what, ready, proc, seconds=15):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            if ready():
                return
            if proc.poll() is not None:
                break
            time.sleep(0.05)
        raise SetupError(f"{what} did not come up")

    # ---- the desktop's servers ------------------------------------------
    def start(self):
        self._start_display()
        bus = self.spawn("dbus", ["dbus-daemon", "--session", "--nofork",
                                  "--address=" + self.env["DBUS_SESSION_BUS_ADDRESS"]])
        self.wait("the session bus", lambda: self.quiet(
            ["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
             "org.freedesktop.DBus.GetId"]).returncode == 0, bus)
        self._start_pulse()
        pipewire = self.spawn("pipewire", ["pipewire"])
        self.wait("PipeWire", lambda: os.path.exists(os.path.join(self.run, "pipewire-0")), pipewire)
        self.wayland = WaylandStandIn(os.path.join(self.run, "wayland-0"))
        self._start_watchers()

    def _start_display(self):
        read_end, write_end = os.pipe()
        # -audit 4: the server says of each client that connects which process it is.
        self.xvfb = self.spawn("xvfb", ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24",
                                        "-nolisten", "tcp", "-audit", "4"], pass_fds=(write_end,),
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        os.close(write_end)
        number = b""
        while not number.endswith(b"\n"):
            if not select.select([read_end], [], [], 15)[0]:
                raise SetupError("Xvfb reported no display")
            chunk = os.read(read_end, 16)
            if not chunk:
                raise SetupError("Xvfb ended")
            number += chunk
        os.close(read_end)
        self.env["DISPLAY"] = ":" + number.decode().strip()
        self.x_clients = LineLog(self.xvfb, self._x_client, self.xvfb.stderr)

    @staticmethod
    def _x_client(line):
        if " connected from " in line and "pid=" in line:
            return command_of(line.rsplit("pid=", 1)[1].split()[0].rstrip(")"))
        return None

    def _start_pulse(self):
        config = os.path.join(self.tmp, "listener.pa")
        with open(config, "w") as f:
            f.write("load-module module-native-protocol-unix\n"
                    f"load-module module-null-sink sink_name={SPEAKERS} rate=44100 channels=2\n"
                    f"set-default-sink {SPEAKERS}\n")
        as_root = ["--system=no"] if os.geteuid() == 0 else []
        pulse = self.spawn("pulse", ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit",
                                     "--log-target=stderr", *as_root, "-F", config])
        self.wait("the desktop's PulseAudio server", lambda: self.quiet(["pactl", "info"]).returncode == 0, pulse)
        owned = self.quiet(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                            "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                            "string:org.PulseAudio1"]).stdout
        if "boolean true" not in owned:
            raise SetupError("the desktop's PulseAudio server does not own org.PulseAudio1: " + self.log("pulse"))

    def _start_watchers(self):
        def watch(name, argv, ready):
            proc = self.spawn(name, argv, stdout=subprocess.PIPE)
            lines = LineLog(proc)
            if not lines.wait_for(ready):
                raise SetupError(f"{argv[0]} did not start: {self.log(name)}")
            return lines

        # Line-buffered, so that each event arrives as it happens.
        self.bus_names = watch("dbus-monitor", [
            "stdbuf", "-oL", "dbus-monitor", "--session",
            "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',member='NameOwnerChanged'"],
            lambda line: "member=NameLost" in line)
        self.pipewire_objects = watch("pw-mon", ["stdbuf", "-oL", "pw-mon", "-N"], lambda line: '"pw-mon"' in line)
        proc = self.spawn("pactl-subscribe", ["stdbuf", "-oL", "pactl", "subscribe"], stdout=subprocess.PIPE)
        self.pulse_events = LineLog(proc)
        self.speakers = os.path.join(self.tmp, "speakers.raw")
        self.spawn("parecord", ["parecord", f"--device={SPEAKERS}.monitor", "--raw", "--format=s16le",
                                f"--rate={MONITOR_RATE}", "--channels=1", "--latency-msec=50", self.speakers])
        # The recorder's own client and stream are the last events before it records.
        deadline = time.monotonic() + 10
        while not (os.path.exists(self.speakers) and os.path.getsize(self.speakers) > 0):
            if time.monotonic() > deadline:
                raise SetupError("the speakers' monitor records nothing: " + self.log("parecord"))
            time.sleep(0.05)
        time.sleep(0.3)

    # ---- what reached it --------------------------------------------------
    def mark(self):
        time.sleep(0.3)  # what the canary began has arrived
        for log in (self.bus_names, self.pipewire_objects, self.pulse_events, self.x_clients):
            log.mark()
        self.wayland.mark()
        self.speakers_from = os.path.getsize(self.speakers) // 2 * 2
        self.files = snapshot(self.home, self.run)

    def reached(self):
        """{what: [what reached it]} since the last mark()."""
        time.sleep(0.5)  # the monitor's last chunk
        found = {}
        lines = self.bus_names.since()
        joined = [lines[i + 1].split('"')[1] for i, line in enumerate(lines[:-3])
                  if "member=NameOwnerChanged" in line and lines[i + 2].strip() == 'string ""'
                  and lines[i + 3].strip() != 'string ""']
        found["the session bus"] = [f"{name} joined" for name in joined]
        clients, block = [], []
        for line in self.pipewire_objects.since() + ["added:"]:
            if line.startswith(("added:", "removed:", "changed:")):
                if any("PipeWire:Interface:Client " in b for b in block):
                    names = [b.split("=", 1)[1].strip() for b in block if "application.process.binary" in b]
                    clients.append("client " + (names[0] if names else "?"))
                block = []
            block.append(line)
        found["the PipeWire daemon"] = clients
        found["the PulseAudio server"] = [line for line in self.pulse_events.since() if "'new'" in line]
        with open(self.speakers, "rb") as f:
            f.seek(self.speakers_from)
            samples = array.array("h", f.read()[:os.path.getsize(self.speakers) // 2 * 2 - self.speakers_from])
        loudest = max((abs(s) for s in samples), default=0)
        found["the speakers"] = [f"sound at {loudest / 32768:.4f} of full scale"] if loudest else []
        if not samples:
            found["the speakers"].append("the monitor recorded nothing at all")
        found["the X display"] = [line.rsplit(" [", 1)[-1].rstrip("]") for line in self.x_clients.since()
                                  if " connected from " in line]
        found["the Wayland socket"] = self.wayland.since()
        found["the home and runtime folders"] = changed(self.files, snapshot(self.home, self.run))
        return found

    def canary(self):
        """Reaches every part of the desktop as a program that takes its environment
        as given; True when every check saw it."""
        self.mark()
        tone = bytes(array.array("h", ([8000] * 100 + [-8000] * 100) * 50))  # 0.2 s of a 441 Hz square
        subprocess.run(["pacat", "--raw", "--format=s16le", "--rate=44100", "--channels=2"], env=self.env,
                       input=tone, capture_output=True, timeout=10)
        self.quiet(["pw-cli", "info", "0"])
        self.quiet(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                    "org.freedesktop.DBus.GetId"])
        self.quiet(["xdotool", "getdisplaygeometry"])
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
            s.connect(os.path.join(self.run, "wayland-0"))
        mark = os.path.join(self.env["XDG_CONFIG_HOME"], "canary")
        open(mark, "w").close()
        time.sleep(0.5)
        found = self.reached()
        os.remove(mark)
        for what, seen in found.items():
            print(f"{'ok  ' if seen else 'FAIL'}: a canary reaching {what} is seen"
                  + (f" ({seen[0]})" if seen else ""), flush=True)
        return all(found.values())

    def stop(self):
        self.wayland_close()
        for proc in reversed(self.procs):
            if proc.poll() is None:
                proc.terminate()
                try:
                    proc.wait(3)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    proc.wait()

    def wayland_close(self):
        if hasattr(self, "wayland"):
            self.wayland.server.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--artefacts", help="where the desktop's logs are kept when something reached it")
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    command = args.command[1:] if args.command[:1] == ["--"] else args.command
    if not command:
        parser.error("no command")
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("terminated"))
    desktop = ListenerDesktop()
    ok = False
    try:
        desktop.start()
        if not desktop.canary():
            return 1
        desktop.mark()
        print(f"listener's desktop: {' '.join(command)}, with DISPLAY={desktop.env['DISPLAY']}, "
              f"a PulseAudio server owning org.PulseAudio1 on the session bus, PipeWire and a Wayland socket",
              flush=True)
        code = subprocess.run(command, env=desktop.env).returncode
        found = desktop.reached()
        ok = code == 0 and not any(found.values())
        for what, seen in found.items():
            print(f"{'FAIL' if seen else 'ok  '}: nothing reached {what}", flush=True)
            for item in sorted(set(seen), key=seen.index)[:20]:
                times = seen.count(item)
                print(f"        {item}" + (f" ({times} times)" if times > 1 else ""), flush=True)
        if code != 0:
            print(f"FAIL: the command failed (exit code {code})", flush=True)
        return 0 if ok else 1
    except SetupError as e:
        print(f"FAIL: the listener's desktop: {e}", flush=True)
        return 1
    finally:
        desktop.stop()
        if not ok and args.artefacts:
            shutil.rmtree(args.artefacts, ignore_errors=True)
            shutil.copytree(desktop.logs, args.artefacts)
        shutil.rmtree(desktop.tmp, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
