"""What the Windows build's system tests run in: Wine (wine64, a private
prefix, no debug output, no crash dialog), a private X server with a window
manager, and the private PulseAudio of the Linux tests, whose capturing pipe
sink Wine's sound driver reaches through XDG_RUNTIME_DIR.

One desktop serves every case of a test run: the prefix is made once and its
wineserver kept running, so that each case starts chimelet.exe in a fraction
of a second."""

import os
import select
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "system"))
import harness  # noqa: E402
from harness import die_with_test, kill_group, clean_env  # noqa: E402,F401

WINE = "/usr/lib/wine/wine64"
WINESERVER = "/usr/lib/wine/wineserver"
SCREEN = (1024, 768)


def chimelet_exe():
    return os.environ["CHIMELET_EXE"]


def launcher_exe():
    return os.environ["CHIMELET_LAUNCHER"]


def artifacts_dir():
    path = os.environ.get("CHIMELET_ARTIFACTS") or tempfile.gettempdir()
    os.makedirs(path, exist_ok=True)
    return path


def figure(text, *args):
    """A measured figure, in the test log that CTest keeps."""
    sys.stderr.write("figure [wine] %s\n" % (text % args))


def start_xvfb():
    """A private X server; returns (process, display)."""
    read_end, write_end = os.pipe()
    proc = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "%dx%dx24" % SCREEN,
         "-nolisten", "tcp", "-noreset"],
        pass_fds=[write_end], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
        stderr=subprocess.DEVNULL, start_new_session=True, preexec_fn=die_with_test)
    os.close(write_end)
    number = b""
    deadline = time.monotonic() + 20
    while not number.endswith(b"\n") and time.monotonic() < deadline:
        if select.select([read_end], [], [], 0.5)[0]:
            chunk = os.read(read_end, 16)
            if not chunk:
                break
            number += chunk
    os.close(read_end)
    if not number.strip().isdigit():
        kill_group(proc)
        raise RuntimeError("Xvfb did not start (reported %r)" % number)
    return proc, ":" + number.decode().strip()


class Run:
    def __init__(self, status, stderr, seconds):
        self.status = status
        self.stderr = stderr
        self.seconds = seconds

    def __repr__(self):
        return "Run(status=%r, %.2f s, stderr=%r)" % (self.status, self.seconds, self.stderr)


class Started:
    """A program started under Wine in the background."""

    def __init__(self, argv, env, cwd=None):
        self.argv = argv
        self._err = tempfile.TemporaryFile()
        self.start = time.monotonic()
        self.proc = subprocess.Popen(argv, env=env, cwd=cwd, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=self._err,
                                     start_new_session=True, preexec_fn=die_with_test)

    def running(self):
        return self.proc.poll() is None

    def wait(self, timeout):
        try:
            self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            kill_group(self.proc)
            raise AssertionError("%r still running after %.1f s (stderr: %r)"
                                 % (self.argv[1:], timeout, self.stderr()))
        return Run(self.proc.returncode, self.stderr(), time.monotonic() - self.start)

    def stderr(self):
        self._err.seek(0)
        return self._err.read().decode("utf-8", "replace")

    def close(self):
        if self.proc.returncode is None:
            kill_group(self.proc)
        self._err.close()


