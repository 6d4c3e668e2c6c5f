"""MIDI files play through the synthesizer with the system's sound set."""

import array
import os
import shutil
import subprocess
import time
import unittest

from harness import (CAPTURE_RATE, Chimelet, ServerTestCase, SLACK_SECONDS, TICK_SECONDS,
                     escaped)
from midi_files import (SMPTE_SECONDS, TEMPO_CHANGE_SECONDS, notes, rmid, smf, smpte_song,
                        tempo_change_song, track)

RELEASE_SECONDS = 1.5
SOUND_SETS = "/usr/share/sounds"


def sounding_span(capture, floor=2):
    """Seconds from the first to the last sample above `floor`."""
    samples = array.array("h", capture)
    loud = [i for i in range(0, len(samples), 2)
            if abs(samples[i]) > floor or abs(samples[i + 1]) > floor]
    if not loud:
        return 0.0
    return (loud[-1] - loud[0]) / 2 / CAPTURE_RATE


def has_sound_set():
    return any(os.path.exists(os.path.join(SOUND_SETS, p)) for p in
               ("sf2/default-GM.sf2", "sf2/FluidR3_GM.sf2", "sf2/TimGM6mb.sf2"))


def compressed_sound_set():
    """(file, name) of an installed .sf3 sound set that chimelet looks for
    by that name in sf3/ and whose samples are compressed (the name may be
    the system's link to an uncompressed .sf2), or None."""
    for name in ("FluidR3Mono_GM.sf3", "MuseScore_General.sf3", "default-GM.sf3"):
        file = os.path.realpath(os.path.join(SOUND_SETS, "sf3", name))
        try:
            with open(file, "rb") as f:
                head = f.read(36)
        except OSError:
            continue
        # The version in the INFO list's first chunk, ifil: 3 for compressed samples.
        if head[:4] == b"RIFF" and head[24:28] == b"ifil" and head[32:34] == b"\x03\x00":
            return file, name
    return None


