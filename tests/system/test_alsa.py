"""Without a sound server chimelet plays on ALSA's default device."""

import os
import shutil
import tempfile
import unittest

from harness import (PrivatePulse, SLACK_SECONDS, SoundTestCase, TICK_SECONDS, alsa_env,
                     run_chimelet, write_noise_wav)


class AlsaFallback(SoundTestCase):

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="chimelet-alsa-")
        self.addCleanup(shutil.rmtree, self.tmp, True)
        self.sound = os.path.join(self.tmp, "noise.wav")
        self.pcm = write_noise_wav(self.sound, 1.0)
        self.alsa_out = os.path.join(self.tmp, "alsa-out.raw")

    def alsa_output(self):
        if not os.path.exists(self.alsa_out):
            return b""
        with open(self.alsa_out, "rb") as f:
            return f.read()

    def test_plays_bit_exact_on_the_default_device_when_no_server_answers(self):
        run = run_chimelet([self.sound], alsa_env(self.tmp, self.alsa_out))

        self.assertQuietSuccess(run)
        self.assertPlayedExactly(self.alsa_output(), self.pcm)
        self.assertLess(run.seconds, TICK_SECONDS + 1.0 + SLACK_SECONDS)

    def test_a_server_that_answers_is_preferred(self):
        pulse = PrivatePulse()
        self.addCleanup(pulse.close)
        alsa_home = alsa_env(self.tmp, self.alsa_out)["HOME"]
        mark = pulse.mark()

        run = run_chimelet([self.sound], pulse.env(HOME=alsa_home))

        self.assertQuietSuccess(run)
        self.assertPlayedExactly(pulse.captured_since(mark), self.pcm)
        self.assertEqual(self.alsa_output(), b"")

    def test_neither_server_nor_device_is_a_clear_refusal(self):
        run = run_chimelet([self.sound], alsa_env(self.tmp), timeout=8)

        self.assertRefusal(run, "No sound output is available")
        self.assertLess(run.seconds, 3.0)


if __name__ == "__main__":
    unittest.main()
