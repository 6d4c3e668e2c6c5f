"""Shared fixtures for chimelet's system tests.

The tests run the real chimelet binary (path in $CHIMELET) against a private
PulseAudio server whose only sink is a pipe that a reader thread copies into
memory, so every test can look at the exact samples the program played.
"""

import ctypes
import ctypes.util
import os
import random
import select
import shutil
import signal
import subprocess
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


Run = namedtuple("Run", "status stdout stderr seconds")


def run_chimelet(args, env, timeout=10.0, cwd=None, as_user=None):
    """Runs chimelet with the given arguments (argv[1:]), as root or, with
    as_user=(user, group), as that unprivileged user; a run that outlives
    `timeout` is killed and fails the calling test."""
    argv = [chimelet_binary()] + list(args)
    if as_user:
        argv = ["setpriv", "--reuid=" + as_user[0], "--regid=" + as_user[1], "--clear-groups"] + argv
    start = time.monotonic()
    proc = subprocess.Popen(argv, env=env, cwd=cwd, stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            start_new_session=True, preexec_fn=die_with_test)
    try:
        out, err = proc.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        kill_group(proc)
        out, err = proc.communicate()
        raise AssertionError("chimelet %r still running after %.1f s (stderr: %r)"
                             % (list(args), timeout, err.decode(errors="replace")))
    return Run(proc.returncode, out.decode(errors="replace"),
               err.decode(errors="replace"), time.monotonic() - start)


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


def clean_env(**extra):
    """os.environ without anything that would lead a program to the user's
    sound server or display."""
    env = {k: v for k, v in os.environ.items()
           if not k.startswith("PULSE_") and k not in ("DISPLAY", "WAYLAND_DISPLAY", "ALSA_CONFIG_PATH")}
    env.update(extra)
    return env


