"""A file's channels are heard where the file puts them."""

import subprocess
import unittest

from harness import ServerTestCase
from surround_files import (LOSSLESS, LOSSY, MASK_5_1, SURROUND_KINDS, levels_per_segment,
                            make_kind, write_extensible_wav)


class Channels(ServerTestCase):

    def paplay(self, path):
        mark = self.server.mark()
        subprocess.run(["paplay", path], env=self.server.env(), check=True, timeout=30,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
        return self.server.captured_since(mark)

    def test_each_channel_of_a_5_1_file_lands_where_paplay_puts_the_wavs(self):
        # The stereo capture sink takes the server's downmix: each channel
        # of the file shows on the side its place sends it to (the front
        # right on the right, the centre on both, the LFE nowhere on
        # PulseAudio and on both on PipeWire). Each format's file is the WAV
        # made over, its codec lossy or not, so each of its channels must
        # land where paplay puts the WAV's.
        wav = self.path("surround.wav")
        order = [0, 1, 2, 3, 4, 5]
        write_extensible_wav(wav, 6, MASK_5_1, order)
        reference = levels_per_segment(self.paplay(wav), len(order))

        for name, lossy, command in [("surround.wav", False, None)] + SURROUND_KINDS:
            with self.subTest(name):
                path = self.path(name)
                if command is not None and not make_kind(command, wav, path):
                    self.skipTest("no tool makes the file")
                run, ours = self.play([path])
                self.assertQuietSuccess(run)
                self.assertLandLikeReference(order, levels_per_segment(ours, len(order)),
                                             reference, *(LOSSY if lossy else LOSSLESS))

    def assertLandLikeReference(self, order, levels, reference, delta, quiet):
        for channel, mine, theirs in zip(order, levels, reference):
            for side, name in enumerate(("left", "right")):
                if theirs[side] < 30:
                    self.assertLess(mine[side], quiet, "channel %d sounds on the %s, paplay's "
                                    "does not: %r" % (channel, name, (levels, reference)))
                else:
                    self.assertAlmostEqual(mine[side] / theirs[side], 1.0, delta=delta,
                                           msg="channel %d on the %s: %r"
                                           % (channel, name, (levels, reference)))

    def test_stereo_stays_as_it_was(self):
        path = self.path("stereo.wav")
        write_extensible_wav(path, 2, 0x3, [0, 1])
        run, capture = self.play([path])
        self.assertQuietSuccess(run)
        (left_l, left_r), (right_l, right_r) = levels_per_segment(capture, 2)
        self.assertLess(left_r, 30)
        self.assertLess(right_l, 30)
        self.assertGreater(min(left_l, right_r), 5000)


if __name__ == "__main__":
    unittest.main()
