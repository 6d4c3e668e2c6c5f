"""The Debian package as a user gets it: installed with apt into a fresh
Debian 12 minbase root, played there through a private PulseAudio server
whose capturing sink shows every sample, and purged again.

Run as root (chroot) after scripts/package:
    python3 -m unittest -v test_package     (in tests/package)
$CHIMELET_DEB names the package (default: the one in build-package/). The
fresh root is made once with debootstrap and kept as build-package/fresh-root.tar;
the packages apt fetches are kept in build-package/apt-archives/.
"""

import glob
import os
import re
import shutil
import struct
import subprocess
import sys
import tarfile
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "system"))
import harness  # noqa: E402

TREE = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
OUT = os.path.join(TREE, "build-package")
ROOT_CACHE = os.path.join(OUT, "fresh-root.tar")
ARCHIVES = os.path.join(OUT, "apt-archives")
MIRROR = "http://deb.debian.org/debian"
SOURCES = """Types: deb
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
"""

# What the program loads at run time, which the package must bring.
RUN_TIME_PACKAGES = ("libsndfile1", "libpulse0", "libasound2")
# What it only recommends, which an install without recommends must leave out.
RECOMMENDED = ("zenity", "kdialog", "libfluidsynth3", "fluid-soundfont-gm", "timgm6mb-soundfont",
               "libavformat59", "libavcodec59", "libswresample4")

# Paths that change whatever is installed or removed, and not by the package:
# apt's and dpkg's own records and caches, logs, and what the test puts in
# the root's /tmp.
VOLATILE = ("/proc", "/sys", "/dev", "/run", "/tmp", "/var/log", "/var/cache/apt",
            "/var/lib/apt", "/var/cache/debconf", "/var/cache/ldconfig",
            "/var/lib/dpkg/status-old", "/var/lib/dpkg/available", "/var/lib/dpkg/lock",
            "/var/lib/dpkg/lock-frontend", "/var/lib/dpkg/triggers/Lock",
            "/var/lib/dpkg/triggers/Unincorp")


def figure(text, *args):
    sys.stderr.write("figure [package] %s\n" % (text % args))