@unittest.skipUnless(has_sound_set(), "no General MIDI sound set (fluid-soundfont-gm)")
class Midi(ServerTestCase):

    def test_songs_play_whole_with_their_tempo_map_and_release(self):
        cases = [
            ("type0.mid", tempo_change_song(0), TEMPO_CHANGE_SECONDS),
            ("type1.mid", tempo_change_song(1), TEMPO_CHANGE_SECONDS),
            ("wrapped.rmi", rmid(tempo_change_song(1)), TEMPO_CHANGE_SECONDS),
            ("smpte.kar", smpte_song(), SMPTE_SECONDS),
            # Named for another device: the content decides.
            ("misnamed.wav", tempo_change_song(0), TEMPO_CHANGE_SECONDS),
        ]
        for name, data, seconds in cases:
            with self.subTest(name):
                path = self.path(name)
                with open(path, "wb") as f:
                    f.write(data)
                run, capture = self.play([path], timeout=20)
                self.assertQuietSuccess(run)
                span = sounding_span(capture)
                # The notes sound to the song's end, the release fades out
                # within its 1.5 s, and the run ends only once it was heard.
                self.assertGreater(span, seconds - 0.05)
                self.assertLess(span, seconds + RELEASE_SECONDS + 0.05)
                self.assertGreater(run.seconds, seconds + RELEASE_SECONDS)
                self.assertLess(run.seconds,
                                TICK_SECONDS + seconds + RELEASE_SECONDS + SLACK_SECONDS)

    def test_a_song_without_notes_plays_its_length_of_silence(self):
        path = self.path("rests.mid")
        with open(path, "wb") as f:
            f.write(smf(0, [track([(960, b"\xb0\x07\x64")])]))  # one controller, at 1 s
        run, capture = self.play([path])
        self.assertQuietSuccess(run)
        self.assertEqual(sounding_span(capture, floor=0), 0.0)
        self.assertGreater(run.seconds, 1.0 + RELEASE_SECONDS)

    def test_damaged_files_are_refused_at_open_with_what_is_wrong(self):
        song = tempo_change_song(0)
        cases = [
            ("cut short in its header", song[:12], "is cut short in its header"),
            ("cut short inside a track", smf(0, [b"MTrk\x00\x00\x00\x03\x00\x90\x40"]),
             "is cut short inside a track"),
            ("a track longer than the file",
             song[:18] + (0x7FFFFFFF).to_bytes(4, "big") + song[22:], "has a track longer than the file"),
            ("no tracks", smf(0, []), "has no tracks"),
            ("longer than an hour",
             smf(0, [track([(0x0FFFFFFF, b"\x90\x40\x40")])], division=1), "longer than an hour"),
            ("not MIDI", b"This is no song at all, only text.\n" * 4, "not a MIDI file"),
            ("an empty RMID", b"RIFF\x04\x00\x00\x00RMID", "no MIDI data"),
        ]
        for what, data, phrase in cases:
            with self.subTest(what):
                path = self.path("damaged.mid")
                with open(path, "wb") as f:
                    f.write(data)
                run, capture = self.play([path])
                self.assertRefusal(run, '"%s"' % escaped(path), phrase)
                self.assertEqual(capture.count(0), len(capture))

    def test_each_file_loads_only_the_libraries_of_its_device(self):
        midi = self.path("song.mid")
        with open(midi, "wb") as f:
            f.write(smf(0, [track(notes(2, 480))]))
        wav = self.path("tone.wav")
        m4a = self.path("tone.m4a")
        subprocess.run(["sox", "-n", "-r", "48000", "-c", "2", "-b", "16", wav, "synth", "1",
                        "sine", "440", "vol", "0.5"], check=True)
        subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-i", wav, "-c:a", "aac", m4a],
                       check=True, stdin=subprocess.DEVNULL)
        for path, wanted in ((midi, "libfluidsynth"), (wav, None), (m4a, "libavformat")):
            with self.subTest(os.path.basename(path)):
                run = Chimelet([path], self.server.env())
                try:
                    # Past the tick, while the sound plays.
                    time.sleep(TICK_SECONDS + 0.4)
                    with open("/proc/%d/maps" % run.pid) as f:
                        maps = f.read()
                    for library in ("libfluidsynth", "libavformat"):
                        self.assertEqual(library in maps, library == wanted, library)
                    self.assertQuietSuccess(run.wait(10))
                finally:
                    run.close()

    def run_with_sound_sets_hidden(self, path, kept=None):
        """Runs chimelet on `path` in a private mount namespace whose
        /usr/share/sounds is empty but for `kept`, a (file, name) shown
        as sf3/name; the test is skipped where no such namespace can be
        made. Returns the finished process."""
        script = 'mount -t tmpfs none "$0" && exec "$@"'
        args = [SOUND_SETS]
        if kept:
            # The set's file is held outside the tree first, as it may lie in it.
            held = self.path("held-sound-set")
            open(held, "wb").close()
            script = ('mount --bind "$1" "$2" && mount -t tmpfs none "$0" && mkdir "$0/sf3" && '
                      ': > "$0/sf3/$3" && mount --bind "$2" "$0/sf3/$3" && shift 3 && exec "$@"')
            args += [kept[0], held, kept[1]]
        done = subprocess.run(
            ["unshare", "-m", "sh", "-c", script] + args + [os.environ["CHIMELET"], path],
            env=self.server.env(), capture_output=True, text=True, timeout=20,
            stdin=subprocess.DEVNULL)
        if done.stderr.startswith("unshare: cannot change root filesystem propagation"):
            # Inside a chroot, whose / is no mount point, no private mount
            # namespace can be made, and a mount made without one could reach
            # the machine's own tree.
            self.skipTest("no private mount namespace here (a chroot): %s" % done.stderr.strip())
        return done

    @unittest.skipUnless(os.geteuid() == 0 and shutil.which("unshare"),
                         "hiding the sound sets takes a mount namespace")
    def test_without_a_sound_set_the_refusal_names_the_package(self):
        path = self.path("song.mid")
        with open(path, "wb") as f:
            f.write(smf(0, [track(notes(1, 480))]))
        done = self.run_with_sound_sets_hidden(path)
        self.assertEqual(done.returncode, 1, done.stderr)
        self.assertEqual(done.stdout, "")
        self.assertEqual(done.stderr.count("\n"), 1, done.stderr)
        self.assertIn("fluid-soundfont-gm", done.stderr)

    @unittest.skipUnless(os.geteuid() == 0 and shutil.which("unshare"),
                         "hiding the sound sets takes a mount namespace")
    def test_with_only_a_compressed_sound_set_the_song_plays(self):
        kept = compressed_sound_set()
        if kept is None:
            self.skipTest("no compressed .sf3 sound set (fluidr3mono-gm-soundfont)")
        path = self.path("song.mid")
        with open(path, "wb") as f:
            f.write(smf(0, [track(notes(2, 480))]))  # 1 s
        mark = self.server.mark()
        done = self.run_with_sound_sets_hidden(path, kept)
        capture = self.server.captured_since(mark)
        self.assertEqual((done.returncode, done.stdout, done.stderr), (0, "", ""))
        span = sounding_span(capture)
        self.assertGreater(span, 1.0 - 0.05)
        self.assertLess(span, 1.0 + RELEASE_SECONDS + 0.05)

if __name__ == "__main__":
    unittest.main()
