"""A file's channels are heard where the file puts them."""

import array
import math
import os
import struct
import subprocess
import unittest

from harness import CAPTURE_RATE, ServerTestCase, is_silent

# WAVE_FORMAT_EXTENSIBLE's channel mask of 5.1: FL FR FC LFE BL BR.
MASK_5_1 = 0x3F
SEGMENT_FRAMES = CAPTURE_RATE // 4
GAP_FRAMES = CAPTURE_RATE // 10


def write_extensible_wav(path, channels, mask, segments):
    """A 16-bit WAV with a channel mask whose segment k sounds a tone in
    channel segments[k] alone, with silence between the segments."""
    frames = array.array("h")
    for channel in segments:
        for i in range(SEGMENT_FRAMES):
            sample = int(12000 * math.sin(2 * math.pi * 440 * i / CAPTURE_RATE))
            frames.extend(sample if c == channel else 0 for c in range(channels))
        frames.extend([0] * (GAP_FRAMES * channels))
    data = frames.tobytes()
    block = channels * 2
    subformat_pcm = bytes.fromhex("0100000000001000800000aa00389b71")
    fmt = struct.pack("<HHIIHHHHI", 0xFFFE, channels, CAPTURE_RATE, CAPTURE_RATE * block,
                      block, 16, 22, 16, mask) + subformat_pcm
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 4 + 8 + len(fmt) + 8 + len(data)) + b"WAVE")
        f.write(b"fmt " + struct.pack("<I", len(fmt)) + fmt)
        f.write(b"data" + struct.pack("<I", len(data)) + data)


def levels_per_segment(capture, count):
    """The RMS of the left and of the right side in each of `count` segments,
    counted from the first sound in the capture."""
    samples = array.array("h", capture)
    start = next(i for i, s in enumerate(samples) if abs(s) > 64) // 2
    levels = []
    for k in range(count):
        begin = start + k * (SEGMENT_FRAMES + GAP_FRAMES)
        # The middle of the segment: clear of where a downmix or a
        # resampler smears its edges.
        part = samples[2 * (begin + SEGMENT_FRAMES // 4):2 * (begin + 3 * SEGMENT_FRAMES // 4)]
        levels.append(tuple(math.sqrt(sum(s * s for s in part[side::2]) / (len(part) / 2))
                            for side in (0, 1)))
    return levels


class Channels(ServerTestCase):

    def paplay(self, path):
        mark = self.server.mark()
        subprocess.run(["paplay", path], env=self.server.env(), check=True, timeout=30,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
        return self.server.captured_since(mark)

    def test_each_channel_of_a_5_1_wav_lands_where_paplay_puts_it(self):
        # The stereo capture sink takes the server's downmix: each channel
        # of the file shows on the side its place sends it to (the front
        # right on the right, the centre on both, the LFE nowhere).
        path = self.path("surround.wav")
        order = [0, 1, 2, 3, 4, 5]
        write_extensible_wav(path, 6, MASK_5_1, order)

        run, ours = self.play([path])
        self.assertQuietSuccess(run)
        theirs = self.paplay(path)

        for channel, mine, reference in zip(order, levels_per_segment(ours, len(order)),
                                            levels_per_segment(theirs, len(order))):
            for side, name in enumerate(("left", "right")):
                if reference[side] < 30:
                    self.assertLess(mine[side], 30, "channel %d sounds on the %s, paplay's "
                                    "does not: %r" % (channel, name, (mine, reference)))
                else:
                    self.assertAlmostEqual(mine[side] / reference[side], 1.0, delta=0.1,
                                           msg="channel %d on the %s: %r"
                                           % (channel, name, (mine, reference)))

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
