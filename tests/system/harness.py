"""Shared fixtures for chimelet's system tests.

The tests run the real chimelet binary (path in $CHIMELET) against a private
sound server whose only sink is a pipe that a reader thread copies into
memory, so every test can look at the exact samples the program played.

Two servers speak the PulseAudio protocol on a desktop, and both are started
here in a temporary directory of their own: PulseAudio (PrivatePulse) and
PipeWire with WirePlumber and pipewire-pulse (PrivatePipeWire). The modules
that talk to a server run against the one that $CHIMELET_SOUND_SERVER names
("pulseaudio", the default, or "pipewire"); CTest runs them once for each.
"""

import array
import ctypes
import ctypes.util
import json
import os
import random
import select
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import wave
from collections import namedtuple

# Format of the capture sink: signed 16-bit little-endian, 48 kHz, stereo.
CAPTURE_RATE = 48000
CAPTURE_FRAME_BYTES = 4

# Time for the last samples of a run to travel through the sink and the pipe.
SETTLE_SECONDS = 0.4

# chimelet looks at its argument on the first tick of a 200 ms timer.
TICK_SECONDS = 0.2
# Loose allowance for start-up and lateness on a loaded machine; it only
# catches hangs and gross delays.
SLACK_SECONDS = 1.5

# The graph's cycle on the private PipeWire server: 1024 frames at 48 kHz,
# its default, which no stream on it asks to shorten.
PIPEWIRE_CYCLE_FRAMES = 1024
PIPEWIRE_CYCLE_SECONDS = PIPEWIRE_CYCLE_FRAMES / 48000

# How long chimelet waits for a sound server to answer before it turns to ALSA.
CONNECT_SECONDS = 2.0


def watchdog_seconds(length_seconds):
    """How long a playback of this length may go without an end before
    chimelet gives up on it."""
    return length_seconds + max(3.0, length_seconds / 4)


def figure(text, *args, tag=None):
    """Writes a measured figure to the test log (stderr), where CTest keeps
    it, so that the numbers behind docs/reliability.md can be read back."""
    sys.stderr.write("figure [%s] %s\n" % (tag or server_name(), text % args))


def chimelet_binary():
    path = os.environ.get("CHIMELET")
    if not path or not os.path.isabs(path) or not os.access(path, os.X_OK):
        raise RuntimeError("CHIMELET must be the absolute path of the chimelet binary, got %r" % path)
    return path


def title():
    """The name chimelet uses in its messages: the binary's base name cut at the
    first '.', everything after the first character lower-cased."""
    base = os.path.basename(chimelet_binary()).split(".", 1)[0]
    return base[:1] + base[1:].lower()


# peak_rss_kb: the process's peak resident set in KiB (see Chimelet).
Run = namedtuple("Run", "status stdout stderr seconds peak_rss_kb", defaults=(None,))


def _decode(data):
    # surrogateescape keeps bytes that are not UTF-8 (file names) comparable
    # with os.fsdecode() of the same bytes.
    return data.decode(errors="surrogateescape")


class Chimelet:
    """One run of chimelet in the background: its output goes to files, so
    that nothing it leaves running can hold the test up.

    Its peak memory is the high-water mark of its resident set (VmHWM),
    sampled while the test waits on it. (wait4's ru_maxrss would not do: it
    counts the test process's own size, which the child had before exec.)"""

    def __init__(self, args, env, cwd=None, as_user=None):
        argv = [chimelet_binary()] + list(args)
        if as_user:
            argv = ["setpriv", "--reuid=" + as_user[0], "--regid=" + as_user[1],
                    "--clear-groups"] + argv
        self.args = list(args)
        self._out = tempfile.TemporaryFile()
        self._err = tempfile.TemporaryFile()
        self._ended = None  # (time, status) once reaped
        self.peak_rss_kb = 0
        self.start = time.monotonic()
        # Popen returns once the child has run exec, so every VmHWM read from
        # here on is chimelet's own.
        self.proc = subprocess.Popen(argv, env=env, cwd=cwd, stdin=subprocess.DEVNULL,
                                     stdout=self._out, stderr=self._err,
                                     start_new_session=True, preexec_fn=die_with_test)
        self.pid = self.proc.pid

    def status_field(self, field):
        """A field of /proc/PID/status in KiB (VmRSS, VmHWM ...), or None once
        the process is gone."""
        try:
            with open("/proc/%d/status" % self.pid) as f:
                for line in f:
                    if line.startswith(field + ":"):
                        return int(line.split()[1])
        except (FileNotFoundError, ProcessLookupError):
            return None
        return None

    def _poll(self):
        """Samples the memory peak, and reaps the process if it has ended;
        True once it has."""
        if self._ended is None:
            peak = self.status_field("VmHWM")
            if peak is not None:
                self.peak_rss_kb = max(self.peak_rss_kb, peak)
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid == self.pid:
                self._ended = (time.monotonic(), os.waitstatus_to_exitcode(status))
                self.proc.returncode = self._ended[1]
        return self._ended is not None

    def running(self):
        return not self._poll()

    def signal(self, signum):
        os.kill(self.pid, signum)

    def wait(self, timeout=10.0):
        """Waits for the end of the run and returns its Run; a run that
        outlives `timeout` seconds is killed and fails the calling test."""
        deadline = time.monotonic() + timeout
        while not self._poll():
            if time.monotonic() > deadline:
                kill_group(self.proc)
                raise AssertionError("chimelet %r still running after %.1f s (stderr: %r)"
                                     % (self.args, timeout, self._read(self._err)))
            time.sleep(0.005)
        end, status = self._ended
        return Run(status, self._read(self._out), self._read(self._err), end - self.start,
                   self.peak_rss_kb)

    def _read(self, f):
        f.seek(0)
        return _decode(f.read())

    def close(self):
        """Kills whatever is left of the run (cleanup)."""
        if self.proc.returncode is None:
            kill_group(self.proc)
        else:
            try:
                os.killpg(self.pid, signal.SIGKILL)  # anything it started
            except ProcessLookupError:
                pass
        self._out.close()
        self._err.close()


