"""A file's channels are heard where the file puts them."""

import array
import math
import shutil
import struct
import subprocess
import unittest

from harness import CAPTURE_RATE, ServerTestCase, tool

# WAVE_FORMAT_EXTENSIBLE's channel mask of 5.1: FL FR FC LFE BL BR.
MASK_5_1 = 0x3F
SEGMENT_FRAMES = CAPTURE_RATE // 5
GAP_FRAMES = CAPTURE_RATE // 20
# Low enough for a lossy codec's LFE channel, which keeps only the lowest
# frequencies (Vorbis, Opus and AAC lose a 440 Hz tone there), and a whole
# number of cycles in the middle half of a segment, where levels are measured.
TONE_HZ = 100

FFMPEG = ["ffmpeg", "-nostdin", "-v", "error", "-y", "-i"]

# The 5.1 WAV made into other formats by Debian's tools, each tool keeping
# the channels' places: its name, whether its codec is lossy, and the
# command that makes it from the WAV (given the WAV's and the new file's
# paths).
SURROUND_KINDS = [
    # libsndfile: FFmpeg's FLAC carries the mask
    # (WAVEFORMATEXTENSIBLE_CHANNEL_MASK); its Vorbis and opusenc's Opus are
    # in the Vorbis order (FL FC FR BL BR LFE); its AIFF's CHAN chunk comes
    # before COMM, its CAF's chan after desc.
    ("surround.flac", False, lambda wav, out: FFMPEG + [wav, "-c:a", "flac", out]),
    ("surround.ogg", True, lambda wav, out: FFMPEG + [wav, "-c:a", "libvorbis", out]),
    ("surround.opus", True, lambda wav, out: ["opusenc", "--quiet", wav, out]),
    ("surround.aiff", False, lambda wav, out: FFMPEG + [wav, out]),
    ("surround.caf", False, lambda wav, out: FFMPEG + [wav, out]),
    # FFmpeg's device.
    ("aac-5.1.m4a", True, lambda wav, out: FFMPEG + [wav, "-c:a", "aac", out]),
    ("ac3-5.1.mkv", True, lambda wav, out: FFMPEG + [wav, "-c:a", "ac3", out]),
    ("eac3-5.1.mkv", True, lambda wav, out: FFMPEG + [wav, "-c:a", "eac3", out]),
]
# How far a channel's level may be from paplay's, and how loud it may be
# where paplay's is silent: a lossless file must match closely; a lossy
# codec changes levels a little (libvorbis's LFE comes out a quarter too
# loud) and leaves a faint tail of each tone in the next segment (Opus's,
# 0.3 % of the tone). A channel in the wrong place is off by far more: on
# PulseAudio the quietest one heard, a back channel, is a ninth of a front one.
LOSSLESS = (0.1, 30)
LOSSY = (0.35, 100)


def write_extensible_wav(path, channels, mask, segments):
    """A 16-bit WAV with a channel mask whose segment k sounds a tone in
    channel segments[k] alone, with silence between the segments."""
    frames = array.array("h")
    for channel in segments:
        for i in range(SEGMENT_FRAMES):
            sample = int(12000 * math.sin(2 * math.pi * TONE_HZ * i / CAPTURE_RATE))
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
    start = next((i for i, s in enumerate(samples) if abs(s) > 64), None)
    if start is None:
        raise AssertionError("nothing sounded")
    start //= 2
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

    def test_each_channel_of_a_5_1_file_lands_where_paplay_puts_the_wavs(self):
        # The stereo capture sink takes the server's downmix: each channel
        # of the file shows on the side its place sends it to (the front
        # right on the right, the centre on both, the LFE nowhere on
        # PulseAudio and on both on PipeWire). Each
        # format's file is the WAV made over, its codec lossy or not, so
        # each of its channels must land where paplay puts the WAV's.
        wav = self.path("surround.wav")
        order = [0, 1, 2, 3, 4, 5]
        write_extensible_wav(wav, 6, MASK_5_1, order)
        reference = levels_per_segment(self.paplay(wav), len(order))

        for name, lossy, command in [("surround.wav", False, None)] + SURROUND_KINDS:
            with self.subTest(name):
                path = self.path(name)
                if command is not None:
                    argv = command(wav, path)
                    if not shutil.which(argv[0]):
                        self.skipTest("%s makes the file" % argv[0])
                    tool(*argv)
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