def make_root_cache():
    """debootstrap's minbase bookworm, with the archive's sources, once."""
    os.makedirs(OUT, exist_ok=True)
    work = tempfile.mkdtemp(prefix="fresh-root-", dir=OUT)
    try:
        os.chmod(work, 0o755)  # the root's own /, which apt's user must get through
        started = time.monotonic()
        subprocess.run(["debootstrap", "--variant=minbase", "bookworm", work, MIRROR],
                       check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
        os.remove(os.path.join(work, "etc", "apt", "sources.list"))
        with open(os.path.join(work, "etc", "apt", "sources.list.d", "debian.sources"), "w") as f:
            f.write(SOURCES)
        for deb in glob.glob(os.path.join(work, "var", "cache", "apt", "archives", "*.deb")):
            os.remove(deb)
        with tarfile.open(ROOT_CACHE + ".new", "w") as tar:
            tar.add(work, arcname=".")
        os.rename(ROOT_CACHE + ".new", ROOT_CACHE)
        figure("fresh root made by debootstrap in %.0f s", time.monotonic() - started)
    finally:
        subprocess.run(["rm", "-rf", "--one-file-system", work], check=True)


# Commands run chrooted into the root, in a PID namespace of their own, so
# that nothing they start outlives them. Nothing is mounted there: the test
# may itself run chrooted (CI's fresh machine can be one), where a mount
# namespace's mounts could not be kept from the parent's. debootstrap made
# /dev's nodes, and nothing here needs /proc.
IN_ROOT = ["unshare", "--pid", "--fork", "--kill-child", "chroot"]

ROOT_ENV = {"PATH": "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin",
            "HOME": "/root", "LANG": "C.UTF-8", "DEBIAN_FRONTEND": "noninteractive"}

# The program runs as a user would, with a home of its own (in /tmp): what
# libpulse keeps there (its cookie) is the user's, not the package's.
USER_ENV = {"HOME": "/tmp/home"}


def midi_file(path):
    """A one-note Standard MIDI File."""
    track = bytes([0x00, 0x90, 60, 100, 0x83, 0x60, 0x80, 60, 0, 0x00, 0xFF, 0x2F, 0x00])
    with open(path, "wb") as f:
        f.write(b"MThd" + struct.pack(">IHHH", 6, 0, 1, 480)
                + b"MTrk" + struct.pack(">I", len(track)) + track)


class FreshRoot:
    def __init__(self):
        if not os.path.exists(ROOT_CACHE):
            make_root_cache()
        os.makedirs(ARCHIVES, exist_ok=True)
        # What a run that was killed left behind.
        for stale in glob.glob(os.path.join(OUT, "root-*")):
            subprocess.run(["rm", "-rf", "--one-file-system", stale], check=True)
        self.path = tempfile.mkdtemp(prefix="root-", dir=OUT)
        with tarfile.open(ROOT_CACHE) as tar:
            tar.extractall(self.path, numeric_owner=True)
        os.chmod(self.path, 0o755)
        os.mkdir(os.path.join(self.path, "tmp", "home"), 0o700)
        # The network as this machine has it, for apt.
        if os.path.exists("/etc/resolv.conf"):
            shutil.copyfile("/etc/resolv.conf", os.path.join(self.path, "etc", "resolv.conf"))

    def run(self, *argv, env=None, check=True, timeout=600):
        done = subprocess.run(
            IN_ROOT + [self.path, *argv],
            env=dict(ROOT_ENV, **(env or {})), stdin=subprocess.DEVNULL, capture_output=True,
            text=True, errors="surrogateescape", timeout=timeout)
        if check and done.returncode:
            raise AssertionError("%s in the root: status %d\n%s%s" % (
                " ".join(argv), done.returncode, done.stdout[-3000:], done.stderr[-3000:]))
        return done

    def link_archives(self, source, target):
        """Hard links the packages apt fetched from one cache to the other
        (a path relative to the root is the root's)."""
        source, target = (os.path.join(self.path, p) for p in (source, target))
        for deb in glob.glob(os.path.join(source, "*.deb")):
            if not os.path.exists(os.path.join(target, os.path.basename(deb))):
                os.link(deb, os.path.join(target, os.path.basename(deb)))

    def inner(self, path):
        """The root's own name for a path under it."""
        return "/" + os.path.relpath(path, self.path)

    def packages(self):
        listed = self.run("dpkg-query", "-W", "-f=${Package} ${db:Status-Abbrev}\n").stdout
        return {line.split()[0] for line in listed.splitlines() if line.split()[1:2] == ["ii"]}

    def files(self):
        """Every path in the root but the volatile ones, with its kind."""
        found = set()
        for top, dirs, names in os.walk(self.path):
            inner = self.inner(top) if top != self.path else "/"
            dirs[:] = [d for d in dirs if not self._volatile(os.path.join(inner, d))]
            for name in dirs + names:
                path = os.path.join(inner, name)
                if self._volatile(path):
                    continue
                full = os.path.join(top, name)
                kind = "l" if os.path.islink(full) else "d" if os.path.isdir(full) else "f"
                found.add((path, kind))
        return found

    @staticmethod
    def _volatile(path):
        return any(path == v or path.startswith(v + "/") for v in VOLATILE)

    def close(self):
        subprocess.run(["rm", "-rf", "--one-file-system", self.path], check=True)


class InstalledPackage(harness.SoundTestCase):
    """One install, the checks on it, one purge: each test stands on the
    install of setUpClass, and the purge comes last (test_z)."""

    @classmethod
    def setUpClass(cls):
        debs = ([os.environ["CHIMELET_DEB"]] if os.environ.get("CHIMELET_DEB")
                else glob.glob(os.path.join(OUT, "chimelet_*_amd64.deb")))
        if len(debs) != 1:
            raise RuntimeError("one package wanted (scripts/package), found %r" % debs)
        cls.deb = os.path.abspath(debs[0])
        cls.started = time.monotonic()
        cls.root = FreshRoot()
        try:
            cls.packages_before = cls.root.packages()
            cls.files_before = cls.root.files()
            shutil.copy(cls.deb, os.path.join(cls.root.path, "tmp"))
            cls.root.run("apt-get", "update", "-qq")
            cls.root.link_archives(ARCHIVES, "var/cache/apt/archives")
            cls.install = cls.root.run(
                "apt-get", "install", "-y", "-q", "--no-install-recommends",
                "/tmp/" + os.path.basename(cls.deb))
            cls.root.link_archives("var/cache/apt/archives", ARCHIVES)
            cls.packages_after = cls.root.packages()
            # The private servers' directories in the root's /tmp, so that
            # the program in the root reaches their sockets.
            tempfile.tempdir = os.path.join(cls.root.path, "tmp")
            figure("packages in the fresh root: %d before, %d after the install",
                   len(cls.packages_before), len(cls.packages_after))
        except BaseException:
            cls.root.close()
            raise

    @classmethod
    def tearDownClass(cls):
        tempfile.tempdir = None
        cls.root.close()
        figure("install, checks and purge in %.0f s", time.monotonic() - cls.started)

    def test_lintian(self):
        # Errors and warnings fail; the informational tags are for the report.
        done = subprocess.run(["lintian", "--fail-on", "error,warning", self.deb],
                              capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)

    def test_desktop_entry(self):
        entry = os.path.join(self.root.path, "usr/share/applications/chimelet.desktop")
        done = subprocess.run(["desktop-file-validate", entry], capture_output=True, text=True)
        self.assertEqual(done.stdout + done.stderr, "")
        with open(entry) as f:
            text = f.read()
        self.assertIn("\nNoDisplay=true\n", text)
        self.assertIn("\nExec=chimelet %f\n", text)
        self.assertRegex(text, r"\nMimeType=(audio/[^;\n]+;)+\n")

    def test_what_the_install_pulled_in(self):
        added = self.packages_after - self.packages_before
        self.assertIn("chimelet", added)
        self.assertEqual(set(RUN_TIME_PACKAGES) - self.packages_after, set(), "not installed")
        self.assertEqual(set(RECOMMENDED) & self.packages_after, set(), "installed")
        # chimelet where programs look for it, and its man page.
        self.root.run("test", "-x", "/usr/bin/chimelet")
        self.root.run("test", "-f", "/usr/share/man/man1/chimelet.1.gz")

    def test_plays_a_wav_bit_for_bit(self):
        with harness.PrivatePulse() as server:
            pcm = harness.write_noise_wav(os.path.join(self.root.path, "tmp", "noise.wav"), 1.0)
            mark = server.mark()
            done = self.root.run("/usr/bin/chimelet", "/tmp/noise.wav", check=False,
                                 env=self.server_env(server))
            capture = server.captured_since(mark)
        self.assertEqual((done.returncode, done.stderr), (0, ""))
        self.assertPlayedExactly(capture, pcm)

    def test_alsa_is_there_when_no_server_answers(self):
        # No server and no sound card in the root: the program turns to ALSA,
        # which must be loaded to say that it has no device.
        done = self.root.run("/usr/bin/chimelet", "/usr/share/chimelet/chime.wav", check=False,
                             env=dict(USER_ENV, PULSE_SERVER="unix:/tmp/no-server"), timeout=30)
        self.assertEqual(done.returncode, 1)
        alsa = re.fullmatch(r"chimelet: No sound output is available: sound server: .*; "
                            r"ALSA: (.*)\.\n", done.stderr)
        self.assertIsNotNone(alsa, done.stderr)
        self.assertNotRegex(alsa.group(1), r"libasound|\.so|shared object", done.stderr)

    def test_midi_refused_naming_the_missing_package(self):
        midi_file(os.path.join(self.root.path, "tmp", "tune.mid"))
        with harness.PrivatePulse() as server:
            done = self.root.run("/usr/bin/chimelet", "/tmp/tune.mid", check=False,
                                 env=self.server_env(server), timeout=30)
        if done.stderr == 'chimelet: Cannot play "/tmp/tune.mid": Format not recognised.\n':
            self.skipTest("this chimelet has no MIDI device: it refuses a MIDI file as a format "
                          "it does not know (%r)" % done.stderr)
        self.assertEqual(done.returncode, 1)
        self.assertRegex(done.stderr, r'\Achimelet: [^\n]*"/tmp/tune\.mid"[^\n]*\blibfluidsynth3\b'
                         r'[^\n]*\n\Z')

    def test_other_containers_refused_naming_the_missing_package(self):
        # An M4A, which only FFmpeg's libraries play, none of which the
        # package pulls in.
        subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                        "sine=d=0.3", "-c:a", "aac",
                        os.path.join(self.root.path, "tmp", "tone.m4a")],
                       check=True, stdin=subprocess.DEVNULL)
        with harness.PrivatePulse() as server:
            done = self.root.run("/usr/bin/chimelet", "/tmp/tone.m4a", check=False,
                                 env=self.server_env(server), timeout=30)
        self.assertEqual(done.returncode, 1)
        self.assertRegex(done.stderr, r'\Achimelet: [^\n]*"/tmp/tone\.m4a"[^\n]*\blibavformat59\b'
                         r'[^\n]*\n\Z')

    def test_z_purge_leaves_nothing_behind(self):
        self.root.run("apt-get", "purge", "-y", "-q", "--autoremove", "chimelet")
        self.assertEqual(self.root.packages(), self.packages_before)
        after = self.root.files()
        self.assertEqual((sorted(after - self.files_before), sorted(self.files_before - after)),
                         ([], []))

    def server_env(self, server):
        return dict(USER_ENV, PULSE_SERVER="unix:" + self.root.inner(server.socket))


if __name__ == "__main__":
    unittest.main()