def run_chimelet(args, env, timeout=10.0, cwd=None, as_user=None):
    """Runs chimelet with the given arguments (argv[1:]), as root or, with
    as_user=(user, group), as that unprivileged user; a run that outlives
    `timeout` is killed and fails the calling test."""
    run = Chimelet(args, env, cwd=cwd, as_user=as_user)
    try:
        return run.wait(timeout)
    finally:
        run.close()


_libc = ctypes.CDLL(None, use_errno=True)


def die_with_test():
    """preexec_fn: the child gets SIGKILL when the test process dies, however
    it dies, so no server outlives a killed test run."""
    _libc.prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG


def kill_group(proc):
    try:
        os.killpg(proc.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    proc.wait()


def group_alive(pgid):
    """Whether any process is left in the process group `pgid`."""
    try:
        os.killpg(pgid, 0)
        return True
    except ProcessLookupError:
        return False


def processes_with_env(entry):
    """PIDs of the processes whose environment holds `entry` ("NAME=value")."""
    wanted = os.fsencode(entry)
    found = []
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open("/proc/%s/environ" % name, "rb") as f:
                if wanted in f.read().split(b"\0"):
                    found.append(int(name))
        except OSError:
            continue
    return found


# Variables that would lead a program to the user's sound server, display or
# configuration instead of the test's own.
_PRIVATE_PREFIXES = ("PULSE_", "PIPEWIRE_", "WIREPLUMBER_", "SPA_")
_PRIVATE_NAMES = ("DISPLAY", "WAYLAND_DISPLAY", "ALSA_CONFIG_PATH",
                  "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_DATA_HOME")


def clean_env(**extra):
    """os.environ without anything that would lead a program to the user's
    sound server, display or configuration."""
    env = {k: v for k, v in os.environ.items()
           if not k.startswith(_PRIVATE_PREFIXES) and k not in _PRIVATE_NAMES}
    env.update(extra)
    return env


# Private sound servers -------------------------------------------------

SERVERS = ("pulseaudio", "pipewire")


def server_name():
    """The sound server the tests run against ($CHIMELET_SOUND_SERVER)."""
    name = os.environ.get("CHIMELET_SOUND_SERVER", "pulseaudio")
    if name not in SERVERS:
        raise RuntimeError("CHIMELET_SOUND_SERVER must be one of %s, got %r" % (SERVERS, name))
    return name


def server_kind(name=None):
    """The class of the private server `name` (default: server_name())."""
    return {"pulseaudio": PrivatePulse, "pipewire": PrivatePipeWire}[name or server_name()]


def private_server(name=None):
    """A new private server of the kind `name` (default: server_name())."""
    return server_kind(name)()


class _PrivateServer:
    """What both private servers share: a temporary directory holding the
    runtime directory, a home and the FIFO of the capture sink, the thread
    that copies the FIFO into memory, and the server's processes.

    Subclasses start the processes in _start() and set `front`, the name of
    the process that answers on the PulseAudio socket, and `serving`, the
    processes without which nothing is played."""

    name = None
    front = None
    serving = ()

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="chimelet-%s-" % self.name)
        self.run_dir = os.path.join(self.dir, "run")
        self.home = os.path.join(self.dir, "home")
        self.socket = os.path.join(self.run_dir, "pulse", "native")
        self.fifo = os.path.join(self.dir, "sink.fifo")
        self.processes = {}  # name -> Popen, in the order they were started
        self._capture = bytearray()
        self._lock = threading.Lock()
        self._stop = threading.Event()
        self._reader = None
        try:
            os.mkdir(self.run_dir, 0o700)
            os.mkdir(self.home, 0o700)
            os.mkfifo(self.fifo)
            fd = os.open(self.fifo, os.O_RDONLY | os.O_NONBLOCK)
            self._reader = threading.Thread(target=self._read, args=(fd,), daemon=True)
            self._reader.start()
            self._start()
        except BaseException:
            self.close()
            raise

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def _read(self, fd):
        try:
            while not self._stop.is_set():
                ready, _, _ = select.select([fd], [], [], 0.1)
                if not ready:
                    continue
                chunk = os.read(fd, 65536)
                if not chunk:  # no writer (yet, or any more)
                    time.sleep(0.05)
                    continue
                with self._lock:
                    self._capture += chunk
        finally:
            os.close(fd)

    def _server_env(self, **extra):
        """Environment of the server's own processes: everything private."""
        config = os.path.join(self.home, ".config")
        env = clean_env(XDG_RUNTIME_DIR=self.run_dir, HOME=self.home, XDG_CONFIG_HOME=config,
                        XDG_STATE_HOME=os.path.join(self.home, ".local", "state"),
                        XDG_DATA_HOME=os.path.join(self.home, ".local", "share"))
        env.update(extra)
        return env

    def _spawn(self, name, argv, env):
        with open(os.path.join(self.dir, name + ".log"), "wb") as log:
            self.processes[name] = subprocess.Popen(
                argv, env=env, stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                start_new_session=True, preexec_fn=die_with_test)
        return self.processes[name]

    def _logs(self):
        text = ""
        for name in self.processes:
            try:
                with open(os.path.join(self.dir, name + ".log"), errors="replace") as f:
                    text += "--- %s ---\n%s" % (name, f.read()[-4000:])
            except OSError:
                pass
        return text

    def _wait_until(self, condition, what, seconds=20):
        deadline = time.monotonic() + seconds
        while not condition():
            for name, proc in self.processes.items():
                if proc.poll() is not None:
                    raise RuntimeError("private %s server: %s ended (status %d) before %s\n%s"
                                       % (self.name, name, proc.returncode, what, self._logs()))
            if time.monotonic() > deadline:
                raise RuntimeError("private %s server: no %s within %d s\n%s"
                                   % (self.name, what, seconds, self._logs()))
            time.sleep(0.05)

    def open_to_everyone(self):
        """Lets other users reach the server's socket (it takes anyone)."""
        for d in (self.dir, self.run_dir, os.path.dirname(self.socket)):
            os.chmod(d, 0o755)

    def env(self, **extra):
        """Environment that leads a client to this server and nowhere else."""
        env = clean_env(XDG_RUNTIME_DIR=self.run_dir, HOME=self.home,
                        PULSE_SERVER="unix:" + self.socket)
        env.update(extra)
        return env

    def pactl(self, *args, timeout=20):
        done = subprocess.run(["pactl", *args], env=self.env(), stdin=subprocess.DEVNULL,
                              capture_output=True, text=True, timeout=timeout)
        if done.returncode:
            raise RuntimeError("pactl %s failed: %s" % (" ".join(args), done.stderr))
        return done.stdout

    def connections_of(self, pids):
        """The clients and playback streams the server holds for chimelet
        processes with these ids (one pid or a collection), as short
        descriptions."""
        wanted = {str(pid) for pid in ([pids] if isinstance(pids, int) else pids)}
        binary = os.path.basename(chimelet_binary())

        def ours(properties):
            return (properties.get("application.process.id") in wanted
                    and properties.get("application.process.binary") == binary)

        held = []
        clients = set()
        for client in json.loads(self.pactl("--format=json", "list", "clients") or "[]"):
            if ours(client.get("properties", {})):
                clients.add(str(client.get("index")))
                held.append("client #%s of pid %s" % (
                    client.get("index"), client["properties"]["application.process.id"]))
        for stream in json.loads(self.pactl("--format=json", "list", "sink-inputs") or "[]"):
            if ours(stream.get("properties", {})) or str(stream.get("client")) in clients:
                held.append("stream #%s" % stream.get("index"))
        return held

    def signal(self, signum, process=None):
        """Sends `signum` to one of the server's processes (default: the one
        that answers on the socket)."""
        os.kill(self.processes[process or self.front].pid, signum)

    # The frames of the graph's cycle, in whole cycles of which the server
    # may drop sound on a busy machine whatever the player (see PrivatePipeWire);
    # None: PulseAudio does not.
    lost_cycle_frames = None

    def captured_bytes(self):
        with self._lock:
            return len(self._capture)

    def mark(self):
        """Capture position to pass to captured_since()."""
        return self.captured_bytes()

    def sound_since(self, mark):
        """Whether anything but silence has been captured since `mark`."""
        with self._lock:
            return self._capture.count(0, mark) != len(self._capture) - mark

    def wait_for_sound(self, mark, seconds=10):
        """Waits until sound arrives after `mark`; returns the time it did."""
        deadline = time.monotonic() + seconds
        while not self.sound_since(mark):
            if time.monotonic() > deadline:
                raise AssertionError("no sound within %d s" % seconds)
            time.sleep(0.01)
        return time.monotonic()

    def captured_since(self, mark, settle=SETTLE_SECONDS):
        """Everything the sink played since `mark`, waiting `settle` seconds
        first so that the tail of a finished run is in."""
        time.sleep(settle)
        with self._lock:
            return bytes(self._capture[mark:])

    def close(self):
        for proc in reversed(list(self.processes.values())):
            kill_group(proc)
        self._stop.set()
        if self._reader is not None:
            self._reader.join(5)
        shutil.rmtree(self.dir, ignore_errors=True)


