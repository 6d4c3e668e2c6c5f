"""How chimelet picks the file to play out of its arguments."""

import os
import unittest

from harness import ServerTestCase, SLACK_SECONDS, TICK_SECONDS, write_noise_wav


class Arguments(ServerTestCase):

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.chime = cls.path("chime.wav")
        cls.chime_pcm = write_noise_wav(cls.chime, 0.4, seed=1)
        cls.other = cls.path("other.wav")
        write_noise_wav(cls.other, 0.4, seed=2)
        # "my sound.wav" exists, and so does "sound.wav" in the directory the
        # program runs in, but "my" does not.
        cls.spaced = cls.path("my sound.wav")
        cls.spaced_pcm = write_noise_wav(cls.spaced, 0.4, seed=3)
        write_noise_wav(cls.path("sound.wav"), 0.4, seed=4)

    def test_nothing_to_play_ends_at_the_first_tick(self):
        cases = [
            ("no argument", []),
            ("empty argument", [""]),
            ("name that finds nothing", [self.path("missing.wav")]),
            ("directory", [self.tmp]),
            ("unquoted path with a space", [self.path("my"), "sound.wav"]),
        ]
        for name, args in cases:
            with self.subTest(name):
                run, capture = self.play(args, cwd=self.tmp)

                self.assertQuietSuccess(run)
                self.assertSilent(capture)
                self.assertGreaterEqual(run.seconds, TICK_SECONDS - 0.02)
                self.assertLess(run.seconds, SLACK_SECONDS)

    def test_the_first_non_empty_argument_is_played(self):
        cases = [
            ("empty argument before the file", ["", self.chime], self.chime_pcm),
            ("extra arguments after the file", [self.chime, self.other, "junk"], self.chime_pcm),
            ("path with a space as one argument", [self.spaced], self.spaced_pcm),
        ]
        for name, args, pcm in cases:
            with self.subTest(name):
                run, capture = self.play(args, cwd=self.tmp, expect=pcm)

                self.assertQuietSuccess(run)
                self.assertPlayedExactly(capture, pcm)


if __name__ == "__main__":
    unittest.main()
