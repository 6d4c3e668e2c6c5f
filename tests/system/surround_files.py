"""5.1 sound files whose channels sound one at a time: a WAV with its
channel mask, and the same made into other formats by Debian's tools."""

import array
import math
import shutil
import statistics
import struct

from harness import CAPTURE_RATE, tool

# WAVE_FORMAT_EXTENSIBLE's channel mask of 5.1: FL FR FC LFE BL BR.
MASK_5_1 = 0x3F
SEGMENT_FRAMES = CAPTURE_RATE // 5
GAP_FRAMES = CAPTURE_RATE // 20
# Low enough for a lossy codec's LFE channel, which keeps only the lowest
# frequencies (Vorbis, Opus and AAC lose a 440 Hz tone there), and five
# pieces of two whole cycles in the middle half of a segment, where levels
# are measured.
TONE_HZ = 100
TONE_PEAK = 12000
# The tone's RMS level.
TONE_LEVEL = TONE_PEAK / math.sqrt(2)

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
# How far a channel's level may be from the WAV's, and how loud it may be
# where the WAV's is silent: a lossless file must match closely; a lossy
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
            sample = int(TONE_PEAK * math.sin(2 * math.pi * TONE_HZ * i / CAPTURE_RATE))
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


def levels_per_segment(capture, count, channels=2):
    """The level of each of the capture's channels (16-bit, interleaved; the
    left and the right side of a stereo sink) in each of `count` segments,
    counted from the first sound in the capture: the median of the RMS of
    the five pieces of two cycles in the middle half of the segment, clear
    of where a downmix, a resampler or a codec smears its edges. A cycle of
    the graph that PipeWire loses on a busy machine (21 ms, silent or
    left out) changes at most two pieces."""
    samples = array.array("h", capture)
    start = next((i for i, s in enumerate(samples) if abs(s) > 64), None)
    if start is None:
        raise AssertionError("nothing sounded")
    start //= channels
    piece = 2 * CAPTURE_RATE // TONE_HZ
    levels = []
    for k in range(count):
        middle = start + k * (SEGMENT_FRAMES + GAP_FRAMES) + SEGMENT_FRAMES // 4
        pieces = [samples[channels * at:channels * (at + piece)]
                  for at in range(middle, middle + SEGMENT_FRAMES // 2, piece)]
        levels.append(tuple(
            statistics.median(math.sqrt(sum(s * s for s in part[channel::channels]) / piece)
                              for part in pieces)
            for channel in range(channels)))
    return levels


def make_kind(command, wav, path):
    """Makes the file of a kind of SURROUND_KINDS from the WAV; False when
    the tool that makes it is missing."""
    argv = command(wav, path)
    if not shutil.which(argv[0]):
        return False
    tool(*argv)
    return True