class PrivatePulse(_PrivateServer):
    """A PulseAudio server whose default sink writes into a FIFO that is
    captured in memory. Its pipe sink writes silence while nothing plays."""

    name = "pulseaudio"
    front = "pulseaudio"
    serving = ("pulseaudio",)

    def _start(self):
        conf = os.path.join(self.dir, "pa.conf")
        with open(conf, "w") as f:
            # auth-anonymous lets the tests that run chimelet as an unprivileged
            # user reach this (private) server as well.
            f.write("load-module module-native-protocol-unix auth-anonymous=1\n"
                    "load-module module-pipe-sink sink_name=cap file=%s format=s16le rate=%d "
                    "channels=2 use_system_clock_for_timing=yes\n"
                    "set-default-sink cap\n" % (self.fifo, CAPTURE_RATE))
        self._spawn("pulseaudio", ["pulseaudio", "-n", "-F", conf, "--exit-idle-time=-1",
                                   "--daemonize=no"], self._server_env())
        self._wait_until(lambda: os.path.exists(self.socket) and self.captured_bytes() > 0,
                         "socket and sound from the sink")


class PrivatePipeWire(_PrivateServer):
    """PipeWire with its session manager (WirePlumber) and its PulseAudio
    server (pipewire-pulse), on a D-Bus session bus of their own, with the
    same kind of capture sink as PrivatePulse: pipewire-pulse's
    module-pipe-sink, made the default sink.

    Samples arrive bit for bit: the sink's format (s16le, 48 kHz, stereo) is
    the graph's rate, so PipeWire neither resamples nor remixes a stream of
    that format, and its float mixing at volume 1.0 converts 16-bit samples
    there and back exactly.

    A silent stream plays into the sink all along (the keeper), so that the
    sink keeps running between playbacks as PulseAudio's pipe sink does.
    Left idle, the sink is started again by each stream that plays to it
    (pipewire-pulse's debug log shows its node go from paused to streaming
    once per playback), and on a busy machine the first graph cycle of that
    start can run before the sink is streaming: the 512 frames (one quantum,
    10.7 ms) mixed in that cycle never reach the FIFO. That lost the first
    10.7 ms of a stream in 1 to 8 runs out of 40 on a loaded machine, and
    never with the sink kept running. Zeros mixed in at volume 1.0 change
    no sample."""

    name = "pipewire"
    front = "pipewire-pulse"
    serving = ("pipewire-pulse", "pipewire")

    # On a busy machine the graph misses a cycle now and then, and drops a
    # cycle's worth of what a stream plays or plays a cycle of silence in its
    # place, whoever plays: paplay loses sound the same way. The machine
    # behind the tests is a virtual one, which its host stops whole, real-time
    # threads included, when it has used its share.
    lost_cycle_frames = PIPEWIRE_CYCLE_FRAMES

    def _start(self):
        self._keeper = None
        bus = os.path.join(self.run_dir, "bus")
        env = self._server_env(DBUS_SESSION_BUS_ADDRESS="unix:path=" + bus)
        self._spawn("dbus-daemon", ["dbus-daemon", "--session", "--nofork", "--nopidfile",
                                    "--address=unix:path=" + bus], env)
        self._wait_until(lambda: os.path.exists(bus), "D-Bus session bus")
        self._spawn("pipewire", ["pipewire"], env)
        self._wait_until(lambda: os.path.exists(os.path.join(self.run_dir, "pipewire-0")),
                         "PipeWire socket")
        self._spawn("wireplumber", ["wireplumber"], env)
        self._spawn("pipewire-pulse", ["pipewire-pulse"], env)
        self._wait_until(lambda: os.path.exists(self.socket), "PulseAudio socket")
        self._wait_until(self._answers, "answer from pipewire-pulse")
        self.pactl("load-module", "module-pipe-sink", "sink_name=cap", "file=" + self.fifo,
                   "format=s16le", "rate=%d" % CAPTURE_RATE, "channels=2")
        # pipewire-pulse refuses to set the default ("Not supported") until
        # WirePlumber has published the metadata that holds it, and
        # WirePlumber then makes the configured default the actual one; until
        # it has, a new stream would go elsewhere. So ask until it takes.
        self._wait_until(self._default_sink_is_capture, "capture sink as the default")
        with open("/dev/zero", "rb") as zeros, \
                open(os.path.join(self.dir, "keeper.log"), "wb") as log:
            self._keeper = subprocess.Popen(
                ["pacat", "--playback", "--raw", "--device=cap", "--format=s16le",
                 "--rate=%d" % CAPTURE_RATE, "--channels=2", "--latency-msec=100",
                 "--client-name=keeper"],
                env=self.env(), stdin=zeros, stdout=log, stderr=subprocess.STDOUT,
                start_new_session=True, preexec_fn=die_with_test)
        # Sound through the sink shows that WirePlumber links streams to it.
        self._wait_until(lambda: self.captured_bytes() > 0, "sound through the capture sink")

    def _default_sink_is_capture(self):
        try:
            if self.pactl("get-default-sink").strip() == "cap":
                return True
            self.pactl("set-default-sink", "cap")
        except RuntimeError:
            pass  # not yet: asked again on the next call
        return False

    def node_latencies(self, node_name):
        """The latencies, in seconds, that the graph's nodes called
        `node_name` ask for right now."""
        done = subprocess.run(["pw-dump"], env=self.env(), stdin=subprocess.DEVNULL,
                              capture_output=True, text=True, timeout=20)
        latencies = []
        # It may go on with changes after the first document: that one is whole.
        objects, _ = json.JSONDecoder().raw_decode(done.stdout.strip() or "[]")
        for item in objects:
            props = (item.get("info") or {}).get("props") or {}
            if item.get("type", "").endswith(":Node") and props.get("node.name") == node_name \
                    and "node.latency" in props:
                frames, rate = props["node.latency"].split("/")
                latencies.append(int(frames) / int(rate))
        return latencies

    def _answers(self):
        try:
            self.pactl("info", timeout=5)
            return True
        except (RuntimeError, subprocess.TimeoutExpired):
            return False

    def close(self):
        if getattr(self, "_keeper", None) is not None:
            kill_group(self._keeper)
        super().close()