class WineDesktop:
    """Xvfb and openbox, the private PulseAudio, and a Wine prefix of its
    own, all torn down by close()."""

    def __init__(self, sound=True):
        self.dir = tempfile.mkdtemp(prefix="chimelet-wine-")
        self.prefix = os.path.join(self.dir, "prefix")
        self.processes = []
        self.pulse = None
        self.desktop = None
        try:
            self.xvfb, self.display = start_xvfb()
            self.processes.append(self.xvfb)
            if sound:
                self.pulse = harness.PrivatePulse()
            # With no window manager every window that Wine shows takes it 2 s
            # to close.
            self._spawn(["openbox", "--sm-disable"], "openbox")
            self._wait_for_window_manager()
            started = time.monotonic()
            self._make_prefix()
            figure("prefix made in %.1f s", time.monotonic() - started)
        except BaseException:
            self.close()
            raise

    def env(self, sound=True, **extra):
        base = self.pulse.env() if (sound and self.pulse) else clean_env(
            XDG_RUNTIME_DIR=os.path.join(self.dir, "no-sound"), HOME=self.dir)
        if not (sound and self.pulse):
            os.makedirs(base["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)
        base.update(WINEPREFIX=self.prefix, WINEDEBUG="-all", DISPLAY=self.display,
                    WINEDLLOVERRIDES="mscoree,mshtml=", LANG="C.UTF-8", LC_ALL="C.UTF-8")
        base.update(extra)
        return base

    def _spawn(self, argv, name):
        log = open(os.path.join(self.dir, name + ".log"), "wb")
        proc = subprocess.Popen(argv, env=self.env(), stdin=subprocess.DEVNULL, stdout=log,
                                stderr=log, start_new_session=True, preexec_fn=die_with_test)
        log.close()
        self.processes.append(proc)
        return proc

    def _wait_for_window_manager(self):
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            done = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"],
                                  env=self.env(), capture_output=True, text=True)
            if "window id" in done.stdout:
                return
            time.sleep(0.05)
        raise RuntimeError("openbox did not start")

    def wine(self, *args, timeout=120, sound=True):
        return subprocess.run([WINE, *args], env=self.env(sound=sound), stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=timeout)

    def _make_prefix(self):
        done = self.wine("wineboot", "-i")
        if done.returncode:
            raise RuntimeError("wineboot failed: %r" % done.stderr)
        # A crash fails the test at once instead of waiting on a dialog that
        # nobody sees.
        done = self.wine("reg", "add", r"HKCU\Software\Wine\WineDbg", "/v", "ShowCrashDialog",
                         "/t", "REG_DWORD", "/d", "0", "/f")
        if done.returncode:
            raise RuntimeError("reg add failed: %r" % done.stderr)
        # The wineserver stays up between the cases (until close), so that no
        # case pays for its start.
        subprocess.run([WINESERVER, "-p"], env=self.env(), check=True)

    def start(self, args, sound=True, cwd=None):
        """chimelet.exe with `args` as Wine passes a Unix argument vector."""
        return Started([WINE, chimelet_exe(), *args], self.env(sound=sound), cwd=cwd)

    def start_command_line(self, command_line, show=None, inherit=True, sound=True, cwd=None):
        """chimelet.exe with exactly `command_line` (argument 0 included),
        through the tests' launcher: CreateProcessA with the caller's show
        request `show` (an SW_ value) or none, and the launcher's standard
        error handle given to chimelet or not."""
        env = self.env(sound=sound, CHIMELET_COMMAND_LINE=command_line,
                       CHIMELET_SHOW="" if show is None else str(show),
                       CHIMELET_INHERIT="1" if inherit else "0")
        return Started([WINE, launcher_exe(), chimelet_exe()], env, cwd=cwd)

    def windows_path(self, unix_path):
        """The path under Wine's drive Z: (the Unix root)."""
        return "Z:" + os.path.abspath(unix_path).replace("/", "\\")

    def program_windows(self, program="chimelet.exe"):
        """(name, width, height) of every window of `program` that is mapped
        on the X screen. Wine maps every window that is shown, one of zero
        size as a 1x1 X window."""
        done = subprocess.run(["xwininfo", "-root", "-tree"], env=self.env(),
                              capture_output=True, text=True)
        found = []
        for line in done.stdout.splitlines():
            line = line.strip()
            if not line.startswith("0x") or '("%s"' % program not in line:
                continue
            window = line.split()[0]
            info = subprocess.run(["xwininfo", "-id", window], env=self.env(),
                                  capture_output=True, text=True).stdout
            if "Map State: IsViewable" not in info:
                continue
            size = {}
            for l in info.splitlines():
                key, _, value = l.strip().partition(":")
                if key in ("Width", "Height"):
                    size[key] = int(value)
            name = line.split('"')[1] if line.split()[1].startswith('"') else ""
            found.append((name, size.get("Width", 0), size.get("Height", 0)))
        return sorted(found)

    def screenshot(self, name):
        """A PNG of the whole screen, kept as an artifact; returns its path."""
        path = os.path.join(artifacts_dir(), name + ".png")
        subprocess.run(["import", "-window", "root", path], env=self.env(), check=True,
                       capture_output=True)
        return path

    def close(self):
        if os.path.isdir(self.prefix):
            subprocess.run([WINESERVER, "-k"], env=self.env(), capture_output=True)
            subprocess.run([WINESERVER, "-w"], env=self.env(), capture_output=True, timeout=30)
        for proc in reversed(self.processes):
            kill_group(proc)
        if self.pulse is not None:
            self.pulse.close()
        shutil.rmtree(self.dir, ignore_errors=True)
