"""The Windows build under Wine: chimelet.exe against the private PulseAudio
(every played sample captured), on a private X screen with a window manager.
One desktop and one Wine prefix serve every case (setUpModule)."""

import os
import random
import shutil
import struct
import subprocess
import tempfile
import time
import unittest
import wave

import wine_desktop
from wine_desktop import WineDesktop, figure

RATE = 48000
FRAME = 4  # 16-bit stereo
TICK = 0.2
# Wine's start of a process and its sound driver's start, on a loaded machine.
BOUND = 3.0
TITLE = "chimelet"
# What Wine maps of the program started with no show request: its one shown
# window, the main form of zero size, as a 1x1 X window with nothing drawn in
# it (Windows itself shows nothing of it); the application window, a tool
# window, is not shown. Anything else mapped, or larger, is a window on the
# screen.
UNSEEN = [("FormMyChimeletMain", 1, 1)]

desktop = None
media = None


def setUpModule():
    global desktop, media
    media = tempfile.mkdtemp(prefix="chimelet-wine-media-")
    desktop = WineDesktop()


def tearDownModule():
    if desktop is not None:
        desktop.close()
    shutil.rmtree(media, ignore_errors=True)


def noise_wav(name, seconds, seed=1):
    """A 16-bit 48 kHz stereo WAV of noise with no zero frame in it; returns
    (path, its samples)."""
    rng = random.Random(seed)
    frames = int(RATE * seconds)
    samples = [rng.randint(-12000, 12000) or 1 for _ in range(frames * 2)]
    pcm = struct.pack("<%dh" % len(samples), *samples)
    path = os.path.join(media, name)
    with wave.open(path, "wb") as f:
        f.setnchannels(2)
        f.setsampwidth(2)
        f.setframerate(RATE)
        f.writeframes(pcm)
    return path, pcm


def sox(*args):
    subprocess.run(["sox", *args], check=True, capture_output=True)


def ffmpeg(*args):
    subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y", *args], check=True,
                   capture_output=True)


def midi_file(name):
    """A type-0 MIDI file of one note of about a second."""
    track = bytes([0x00, 0x90, 60, 100, 0x83, 0x60, 0x80, 60, 0, 0x00, 0xFF, 0x2F, 0x00])
    data = (b"MThd" + struct.pack(">IHHH", 6, 0, 1, 480) +
            b"MTrk" + struct.pack(">I", len(track)) + track)
    path = os.path.join(media, name)
    with open(path, "wb") as f:
        f.write(data)
    return path