class ProtocolRelay:
    """A socket that relays the sound server's protocol between clients and
    the server, parsing its packets on the way: it records the commands each
    client sends (client_commands, their numbers in order; command_times,
    when each passed, by time.monotonic), and, with
    `keep_requests`, passes on only that many of the server's requests for
    more sound: a server that stops asking. With `stream_setup_seconds`, the
    server's answer to a request to create a stream (and all that follows
    it) is held back that long: a server slow to set streams up. Its clients
    must not use shared memory (`env`), so that all of the sound goes
    through the socket."""

    COMMAND_CHANNEL = 0xFFFFFFFF
    HEADER = 20  # length, channel, offset (two words), flags
    # Command numbers of the protocol.
    CREATE_PLAYBACK_STREAM = 3
    DELETE_PLAYBACK_STREAM = 4
    DRAIN = 12
    TIMING_QUERY = 14  # the playback latency: the stream's position
    CORK_PLAYBACK_STREAM = 41  # or uncork: how a stream is started
    REQUEST = 61
    SET_BUFFERING = 72  # a playback stream's buffer attributes

    def __init__(self, server_socket, directory, keep_requests=None, stream_setup_seconds=0.0):
        self.server_socket = server_socket
        self.keep = keep_requests
        self.stream_setup_seconds = stream_setup_seconds
        self.hold_until = 0.0
        self.passed = 0
        self.dropped = 0
        self.client_commands = []
        self.command_times = []
        self.connections = []
        self.path = os.path.join(directory, "relay")
        self.client_config = os.path.join(directory, "relay-client.conf")
        with open(self.client_config, "w") as f:
            f.write("enable-shm = no\n")
        self.listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.listener.bind(self.path)
        self.listener.listen(8)
        threading.Thread(target=self._accept, daemon=True).start()

    def env(self, server):
        return server.env(PULSE_SERVER="unix:" + self.path, PULSE_CLIENTCONFIG=self.client_config)

    def close(self):
        self.listener.close()
        for connection in self.connections:
            connection.close()
        os.unlink(self.path)

    def _accept(self):
        while True:
            try:
                client, _ = self.listener.accept()
            except OSError:
                return
            upstream = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            self.connections += [client, upstream]
            upstream.connect(self.server_socket)
            threading.Thread(target=self._pump, args=(client, upstream, self._from_client),
                             daemon=True).start()
            threading.Thread(target=self._pump, args=(upstream, client, self._from_server),
                             daemon=True).start()

    def _pump(self, source, sink, passes):
        """Relays whole packets from source to sink, those that passes(packet)
        lets through."""
        pending = b""
        try:
            while data := source.recv(65536):
                pending += data
                out = []
                while len(pending) >= self.HEADER:
                    length = struct.unpack(">I", pending[:4])[0]
                    if len(pending) < self.HEADER + length:
                        break
                    packet, pending = pending[:self.HEADER + length], pending[self.HEADER + length:]
                    if passes(packet):
                        out.append(packet)
                sink.sendall(b"".join(out))
        except OSError:
            pass
        for s, how in ((sink, socket.SHUT_WR), (source, socket.SHUT_RD)):
            try:
                s.shutdown(how)
            except OSError:
                pass

    def _from_client(self, packet):
        command = self._command(packet)
        if command is not None:
            self.client_commands.append(command)
            self.command_times.append(time.monotonic())
        if command == self.CREATE_PLAYBACK_STREAM and self.stream_setup_seconds:
            # Set before the request goes on, so before the answer can come.
            self.hold_until = time.monotonic() + self.stream_setup_seconds
        return True

    def _from_server(self, packet):
        if (wait := self.hold_until - time.monotonic()) > 0:
            time.sleep(wait)
        if self._command(packet) != self.REQUEST or self.keep is None:
            return True
        if self.passed < self.keep:
            self.passed += 1
            return True
        self.dropped += 1
        return False

    def _command(self, packet):
        """The number of the command in `packet`, or None for sound data. A
        command is a tagged structure that starts with its number, a 32-bit
        value (tag "L")."""
        channel = struct.unpack(">I", packet[4:8])[0]
        payload = packet[self.HEADER:]
        if channel != self.COMMAND_CHANNEL or len(payload) < 5 or payload[0] != ord("L"):
            return None
        return struct.unpack(">I", payload[1:5])[0]


