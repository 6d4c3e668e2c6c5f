"""Containers and codecs that libsndfile does not read play through FFmpeg;
files that would make FFmpeg open other files are refused."""

import array
import os
import shutil
import subprocess
import unittest

from harness import CAPTURE_RATE, ServerTestCase, escaped, sound_ms

TONE_SECONDS = 1.0
TONE = ["-f", "lavfi", "-i", "sine=f=440:d=%g:r=48000" % TONE_SECONDS]
PICTURE = ["-f", "lavfi", "-i", "testsrc=d=%g:s=64x48:r=25" % TONE_SECONDS]

# Each file kind: its name and how Debian's ffmpeg makes it from the tone
# (and a picture where the kind has one).
KINDS = [
    ("aac.m4a", TONE + ["-ac", "2", "-c:a", "aac"]),
    ("alac.m4a", TONE + ["-ac", "2", "-c:a", "alac"]),
    ("picture.mp4", TONE + PICTURE + ["-ac", "2", "-c:a", "aac", "-c:v", "mpeg4"]),
    ("opus.webm", TONE + ["-ac", "2", "-c:a", "libopus"]),
    ("aac.mov", TONE + ["-ac", "2", "-c:a", "aac"]),
    ("ac3-5.1.mkv", TONE + ["-ac", "6", "-c:a", "ac3"]),
    ("eac3-5.1.mkv", TONE + ["-ac", "6", "-c:a", "eac3"]),
    ("sound.wma", TONE + ["-ac", "2", "-c:a", "wmav2"]),
    ("picture.avi", TONE + PICTURE + ["-ac", "2", "-c:a", "pcm_s16le", "-c:v", "mpeg4"]),
    ("theora.ogg", TONE + PICTURE + ["-ac", "2", "-c:a", "libvorbis", "-c:v", "libtheora"]),
    ("sound.wv", TONE + ["-ac", "2", "-c:a", "wavpack"]),
    ("sound.gsm", TONE + ["-ac", "1", "-ar", "8000", "-c:a", "libgsm", "-f", "gsm"]),
    ("program.mpg", TONE + PICTURE + ["-ac", "2", "-c:a", "mp2", "-c:v", "mpeg1video",
                                      "-f", "mpeg"]),
    ("transport.ts", TONE + ["-ac", "2", "-c:a", "mp2", "-f", "mpegts"]),
]


def write_module(path):
    """A ProTracker module ("M.K.", four channels): one pattern whose first
    row sets three ticks a row and plays a looped square wave, and whose
    sixteenth row ends the song: 16 rows of 60 ms, 0.96 s."""
    samples = b"".join(
        (b"square".ljust(22, b"\0") + (16).to_bytes(2, "big") + bytes([0, 64]) +
         (0).to_bytes(2, "big") + (16).to_bytes(2, "big")) if i == 0 else
        (b"\0" * 22 + (0).to_bytes(2, "big") + bytes([0, 0]) + (0).to_bytes(2, "big") +
         (1).to_bytes(2, "big"))
        for i in range(31))
    header = b"chimelet test".ljust(20, b"\0") + samples + bytes([1, 127]) + bytes(128) + b"M.K."
    rows = []
    for row in range(64):
        cells = [bytes(4)] * 4
        if row == 0:
            period = 428  # C-2
            cells[0] = bytes([0x00 | (period >> 8), period & 0xFF, 0x10 | 0xF, 3])  # sample 1, F03
        if row == 15:
            cells[1] = bytes([0, 0, 0xD, 0])  # pattern break: the song's end
        rows.append(b"".join(cells))
    square = bytes([0x60] * 16 + [0xA0] * 16)
    with open(path, "wb") as f:
        f.write(header + b"".join(rows) + square)


MODULE_SECONDS = 0.96


def make(path, arguments):
    subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", *arguments, path], check=True,
                   stdin=subprocess.DEVNULL, timeout=60)


def sounding_seconds(capture):
    samples = array.array("h", capture)
    loud = [i for i in range(0, len(samples), 2) if abs(samples[i]) > 200]
    return (loud[-1] - loud[0]) / 2 / CAPTURE_RATE if loud else 0.0


@unittest.skipUnless(shutil.which("ffmpeg"), "ffmpeg makes the files")
class Ffmpeg(ServerTestCase):

    def test_every_kind_plays_whole_and_ends_with_success(self):
        for name, arguments in KINDS:
            with self.subTest(name):
                path = self.path(name)
                make(path, arguments)
                run, capture = self.play([path])
                self.assertQuietSuccess(run)
                # The tone from its start to its end; no codec's padding
                # sounds, and none of it is left out.
                self.assertAlmostEqual(sounding_seconds(capture), TONE_SECONDS, delta=0.08,
                                       msg="%d ms of sound" % sound_ms(capture))

    def test_a_tracker_module_plays_its_song_once(self):
        path = self.path("song.mod")
        write_module(path)
        run, capture = self.play([path])
        self.assertQuietSuccess(run)
        self.assertAlmostEqual(sounding_seconds(capture), MODULE_SECONDS, delta=0.1,
                               msg="%d ms of sound" % sound_ms(capture))

    def assertNothingElseOpened(self, path, others):
        """chimelet refuses `path` in its one line, plays nothing and opens
        none of `others` (strace watches every file it opens)."""
        log = self.path("opened.log")
        mark = self.server.mark()
        done = subprocess.run(["strace", "-f", "-qq", "-e", "trace=open,openat", "-o", log,
                               os.environ["CHIMELET"], path],
                              # LeakSanitizer does not run under a tracer.
                              env=self.server.env(ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "")
                                                  + ":detect_leaks=0"),
                              capture_output=True, text=True, timeout=30,
                              stdin=subprocess.DEVNULL)
        capture = self.server.captured_since(mark)
        self.assertEqual(done.returncode, 1, done.stderr)
        self.assertEqual(done.stdout, "")
        self.assertEqual(done.stderr.count("\n"), 1, done.stderr)
        self.assertIn('"%s"' % escaped(path), done.stderr)
        self.assertEqual(capture.count(0), len(capture), "something was played")
        with open(log) as f:
            opened = f.read()
        self.assertIn(os.path.basename(path), opened)
        for other in others:
            self.assertNotIn(other, opened)

    @unittest.skipUnless(shutil.which("strace"), "strace watches what is opened")
    def test_concatenations_and_playlists_are_refused_and_nothing_else_is_opened(self):
        make(self.path("first.wav"), TONE)
        make(self.path("second.ts"), TONE + ["-c:a", "mp2", "-f", "mpegts"])
        concat = self.path("concat.ogg")
        with open(concat, "w") as f:
            f.write("ffconcat version 1.0\nfile first.wav\nfile second.ts\n")
        playlist = self.path("playlist.mp3")
        with open(playlist, "w") as f:
            f.write("#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1.0,\nsecond.ts\n"
                    "#EXT-X-ENDLIST\n")
        for path in (concat, playlist):
            with self.subTest(os.path.basename(path)):
                self.assertNothingElseOpened(path, ["first.wav", "second.ts"])

    def test_a_file_without_sound_is_refused_with_the_reason(self):
        path = self.path("silent-film.mp4")
        make(path, PICTURE + ["-c:v", "mpeg4"])
        run, capture = self.play([path])
        self.assertRefusal(run, '"%s"' % escaped(path), "no sound")
        self.assertEqual(capture.count(0), len(capture))


if __name__ == "__main__":
    unittest.main()