def played_as_written(test, captured, pcm):
    """The captured sound holds `pcm` in order and unchanged. Wine's wave
    device may drop up to 480 frames at the very end and now and then inserts
    a short run of zero frames (noise in these files has no zero frame, so a
    zero frame is never the file's): exactly that is allowed. Returns
    (frames dropped at the end, zero frames inserted)."""
    start = captured.find(pcm[:64])
    test.assertGreaterEqual(start, 0, "the start of the sound is not in the capture")
    test.assertEqual(start % FRAME, 0)
    i, j, inserted, runs = 0, start, 0, []
    zero = b"\0" * FRAME
    while i < len(pcm) and j < len(captured):
        if captured[j:j + FRAME] == pcm[i:i + FRAME]:
            # Runs of equal bytes at once, for speed.
            n = FRAME
            while (i + n * 2 <= len(pcm) and captured[j + n:j + n * 2] == pcm[i + n:i + n * 2]):
                n *= 2
            i += n
            j += n
            continue
        if len(pcm) - i <= 480 * FRAME:
            # The end that Wine may drop: what of it comes after a gap (it
            # sometimes plays the last period only after half a second of
            # silence) counts as dropped.
            break
        test.assertEqual(captured[j:j + FRAME], zero,
                         "frame %d differs from the file's (not a zero frame)" % (i // FRAME))
        # Zero frames inserted before frame i of the file: one run.
        if not runs or runs[-1][0] != i // FRAME:
            runs.append([i // FRAME, 0])
        runs[-1][1] += 1
        j += FRAME
        inserted += 1
    dropped = (len(pcm) - i) // FRAME
    test.assertLessEqual(dropped, 480, "%d frames missing at the end" % dropped)
    test.assertLessEqual(inserted, RATE // 10, "%d zero frames inserted, in runs (at frame, "
                         "frames): %r" % (inserted, runs))
    return dropped, inserted


class Playback(unittest.TestCase):

    def test_wav_noise_plays_unchanged_and_ends_in_time(self):
        path, pcm = noise_wav("noise.wav", 1.5)
        mark = desktop.pulse.mark()
        run = desktop.start([desktop.windows_path(path)]).wait(20)
        self.assertEqual(run.status, 0, run)
        self.assertEqual(run.stderr, "")
        captured = desktop.pulse.captured_since(mark, settle=0.5)
        dropped, inserted = played_as_written(self, captured, pcm)
        self.assertLess(run.seconds, TICK + 1.5 + BOUND, run)
        figure("WAV 1.5 s: ended %.2f s after start; %d frames dropped at the end, %d zero "
               "frames inserted", run.seconds, dropped, inserted)

    def test_mp3_plays_and_ends_with_zero(self):
        wav, _ = noise_wav("for-mp3.wav", 1.0, seed=2)
        mp3 = os.path.join(media, "noise.mp3")
        subprocess.run(["lame", "--quiet", "-b", "128", wav, mp3], check=True)
        mark = desktop.pulse.mark()
        run = desktop.start([desktop.windows_path(mp3)]).wait(20)
        self.assertEqual(run.status, 0, run)
        self.assertTrue(desktop.pulse.sound_since(mark), "nothing was heard")
        self.assertLess(run.seconds, TICK + 1.0 + BOUND, run)
        figure("MP3 1 s: ended %.2f s after start", run.seconds)

    def test_avi_with_a_picture_puts_nothing_on_the_screen(self):
        avi = os.path.join(media, "picture.avi")
        ffmpeg("-f", "lavfi", "-i", "testsrc=size=320x240:rate=10:duration=2",
               "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=2",
               "-c:v", "msvideo1", "-c:a", "pcm_s16le", "-ac", "2", avi)
        mark = desktop.pulse.mark()
        started = desktop.start([desktop.windows_path(avi)])
        try:
            desktop.pulse.wait_for_sound(mark, seconds=10)
            time.sleep(0.5)
            during = desktop.program_windows()
            shot = desktop.screenshot("avi-while-playing")
            run = started.wait(20)
        finally:
            started.close()
        self.assertEqual(during, UNSEEN, "the picture reached the screen")
        self.assertEqual(screen_colours(shot), 1, "the screen shows something: %s" % shot)
        self.assertEqual(run.status, 0, run)
        self.assertLess(run.seconds, TICK + 2.0 + BOUND, run)
        figure("AVI 2 s with a picture: ended %.2f s after start, nothing mapped", run.seconds)

    def test_midi_without_a_synthesizer_ends_by_the_watchdog(self):
        mid = midi_file("note.mid")
        run = desktop.start([desktop.windows_path(mid)]).wait(30)
        self.assertEqual(run.status, 1, run)
        self.assertRegex(program_lines(run.stderr), r'^chimelet: The sound of ".*note\.mid" could not be played:'
                         r' the playback failed at 0 of \d+ ms\n$')
        length_s = int(program_lines(run.stderr).split(" of ")[-1].split()[0]) / 1000
        # The watchdog's deadline: the length and max(3 s, a quarter of it).
        self.assertGreater(run.seconds, TICK + length_s + 3.0 - 0.5, run)
        self.assertLess(run.seconds, TICK + length_s + 3.0 + BOUND, run)
        figure("MIDI %.2f s, no synthesizer: ended by the watchdog %.2f s after start",
               length_s, run.seconds)

    def test_names_outside_code_page_1252_play(self):
        for name in ("звук.wav", "音.wav"):
            path, _ = noise_wav(name, 0.5, seed=3)
            mark = desktop.pulse.mark()
            run = desktop.start([desktop.windows_path(path)]).wait(20)
            self.assertEqual(run.status, 0, (name, run))
            self.assertTrue(desktop.pulse.sound_since(mark), "%s: nothing was heard" % name)


def screen_colours(png):
    """How many colours a screenshot has (1: nothing but the background)."""
    done = subprocess.run(["identify", "-format", "%k", png], capture_output=True, text=True,
                          check=True)
    return int(done.stdout)


class Arguments(unittest.TestCase):
    """The argument as the command line gives it, through the launcher, so
    that the command line is exactly as written."""

    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="args ", dir=media)
        cls.wav, _ = noise_wav(os.path.join(cls.dir, "a.wav"), 0.5, seed=4)
        shutil.copy(cls.wav, os.path.join(cls.dir, "my sound.wav"))
        cls.exe = desktop.windows_path(wine_desktop.chimelet_exe())

    def command(self, rest):
        return '"%s" %s' % (self.exe, rest)

    def test_statuses_and_timing(self):
        d = desktop.windows_path(self.dir)
        plays = [
            ("\"\" before the path", '"" "%s\\a.wav"' % d),
            ("a name with spaces quoted", '"%s\\my sound.wav"' % d),
            ("further arguments ignored", '"%s\\a.wav" "%s\\missing.wav"' % (d, d)),
        ]
        ends_at_tick = [
            ("no argument", ""),
            ("an unquoted path with a space", "%s\\my sound.wav" % d),
            ("a directory", '"%s"' % d),
            ("a missing file", '"%s\\missing.wav"' % d),
            ("a wildcard name", '"%s\\*.wav"' % d),
            ("a wildcard name (?)", '"%s\\?.wav"' % d),
        ]
        for name, rest in plays:
            mark = desktop.pulse.mark()
            run = desktop.start_command_line(self.command(rest)).wait(20)
            self.assertEqual(run.status, 0, (name, run))
            self.assertTrue(desktop.pulse.sound_since(mark), "%s: nothing was heard" % name)
        for name, rest in ends_at_tick:
            mark = desktop.pulse.mark()
            run = desktop.start_command_line(self.command(rest)).wait(20)
            self.assertEqual(run.status, 0, (name, run))
            self.assertEqual(run.stderr, "", name)
            self.assertLess(run.seconds, TICK + BOUND, (name, run))
            figure("%s: ended %.2f s after start", name, run.seconds)
            self.assertFalse(desktop.pulse.sound_since(mark), "%s: something was played" % name)


class Refusal(unittest.TestCase):

    def test_text_named_wav_shows_the_box_and_return_ends_with_one(self):
        path = os.path.join(media, "text.wav")
        with open(path, "w") as f:
            f.write("not a sound\n" * 20)
        started = desktop.start([desktop.windows_path(path)])
        try:
            box = wait_for_window(TITLE, 15)
            self.assertIsNotNone(box, "no box titled %r appeared" % TITLE)
            time.sleep(0.3)
            desktop.screenshot("error-box")
            self.assertTrue(started.running(), "the program ended while the box was up")
            press_return(box, started)
            run = started.wait(10)
        finally:
            started.close()
        self.assertEqual(run.status, 1, run)
        self.assertRegex(run.stderr, r"^chimelet: .+\n$")
        self.assertTrue(run.stderr.rstrip("\n").endswith("."), run.stderr)

    def test_without_a_standard_error_the_box_is_the_only_word(self):
        path = os.path.join(media, "text2.wav")
        with open(path, "w") as f:
            f.write("not a sound\n" * 20)
        started = desktop.start_command_line('"%s" "%s"' % (
            desktop.windows_path(wine_desktop.chimelet_exe()), desktop.windows_path(path)),
            inherit=False)
        try:
            box = wait_for_window(TITLE, 15)
            self.assertIsNotNone(box, "no box titled %r appeared" % TITLE)
            press_return(box, started)
            run = started.wait(10)
        finally:
            started.close()
        self.assertEqual(run.status, 1, run)
        self.assertEqual(run.stderr, "")

    def test_no_sound_server_ends_with_one_and_the_line_promptly(self):
        path, _ = noise_wav("nowhere.wav", 1.0, seed=5)
        run = desktop.start([desktop.windows_path(path)], sound=False).wait(20)
        self.assertEqual(run.status, 1, run)
        self.assertRegex(program_lines(run.stderr), r'^chimelet: The sound of ".*nowhere\.wav" could not be '
                         r'played: the playback failed at 0 of \d+ ms\n$')
        self.assertLess(run.seconds, TICK + BOUND, run)
        figure("no sound server: ended %.2f s after start", run.seconds)


def program_lines(stderr):
    """The lines of stderr that are chimelet's: Wine's ALSA driver, tried
    when no sound server answers, writes alsa-lib's complaints there too."""
    return "".join(l for l in stderr.splitlines(True) if not l.startswith("ALSA lib "))


def xdotool(*args):
    return subprocess.run(["xdotool", *args], env=desktop.env(), capture_output=True, text=True)


def press_return(box, started, seconds=10):
    """Return on the box, again until the program ends: a box found the moment
    it is mapped may not take keys yet."""
    deadline = time.monotonic() + seconds
    while started.running() and time.monotonic() < deadline:
        xdotool("windowactivate", "--sync", box)
        xdotool("key", "--window", box, "Return")
        wait_until = time.monotonic() + 0.5
        while started.running() and time.monotonic() < wait_until:
            time.sleep(0.05)


def wait_for_window(name, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        found = xdotool("search", "--onlyvisible", "--name", "^%s$" % name).stdout.split()
        if found:
            return found[0]
        time.sleep(0.1)
    return None


class ShowRequests(unittest.TestCase):
    """The caller's show request, passed in the start-up information."""

    def start_playing(self, show, seconds):
        path, _ = noise_wav("show-%d.wav" % show, seconds, seed=6)
        mark = desktop.pulse.mark()
        started = desktop.start_command_line('"%s" "%s"' % (
            desktop.windows_path(wine_desktop.chimelet_exe()), desktop.windows_path(path)),
            show=show)
        desktop.pulse.wait_for_sound(mark, seconds=10)
        return started

    def test_maximised_puts_the_form_on_the_screen_until_the_end(self):
        started = self.start_playing(3, 2.0)  # SW_SHOWMAXIMIZED
        try:
            time.sleep(0.3)
            during = desktop.program_windows()
            time.sleep(1.0)
            later = desktop.program_windows()
            run = started.wait(20)
        finally:
            started.close()
        self.assertEqual(run.status, 0, run)
        for windows in (during, later):
            big = [w for w in windows if w[0] == "FormMyChimeletMain"
                   and w[1] >= wine_desktop.SCREEN[0] - 50 and w[2] >= wine_desktop.SCREEN[1] - 100]
            self.assertTrue(big, "no maximised main form while playing: %r" % windows)
        self.assertEqual(desktop.program_windows(), [], "a window stayed after the end")

    def test_minimised_without_activation_shows_nothing(self):
        started = self.start_playing(7, 1.5)  # SW_SHOWMINNOACTIVE
        try:
            time.sleep(0.3)
            during = desktop.program_windows()
            run = started.wait(20)
        finally:
            started.close()
        self.assertEqual(run.status, 0, run)
        # The application window is minimised (an icon, not mapped) and the
        # main form is not shown.
        self.assertEqual(during, [])

    def test_no_request_shows_nothing(self):
        started = self.start_playing(1, 1.5)  # SW_SHOWNORMAL: as with none
        try:
            time.sleep(0.3)
            during = desktop.program_windows()
            shot = desktop.screenshot("playing-unseen")
            run = started.wait(20)
        finally:
            started.close()
        self.assertEqual(run.status, 0, run)
        self.assertEqual(during, UNSEEN)
        self.assertEqual(screen_colours(shot), 1, "the screen shows something: %s" % shot)


class Taskbar(unittest.TestCase):
    """In Wine's virtual desktop with its taskbar (explorer /desktop=shell):
    a program with a window of its own gets a button there; chimelet, while
    it plays, none. The desktop is started alone first, so that its empty
    taskbar is seen before any program joins it."""

    DESKTOP = "shell"

    def in_desktop(self, *program):
        """`explorer /desktop=shell,800x600` with `program`: the first one
        makes the desktop (and stays up, even with nothing to run), a later one
        starts the program in it."""
        started = wine_desktop.Started(
            [wine_desktop.WINE, "explorer", "/desktop=%s,800x600" % self.DESKTOP, *program],
            desktop.env())
        self.started.append(started)
        return started

    def desktop_geometry(self):
        """(width, height, x, y) of the desktop's window on the X screen."""
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            tree = subprocess.run(["xwininfo", "-root", "-tree"], env=desktop.env(),
                                  capture_output=True, text=True).stdout
            for line in tree.splitlines():
                if '"%s - Wine desktop"' % self.DESKTOP in line:
                    # "WxH+X+Y  +ABSX+ABSY": the desktop's size and its place on the screen.
                    size, absolute = line.split()[-2], line.split()[-1]
                    width, height = map(int, size.split("+")[0].split("x"))
                    x, y = map(int, absolute.lstrip("+").split("+"))
                    return width, height, x, y
            time.sleep(0.1)
        self.fail("Wine's desktop did not appear")

    def taskbar(self, name):
        """The desktop's taskbar strip, as a PNG kept as an artifact."""
        width, height, x, y = self.geometry
        shot = desktop.screenshot("taskbar-" + name + "-screen")
        strip = os.path.join(wine_desktop.artifacts_dir(), "taskbar-" + name + ".png")
        subprocess.run(["convert", shot, "-crop", "%dx%d+%d+%d" % (width, 24, x, y + height - 24),
                        "+repage", strip], check=True, capture_output=True)
        return strip

    def differs(self, a, b):
        done = subprocess.run(["compare", "-metric", "AE", a, b, "null:"], capture_output=True,
                              text=True)
        return float(done.stderr.split()[0]) > 0

    def settled_taskbar(self, name):
        """The strip once it has stopped changing (the taskbar is drawn a
        moment after the desktop's window appears)."""
        deadline = time.monotonic() + 20
        last = self.taskbar(name)
        while time.monotonic() < deadline:
            time.sleep(0.5)
            now = self.taskbar(name + "-again")
            if not self.differs(last, now):
                return last
            os.replace(now, last)
        self.fail("the taskbar kept changing: %s" % last)

    def processes(self, program="chimelet.exe"):
        """Process ids of `program` in this run's Wine prefix."""
        found = []
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                with open("/proc/%s/cmdline" % pid, "rb") as f:
                    argv = f.read().split(b"\0")
                with open("/proc/%s/environ" % pid, "rb") as f:
                    environ = f.read().split(b"\0")
            except OSError:
                continue
            if (any(a.lower().endswith(program.encode()) for a in argv) and
                    ("WINEPREFIX=" + desktop.prefix).encode() in environ):
                found.append(int(pid))
        return found

    def setUp(self):
        self.started = []

    def tearDown(self):
        # Everything started in the desktop, the desktop last; the wineserver
        # and the other cases' prefix stay as they are.
        for started in reversed(self.started):
            started.close()
        for program in ("chimelet.exe", "notepad.exe"):
            for pid in self.processes(program):
                os.kill(pid, 9)

    def wait_for_change(self, name, since, seconds=20):
        """The strip once it differs from `since`, then has stopped changing."""
        deadline = time.monotonic() + seconds
        shot = self.taskbar(name)
        while not self.differs(since, shot) and time.monotonic() < deadline:
            time.sleep(0.3)
            shot = self.taskbar(name)
        return self.settled_taskbar(name) if self.differs(since, shot) else shot

    def test_no_button_while_playing_where_a_windowed_program_gets_one(self):
        self.in_desktop()
        self.geometry = self.desktop_geometry()
        empty = self.settled_taskbar("empty")

        path, _ = noise_wav("taskbar.wav", 8.0, seed=7)
        mark = desktop.pulse.mark()
        self.in_desktop(wine_desktop.chimelet_exe(), desktop.windows_path(path))
        desktop.pulse.wait_for_sound(mark, seconds=10)
        during = []
        for i in range(3):
            time.sleep(0.5)
            during.append(self.taskbar("playing-%d" % i))
        # Wine's taskbar looks at its windows again only when a window is
        # made, destroyed or activated, so a button chimelet had might not be
        # drawn yet: a program started now makes it look, and gets a button.
        self.in_desktop("notepad")
        both = self.wait_for_change("notepad-while-playing", empty)
        self.assertTrue(self.processes(), "chimelet ended before notepad's button showed")
        deadline = time.monotonic() + 20
        while self.processes() and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertFalse(self.processes(), "chimelet did not end after the sound")
        # chimelet's windows destroyed: the taskbar looks again.
        time.sleep(1.0)
        alone = self.settled_taskbar("notepad-alone")

        for shot in during:
            self.assertFalse(self.differs(empty, shot),
                             "the taskbar shows a button while chimelet plays: %s" % shot)
        self.assertTrue(self.differs(empty, alone), "a windowed program's button does not show")
        self.assertFalse(self.differs(alone, both),
                         "beside notepad's, the taskbar showed a button while chimelet played: %s"
                         % both)


if __name__ == "__main__":
    unittest.main()