class SoundTestCase(unittest.TestCase):
    """Checks on what chimelet played and said."""

    def assertPlayedExactly(self, capture, pcm):
        """The source PCM appears in the capture bit for bit as one contiguous
        run, and everything around it is silence (so it was played once)."""
        at = capture.find(pcm)
        if at < 0:
            _, intact = intact_start(capture, pcm)
            self.fail("the source samples are not in the capture as one unbroken run (%d bytes "
                      "captured, %d ms of sound for %d ms of source, the first %d ms intact)"
                      % (len(capture), sound_ms(capture), bytes_to_ms(len(pcm)),
                         bytes_to_ms(intact)))
        self.assertTrue(is_silent(capture[:at]) and is_silent(capture[at + len(pcm):]),
                        "something besides the sound was played")

    def assertPlayedInOrder(self, capture, pcm):
        """The capture's sounding frames are the source's, all of them, in
        order, and nothing else sounds: the source was played whole, though
        the server may have played silence between its parts where it ran
        dry (the program fed it late, as under valgrind, or it did not ask
        in time)."""
        played, source = sounding_only(capture), sounding_only(pcm)
        if played != source:
            self.fail("the sound played is not the source with silence between its parts: %d "
                      "sounding frames played for %d, the first %d of them as in the source"
                      % (len(played) // CAPTURE_FRAME_BYTES, len(source) // CAPTURE_FRAME_BYTES,
                         common_prefix(played, source) // CAPTURE_FRAME_BYTES))

    def assertPlayedPrefix(self, capture, pcm):
        """The capture holds the start of the source PCM bit for bit, and
        nothing besides it but silence; returns how many milliseconds of the
        source were played."""
        at, played = intact_start(capture, pcm)
        self.assertGreaterEqual(at, 0, "the start of the source is not in the capture "
                                "(%d ms of sound)" % sound_ms(capture))
        self.assertTrue(is_silent(capture[:at]) and is_silent(capture[at + played:]),
                        "something besides the first %d ms of the source was played"
                        % bytes_to_ms(played))
        return bytes_to_ms(played)

    def assertSilent(self, capture):
        self.assertTrue(is_silent(capture), "%d ms of sound was played" % sound_ms(capture))

    def assertQuietSuccess(self, run):
        self.assertEqual((run.status, run.stdout, run.stderr), (0, "", ""))

    def assertRefusal(self, run, *phrases):
        """chimelet failed with status 1 and one line on stderr that names the
        program and carries every one of `phrases`; returns that line."""
        self.assertEqual(run.status, 1, "stderr: %r" % run.stderr)
        self.assertEqual(run.stdout, "")
        self.assertTrue(run.stderr.endswith("\n") and run.stderr.count("\n") == 1,
                        "expected one line on stderr: %r" % run.stderr)
        line = run.stderr[:-1]
        self.assertTrue(line.startswith(title() + ": "), line)
        for phrase in phrases:
            self.assertIn(phrase, line)
        return line

    def assertInterrupted(self, run, path, length_ms):
        """chimelet failed with the one-line notice that the playback of
        `path`, `length_ms` long, was interrupted; returns the position it
        names, in milliseconds."""
        line = self.assertRefusal(run)
        # Interrupted before anything was played, the line says so.
        self.assertTrue(('The playback of "%s" was interrupted at ' % escaped(path)) in line or
                        ('The sound of "%s" could not be played: the playback failed at 0 of '
                         % escaped(path)) in line, line)
        position, length = parse_interruption(line)
        self.assertEqual(length, length_ms, line)
        self.assertLess(position, length, line)
        return position


class ServerTestCase(SoundTestCase):
    """One private server for all tests of a class (self.server, of the kind
    $CHIMELET_SOUND_SERVER names) and a temporary directory for their files
    (self.path(name))."""

    @classmethod
    def setUpClass(cls):
        cls.server = private_server()
        cls.addClassCleanup(cls.server.close)
        cls.tmp = tempfile.mkdtemp(prefix="chimelet-files-")
        cls.addClassCleanup(shutil.rmtree, cls.tmp, True)

    @classmethod
    def path(cls, name):
        return os.path.join(cls.tmp, name)

    def play(self, args, env=None, expect=None, **run_options):
        """Runs chimelet against the private server; returns (Run, capture).

        With `expect`, the source PCM that the run should play whole: see
        played_whole."""
        def play_once():
            mark = self.server.mark()
            run = run_chimelet(args, env or self.server.env(), **run_options)
            return run, self.server.captured_since(mark)

        if expect is None:
            return play_once()
        return self.played_whole(play_once, expect)

    def played_whole(self, play_once, pcm):
        """Calls play_once() for (Run, capture); calls it again, twice at most,
        while the capture lacks whole cycles of the server's graph of `pcm`
        and nothing else (see lost_cycle_frames), the server's doing on a
        busy machine rather than chimelet's. Any other fault in the capture
        stands at once, and PulseAudio gets no second run: there a held-up
        chimelet shows as a gap, which is what the held-up tests look for.
        `pcm` may also be a function that gives, from a capture, the source
        PCM that the run should have played (see played_start).
        Returns the last (Run, capture)."""
        cycle = self.server.lost_cycle_frames
        for attempt in range(3):
            run, capture = play_once()
            expected = pcm(capture) if callable(pcm) else pcm
            if capture.find(expected) >= 0 or cycle is None \
                    or not only_whole_cycles_lost(capture, expected, cycle):
                break
            figure("the graph lost whole cycles of the sound in run %d: played again",
                   attempt + 1)
        return run, capture


def escaped(text):
    """`text` as chimelet writes it on stderr: control characters as \\xNN."""
    return "".join("\\x%02x" % ord(c) if ord(c) < 0x20 or ord(c) == 0x7f else c for c in text)


def parse_interruption(line):
    """(P, L) out of '... was interrupted at P of L ms'."""
    words = line.rsplit(" at ", 1)[1].split()
    if len(words) != 4 or words[1] != "of" or words[3] != "ms":
        raise AssertionError("not an interruption notice: %r" % line)
    return int(words[0]), int(words[2])


def played_start(pcm):
    """For played_whole, with runs that play a start of `pcm` of a length
    that the test cannot know beforehand (the file changes under the run):
    the start of `pcm` up to the last 20 ms of sound in the capture, or all
    of `pcm` when those are not in it."""
    tail = CAPTURE_RATE // 50 * CAPTURE_FRAME_BYTES

    def expected(capture):
        end = len(capture.rstrip(b"\0"))
        end = min(len(capture), end + -end % CAPTURE_FRAME_BYTES)
        at = pcm.find(capture[end - tail:end]) if end >= tail else -1
        return pcm if at < 0 else pcm[:at + tail]
    return expected


def is_silent(data):
    return data.count(0) == len(data)


def bytes_to_ms(count):
    return count * 1000 // (CAPTURE_FRAME_BYTES * CAPTURE_RATE)


def sound_ms(capture):
    """Milliseconds from the first to the last non-zero sample of the capture."""
    first = len(capture) - len(capture.lstrip(b"\0"))
    last = len(capture.rstrip(b"\0"))
    return bytes_to_ms(max(0, last - first))


def sounding_frames(capture):
    """How many frames of the capture are not silent."""
    count = 0
    end = len(capture) - len(capture) % CAPTURE_FRAME_BYTES
    chunk = 1 << 20  # a multiple of the frame size
    for at in range(0, end, chunk):
        frames = array.array("I", capture[at:min(at + chunk, end)])
        count += len(frames) - frames.count(0)
    return count


def sounding_only(data):
    """The frames of `data` that are not silent, in order."""
    end = len(data) - len(data) % CAPTURE_FRAME_BYTES
    frames = array.array("I", data[:end])
    return array.array("I", (frame for frame in frames if frame)).tobytes()


def only_whole_cycles_lost(capture, pcm, cycle_frames):
    """Whether the capture holds the source PCM, in order, but for whole
    cycles of `cycle_frames` (counted from the start of the sound) that are
    missing or silent in their place, and nothing else. The last cycle must
    be there: a player that ended before its sound was played out loses the
    cycles at the end, which is no server's doing."""
    # The cycles are counted from the source's first frame, which may be
    # silent (a sound that starts at a zero crossing): the capture's first
    # sound is then that far into the first cycle, or, should the first cycle
    # have been lost, at the start of a later one.
    lead = silent_lead(pcm)
    first = silent_lead(capture)
    starts = {max(0, first - lead), first}
    return any(_whole_cycles_from(capture, pcm, cycle_frames, at) for at in starts)


def silent_lead(data):
    """How many bytes of silence come before the first sound, in whole frames."""
    lead = len(data) - len(data.lstrip(b"\0"))
    return lead - lead % CAPTURE_FRAME_BYTES


def _whole_cycles_from(capture, pcm, cycle_frames, at):
    """only_whole_cycles_lost, with the capture's cycles taken from `at`."""
    cycle = cycle_frames * CAPTURE_FRAME_BYTES
    cycles = [pcm[i:i + cycle] for i in range(0, len(pcm), cycle)]
    end = len(capture.rstrip(b"\0"))
    following = 0  # the source cycle that may come next
    while at < end:
        block = capture[at:at + cycle]
        if is_silent(block):
            at += cycle
            continue
        for index in range(following, len(cycles)):
            if capture.startswith(cycles[index], at):
                following = index + 1
                at += len(cycles[index])
                break
        else:
            return False
    return following == len(cycles)


def intact_start(capture, pcm):
    """(where the source's first 20 ms begin in the capture, how many bytes
    of the source follow there unchanged, in whole frames); (-1, 0) when its
    first 20 ms are not in the capture."""
    at = capture.find(pcm[:CAPTURE_RATE // 50 * CAPTURE_FRAME_BYTES])
    if at < 0:
        return -1, 0
    intact = common_prefix(capture[at:], pcm)
    return at, intact - intact % CAPTURE_FRAME_BYTES


def common_prefix(a, b):
    """Length of the longest common prefix of two byte strings."""
    low, high = 0, min(len(a), len(b))
    while low < high:  # a[:low] == b[:low] holds throughout
        middle = (low + high + 1) // 2
        if a[low:middle] == b[low:middle]:
            low = middle
        else:
            high = middle - 1
    return low


def alsa_env(base, output=None, own_config=False, chmap=None):
    """Environment in which no sound server answers; ALSA's default device
    writes what it is given to the file `output` as raw s16le 48 kHz stereo
    (converting whatever the program sends), or, without `output`, does not
    exist. Files go into the directory `base`.

    With `chmap`, a list of ALSA's channel names ("FL", "RL", "LFE"...), the
    device has that many channels and says (snd_pcm_get_chmap) that they
    are in those places, in that order; the file holds them as they are.

    The device is defined in ~/.asoundrc, on top of the system's ALSA
    configuration, as a user would. With own_config it is defined in a file
    of its own that replaces the system's configuration (ALSA_CONFIG_PATH),
    so that nothing there can change what "default" is: Debian's pulseaudio
    package, for one, makes it the PulseAudio plugin whenever something
    accepts connections on the PulseAudio socket."""
    home = os.path.join(base, "home")
    runtime = os.path.join(base, "run")
    os.makedirs(os.path.join(home, ".config", "pulse"), exist_ok=True)
    os.makedirs(runtime, mode=0o700, exist_ok=True)
    with open(os.path.join(home, ".config", "pulse", "client.conf"), "w") as f:
        f.write("autospawn = no\n")
    if output and chmap:
        # The route plugin, each channel to itself, says where they are:
        # the null plugin could say it too, but never frees what it reads.
        identity = " ".join("%d.%d 1" % (channel, channel) for channel in range(len(chmap)))
        devices = ('pcm.!default { type plug; slave { pcm "placed"; format S16_LE; rate %d; channels %d } }\n'
                   'pcm.placed { type route; slave { pcm "capfile"; channels %d }; ttable { %s }; '
                   'chmap [ "%s" ] }\n'
                   'pcm.capfile { type file; slave.pcm "discard"; file "%s"; format "raw" }\n'
                   'pcm.discard { type null }\n'
                   % (CAPTURE_RATE, len(chmap), len(chmap), identity, ",".join(chmap), output))
    elif output:
        devices = ('pcm.!default { type plug; slave { pcm "capfile"; format S16_LE; rate %d; channels 2 } }\n'
                   'pcm.capfile { type file; slave.pcm "discard"; file "%s"; format "raw" }\n'
                   'pcm.discard { type null }\n' % (CAPTURE_RATE, output))
    else:
        devices = "pcm.!default { type hw; card 99 }\n"
    config = os.path.join(base, "asound.conf") if own_config else os.path.join(home, ".asoundrc")
    with open(config, "w") as f:
        f.write(devices)
    env = clean_env(HOME=home, XDG_RUNTIME_DIR=runtime,
                    PULSE_SERVER="unix:" + os.path.join(base, "no-such-server", "native"))
    if own_config:
        env["ALSA_CONFIG_PATH"] = config
    return env


# Sound files ------------------------------------------------------------

def noise_pcm(seconds, rate=CAPTURE_RATE, channels=2, seed=1):
    """16-bit white noise from a fixed seed. Noise makes every lost, repeated
    or altered sample show."""
    return random.Random(seed).randbytes(int(seconds * rate) * channels * 2)


def write_noise_wav(path, seconds, rate=CAPTURE_RATE, channels=2, seed=1):
    """16-bit WAV of white noise from a fixed seed; returns its PCM bytes."""
    pcm = noise_pcm(seconds, rate, channels, seed)
    with wave.open(path, "wb") as w:
        w.setnchannels(channels)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(pcm)
    return pcm


def wav_header(data_bytes, riff_bytes=None, rate=CAPTURE_RATE, channels=2):
    """The 44-byte header of a 16-bit PCM WAV whose data chunk claims
    `data_bytes` (and whose RIFF chunk claims `riff_bytes`, by default what
    follows from that, capped at 32 bits)."""
    if riff_bytes is None:
        riff_bytes = min(36 + data_bytes, 0xFFFFFFFF)
    block = channels * 2
    return (b"RIFF" + riff_bytes.to_bytes(4, "little") + b"WAVE"
            + b"fmt " + (16).to_bytes(4, "little") + (1).to_bytes(2, "little")
            + channels.to_bytes(2, "little") + rate.to_bytes(4, "little")
            + (rate * block).to_bytes(4, "little") + block.to_bytes(2, "little")
            + (16).to_bytes(2, "little")
            + b"data" + data_bytes.to_bytes(4, "little"))


def tool(*argv):
    done = subprocess.run(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE, timeout=60)
    if done.returncode:
        raise RuntimeError("%s failed: %s" % (" ".join(argv), done.stderr.decode(errors="replace")))


def write_tone(path, seconds, rate=CAPTURE_RATE, channels=2, bits=16, encoding="signed-integer"):
    """A 440 Hz tone at half scale in whatever format `path`'s extension names;
    Opus and MP3 go through opusenc and lame, the rest through sox."""
    ext = os.path.splitext(path)[1]
    if ext in (".opus", ".mp3"):
        source = path + ".wav"
        write_tone(source, seconds, rate, channels)
        if ext == ".opus":
            tool("opusenc", "--quiet", source, path)
        else:
            tool("lame", "--quiet", source, path)
        os.unlink(source)
        return
    fmt = [] if ext in (".ogg",) else ["-b", str(bits), "-e", encoding]
    tool("sox", "-n", "-r", str(rate), "-c", str(channels), *fmt, path,
         "synth", str(seconds), "sine", "440", "vol", "0.5")


def sndfile_reason(path):
    """libsndfile's own reason for refusing to open `path`, or None if it opens."""
    lib = ctypes.CDLL(ctypes.util.find_library("sndfile") or "libsndfile.so.1")
    lib.sf_open.restype = ctypes.c_void_p
    lib.sf_open.argtypes = [ctypes.c_char_p, ctypes.c_int, ctypes.c_void_p]
    lib.sf_strerror.restype = ctypes.c_char_p
    lib.sf_strerror.argtypes = [ctypes.c_void_p]
    lib.sf_close.argtypes = [ctypes.c_void_p]
    info = ctypes.create_string_buffer(64)  # SF_INFO, zeroed
    handle = lib.sf_open(os.fsencode(path), 0x10, info)  # SFM_READ
    if handle:
        lib.sf_close(handle)
        return None
    return lib.sf_strerror(None).decode()
