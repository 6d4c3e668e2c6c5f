"""chimelet under valgrind's memcheck: real playbacks through a private
PulseAudio server, a refused file and a run without an argument make no
memory errors and leak nothing (definitely or indirectly)."""

import os
import re
import subprocess
import tempfile
import time
import unittest
import wave

from harness import (CAPTURE_RATE, Run, SoundTestCase, chimelet_binary, die_with_test,
                     kill_group, private_server, sounding_frames, tool, write_noise_wav,
                     write_tone)

SUPPRESSIONS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "memcheck.supp")

# Under memcheck the program runs many times slower: its start, the decoding
# and the connection take seconds instead of milliseconds.
VALGRIND_TIMEOUT_SECONDS = 60


def run_under_memcheck(args, env, log_path):
    """Runs chimelet with `args` under memcheck, its report going to
    `log_path`; returns the Run (status 99 means memcheck found an error)."""
    argv = ["valgrind", "--tool=memcheck", "--error-exitcode=99", "--leak-check=full",
            "--show-leak-kinds=definite,indirect", "--errors-for-leak-kinds=definite,indirect",
            "--num-callers=40", "--suppressions=" + SUPPRESSIONS, "--log-file=" + log_path,
            chimelet_binary()] + list(args)
    start = time.monotonic()
    proc = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, start_new_session=True,
                            preexec_fn=die_with_test)
    try:
        out, err = proc.communicate(timeout=VALGRIND_TIMEOUT_SECONDS)
    except subprocess.TimeoutExpired:
        kill_group(proc)
        proc.communicate()
        raise AssertionError("chimelet %r under memcheck still running after %d s"
                             % (list(args), VALGRIND_TIMEOUT_SECONDS))
    return Run(proc.returncode, out.decode(errors="replace"), err.decode(errors="replace"),
               time.monotonic() - start)


class Memcheck(SoundTestCase):

    @classmethod
    def setUpClass(cls):
        # PulseAudio, whatever $CHIMELET_SOUND_SERVER says: these runs are
        # about the program's memory, not about the server.
        cls.server = private_server("pulseaudio")
        cls.addClassCleanup(cls.server.close)
        cls.tmp = tempfile.TemporaryDirectory(prefix="chimelet-memcheck-")
        cls.addClassCleanup(cls.tmp.cleanup)

    def path(self, name):
        return os.path.join(self.tmp.name, name)

    def check(self, name, args):
        """Runs chimelet under memcheck; checks memcheck's report and returns
        (Run, capture)."""
        log_path = self.path(name + ".memcheck.log")
        mark = self.server.mark()
        run = run_under_memcheck(args, self.server.env(), log_path)
        capture = self.server.captured_since(mark)
        with open(log_path, errors="replace") as f:
            report = f.read()
        summary = re.search(r"ERROR SUMMARY: (\d+) errors", report)
        self.assertIsNotNone(summary, "memcheck's report is incomplete:\n" + report)
        self.assertEqual(summary.group(1), "0", "memcheck found errors:\n" + report)
        for kind in ("definitely", "indirectly"):
            lost = re.search(kind + r" lost: ([\d,]+) bytes", report)
            self.assertTrue(lost is None or lost.group(1) == "0",
                            "memory %s lost:\n%s" % (kind, report))
        self.assertNotEqual(run.status, 99, report)
        return run, capture

    def test_playbacks_are_clean(self):
        # Under memcheck the program feeds the server some fifty times slower
        # than it would, late for the server's requests now and then: the
        # server then plays silence until the rest comes. So these check that
        # every sample was played, in order, with or without such gaps.
        wav = self.path("noise.wav")
        wav_pcm = write_noise_wav(wav, 0.3)
        write_tone(self.path("tone.wav"), 0.4)
        with wave.open(self.path("tone.wav"), "rb") as w:
            tone_pcm = w.readframes(w.getnframes())
        tool("sox", self.path("tone.wav"), self.path("tone.flac"))
        write_tone(self.path("tone.ogg"), 0.4)

        for name, pcm in (("noise.wav", wav_pcm), ("tone.flac", tone_pcm)):
            with self.subTest(name):
                run, capture = self.check(name, [self.path(name)])
                self.assertQuietSuccess(run)
                self.assertPlayedInOrder(capture, pcm)

        with self.subTest("tone.ogg"):
            # Lossy: as many sounding frames as the tone is long, give or
            # take the odd frame that the decoder rounds to silence.
            run, capture = self.check("tone.ogg", [self.path("tone.ogg")])
            self.assertQuietSuccess(run)
            self.assertAlmostEqual(sounding_frames(capture), 0.4 * CAPTURE_RATE,
                                   delta=0.02 * CAPTURE_RATE)

    def test_runs_that_play_nothing_are_clean(self):
        text = self.path("notes.txt")
        with open(text, "w") as f:
            f.write("This is not a sound.\n" * 20)

        with self.subTest("refused file"):
            run, capture = self.check("refused", [text])
            self.assertEqual(run.status, 1, run.stderr)
            self.assertIn('Cannot play "%s"' % text, run.stderr)
            self.assertSilent(capture)

        with self.subTest("no argument"):
            run, capture = self.check("no-argument", [])
            self.assertQuietSuccess(run)
            self.assertSilent(capture)


if __name__ == "__main__":
    unittest.main()
