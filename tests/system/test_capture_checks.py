"""The capture check that tells PipeWire's lost graph cycles from a player's
own faults: a run it accepts is played again by the tests, and the benchmark
does not count it against the player, so it must accept only the server's
signature. Also for runs that play only a start of their sound, and the
check of runs that may be fed late (under valgrind)."""

import array
import unittest

from harness import (CAPTURE_FRAME_BYTES, CAPTURE_RATE, SoundTestCase, only_whole_cycles_lost,
                     played_start)

CYCLE = 64  # frames; small, so that the made-up sounds stay short
CYCLE_BYTES = CYCLE * CAPTURE_FRAME_BYTES


def tone(cycles, silent_first_frame=False):
    """A sound of whole cycles whose every frame differs from the others."""
    frames = cycles * CYCLE
    samples = array.array("h", (((i * 7919) % 30000) + 1 for i in range(2 * frames)))
    if silent_first_frame:
        samples[0] = samples[1] = 0
    return samples.tobytes()


def cycle(pcm, index):
    return pcm[index * CYCLE_BYTES:(index + 1) * CYCLE_BYTES]


def without(pcm, *indices):
    return b"".join(cycle(pcm, i) for i in range(len(pcm) // CYCLE_BYTES) if i not in indices)


def silenced(pcm, *indices):
    return b"".join(bytes(CYCLE_BYTES) if i in indices else cycle(pcm, i)
                    for i in range(len(pcm) // CYCLE_BYTES))


class OnlyWholeCyclesLost(unittest.TestCase):

    def test_accepts_the_graphs_losses_and_refuses_a_players_faults(self):
        pcm = tone(10)
        late = tone(10, silent_first_frame=True)
        pad = bytes(CAPTURE_FRAME_BYTES * 100)
        one_frame = CAPTURE_FRAME_BYTES
        cases = [
            ("the whole sound", pcm, pcm, True),
            ("a cycle dropped", pcm, without(pcm, 3), True),
            ("cycles dropped and one silent", pcm, silenced(without(pcm, 2, 6), 4), True),
            ("the first cycle dropped", pcm, without(pcm, 0), True),
            ("a sound starting with a silent frame, a cycle dropped",
             late, without(late, 5), True),
            ("a sound starting with a silent frame, its first cycle dropped",
             late, without(late, 0), True),
            ("the last cycle dropped: an end cut", pcm, without(pcm, 9), False),
            ("the end cut inside the last cycle", pcm, pcm[:-one_frame], False),
            ("part of a cycle dropped", pcm, pcm[:CYCLE_BYTES] + pcm[CYCLE_BYTES + one_frame:],
             False),
            ("a changed sample", pcm, pcm[:100] + b"\x01\x02" + pcm[102:], False),
            ("a cycle repeated", pcm, pcm[:4 * CYCLE_BYTES] + cycle(pcm, 3) + pcm[4 * CYCLE_BYTES:],
             False),
        ]
        for name, source, played, accepted in cases:
            with self.subTest(name):
                self.assertEqual(only_whole_cycles_lost(pad + played + pad, source, CYCLE),
                                 accepted)


class PlayedStart(unittest.TestCase):
    """A run on a file that changes under it plays a start of the source of a
    length known only from the capture."""

    def test_takes_the_start_that_the_capture_ends_on(self):
        pcm = tone(40)
        tail = CAPTURE_RATE // 50 * CAPTURE_FRAME_BYTES  # what is looked up
        start = pcm[:30 * CYCLE_BYTES + CYCLE_BYTES // 2]
        pad = bytes(CAPTURE_FRAME_BYTES * 100)
        ran_dry = start[:10 * CYCLE_BYTES] + bytes(2 * CYCLE_BYTES) + start[10 * CYCLE_BYTES:]
        lost_frame = start[:10 * CYCLE_BYTES] + start[10 * CYCLE_BYTES + CAPTURE_FRAME_BYTES:]
        changed_end = start[:-100] + b"\x01\x02" + start[-98:]
        cases = [
            # name, what was played, the start it should be taken for, accepted
            ("a start played whole", start, start, True),
            ("a start with two silent cycles where the stream ran dry", ran_dry, start, True),
            ("a start with a frame lost", lost_frame, start, False),
            ("a start with a changed sample at its end", changed_end, pcm, False),
            ("less sound than is looked up", start[:tail - CAPTURE_FRAME_BYTES], pcm, False),
        ]
        for name, played, expected, accepted in cases:
            with self.subTest(name):
                capture = pad + played + pad
                taken = played_start(pcm)(capture)
                self.assertEqual(taken, expected)
                self.assertEqual(only_whole_cycles_lost(capture, taken, CYCLE), accepted)


class PlayedInOrder(SoundTestCase):
    """Under valgrind the server may play silence between parts of a sound;
    every sample must still be played, once, in order."""

    def test_accepts_silence_between_parts_and_refuses_any_change_to_the_sound(self):
        pcm = tone(10)
        pad = bytes(CAPTURE_FRAME_BYTES * 100)
        one_frame = CAPTURE_FRAME_BYTES
        gap = bytes(CYCLE_BYTES * 3 + 2 * one_frame)
        cases = [
            ("the whole sound", pcm, True),
            ("silence between parts", pcm[:CYCLE_BYTES] + gap + pcm[CYCLE_BYTES:100 * one_frame]
             + gap + pcm[100 * one_frame:], True),
            ("a frame lost", pcm[:CYCLE_BYTES] + pcm[CYCLE_BYTES + one_frame:], False),
            ("the end cut", pcm[:-one_frame], False),
            ("a frame played twice", pcm[:CYCLE_BYTES + one_frame] + pcm[CYCLE_BYTES:], False),
            ("a changed sample", pcm[:100] + b"\x01\x02" + pcm[102:], False),
            ("another sound after it", pcm + gap + cycle(pcm, 2), False),
        ]
        for name, played, accepted in cases:
            with self.subTest(name):
                capture = pad + played + pad
                if accepted:
                    self.assertPlayedInOrder(capture, pcm)
                else:
                    with self.assertRaises(AssertionError):
                        self.assertPlayedInOrder(capture, pcm)


if __name__ == "__main__":
    unittest.main()