class PrivatePulse:
    """A PulseAudio server in its own temporary directory whose default sink
    writes into a FIFO that is captured in memory."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="chimelet-pulse-")
        self.run_dir = os.path.join(self.dir, "run")
        self.home = os.path.join(self.dir, "home")
        self.socket = os.path.join(self.run_dir, "pulse", "native")
        self.fifo = os.path.join(self.dir, "sink.fifo")
        self._capture = bytearray()
        self._lock = threading.Lock()
        self._stop = threading.Event()
        self._reader = None
        self.server = None
        try:
            self._start()
        except BaseException:
            self.close()
            raise

    def _start(self):
        os.mkdir(self.run_dir, 0o700)
        os.mkdir(self.home, 0o700)
        os.mkfifo(self.fifo)
        conf = os.path.join(self.dir, "pa.conf")
        with open(conf, "w") as f:
            # auth-anonymous lets the tests that run chimelet as an unprivileged
            # user reach this (private) server as well.
            f.write("load-module module-native-protocol-unix auth-anonymous=1\n"
                    "load-module module-pipe-sink sink_name=cap file=%s format=s16le rate=%d "
                    "channels=2 use_system_clock_for_timing=yes\n"
                    "set-default-sink cap\n" % (self.fifo, CAPTURE_RATE))
        fd = os.open(self.fifo, os.O_RDONLY | os.O_NONBLOCK)
        self._reader = threading.Thread(target=self._read, args=(fd,), daemon=True)
        self._reader.start()
        self.log = open(os.path.join(self.dir, "pulseaudio.log"), "wb")
        env = clean_env(XDG_RUNTIME_DIR=self.run_dir, HOME=self.home)
        self.server = subprocess.Popen(
            ["pulseaudio", "-n", "-F", conf, "--exit-idle-time=-1", "--daemonize=no"],
            env=env, stdin=subprocess.DEVNULL, stdout=self.log, stderr=subprocess.STDOUT,
            start_new_session=True, preexec_fn=die_with_test)
        deadline = time.monotonic() + 15
        while not (os.path.exists(self.socket) and self.captured_bytes() > 0):
            if self.server.poll() is not None or time.monotonic() > deadline:
                with open(self.log.name, errors="replace") as f:
                    raise RuntimeError("private PulseAudio server did not come up:\n" + f.read())
            time.sleep(0.05)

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

    def captured_bytes(self):
        with self._lock:
            return len(self._capture)

    def mark(self):
        """Capture position to pass to captured_since()."""
        return self.captured_bytes()

    def captured_since(self, mark, settle=SETTLE_SECONDS):
        """Everything the sink played since `mark`, waiting `settle` seconds
        first so that the tail of a finished run is in."""
        time.sleep(settle)
        with self._lock:
            return bytes(self._capture[mark:])

    def close(self):
        if self.server is not None and self.server.poll() is None:
            kill_group(self.server)
        if self.server is not None:
            self.log.close()
        self._stop.set()
        if self._reader is not None:
            self._reader.join(5)
        shutil.rmtree(self.dir, ignore_errors=True)


class SoundTestCase(unittest.TestCase):
    """Checks on what chimelet played and said."""

    def assertPlayedExactly(self, capture, pcm):
        """The source PCM appears in the capture bit for bit as one contiguous
        run, and everything around it is silence (so it was played once)."""
        at = capture.find(pcm)
        self.assertGreaterEqual(at, 0, "the source samples are not in the capture as one "
                                "unbroken run (%d bytes captured, %d ms of sound)"
                                % (len(capture), sound_ms(capture)))
        self.assertTrue(is_silent(capture[:at]) and is_silent(capture[at + len(pcm):]),
                        "something besides the sound was played")

    def assertSilent(self, capture):
        self.assertTrue(is_silent(capture), "%d ms of sound was played" % sound_ms(capture))

    def assertQuietSuccess(self, run):
        self.assertEqual((run.status, run.stdout, run.stderr), (0, "", ""))

    def assertRefusal(self, run, *phrases):
        """chimelet failed with status 1 and one line on stderr that names the
        program and carries every one of `phrases`; returns that line."""
        self.assertEqual(run.status, 1, "stderr: %r" % run.stderr)
        self.assertEqual(run.stdout, "")
        lines = run.stderr.splitlines()
        self.assertEqual(len(lines), 1, "expected one line on stderr: %r" % run.stderr)
        self.assertTrue(lines[0].startswith(title() + ": "), lines[0])
        for phrase in phrases:
            self.assertIn(phrase, lines[0])
        return lines[0]


class PulseTestCase(SoundTestCase):
    """One private server for all tests of a class (self.pulse) and a
    temporary directory for their files (self.path(name))."""

    @classmethod
    def setUpClass(cls):
        cls.pulse = PrivatePulse()
        cls.addClassCleanup(cls.pulse.close)
        cls.tmp = tempfile.mkdtemp(prefix="chimelet-files-")
        cls.addClassCleanup(shutil.rmtree, cls.tmp, True)

    @classmethod
    def path(cls, name):
        return os.path.join(cls.tmp, name)

    def play(self, args, env=None, **run_options):
        """Runs chimelet against the private server; returns (Run, capture)."""
        mark = self.pulse.mark()
        run = run_chimelet(args, env or self.pulse.env(), **run_options)
        return run, self.pulse.captured_since(mark)


def is_silent(data):
    return data.count(0) == len(data)


def sound_ms(capture):
    """Milliseconds from the first to the last non-zero sample of the capture."""
    first = len(capture) - len(capture.lstrip(b"\0"))
    last = len(capture.rstrip(b"\0"))
    return max(0, last - first) * 1000 // (CAPTURE_FRAME_BYTES * CAPTURE_RATE)


def alsa_env(base, output=None):
    """Environment in which no sound server answers; ALSA's default device
    writes what it is given to the file `output` as raw s16le 48 kHz stereo
    (converting whatever the program sends), or, without `output`, does not
    exist. Files go into the directory `base`."""
    home = os.path.join(base, "home")
    runtime = os.path.join(base, "run")
    os.makedirs(os.path.join(home, ".config", "pulse"), exist_ok=True)
    os.makedirs(runtime, mode=0o700, exist_ok=True)
    with open(os.path.join(home, ".config", "pulse", "client.conf"), "w") as f:
        f.write("autospawn = no\n")
    with open(os.path.join(home, ".asoundrc"), "w") as f:
        if output:
            f.write('pcm.!default { type plug; slave { pcm "capfile"; format S16_LE; rate %d; channels 2 } }\n'
                    'pcm.capfile { type file; slave.pcm "null"; file "%s"; format "raw" }\n'
                    % (CAPTURE_RATE, output))
        else:
            f.write("pcm.!default { type hw; card 99 }\n")
    return clean_env(HOME=home, XDG_RUNTIME_DIR=runtime,
                     PULSE_SERVER="unix:" + os.path.join(base, "no-such-server", "native"))


# Sound files ------------------------------------------------------------

def write_noise_wav(path, seconds, rate=CAPTURE_RATE, channels=2, seed=1):
    """16-bit WAV of white noise from a fixed seed; returns its PCM bytes.
    Noise makes every lost, repeated or altered sample show."""
    pcm = random.Random(seed).randbytes(int(seconds * rate) * channels * 2)
    with wave.open(path, "wb") as w:
        w.setnchannels(channels)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(pcm)
    return pcm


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
