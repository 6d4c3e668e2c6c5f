"""Files that change under a playback, lie about their size or are very long:
chimelet plays what there is, ends with a true status, and its memory stays
as small as for a short file."""

import os
import signal
import threading
import time
import unittest

from harness import (CAPTURE_FRAME_BYTES, CAPTURE_RATE, SLACK_SECONDS, TICK_SECONDS, Chimelet,
                     ServerTestCase, figure, noise_pcm, played_start, wav_header,
                     write_noise_wav)

WAV_HEADER_BYTES = 44
BYTES_PER_SECOND = CAPTURE_RATE * CAPTURE_FRAME_BYTES

# Memory: a fixed ceiling far above what the program needs, and how far a
# run may be above the short file's run to count as the same.
RSS_CEILING_KB = 64 * 1024
RSS_SAME_KB = 4 * 1024


class ChangingFiles(ServerTestCase):
    """The file is cut or deleted while it plays."""

    def test_file_cut_or_deleted_while_it_plays(self):
        # One second into a 3 s file the decoder is ahead of what is heard
        # (the stream holds up to 0.4 s). Whatever is left of the file
        # is played to its end, and that is a success: the sound that the
        # file holds was heard whole. A cut behind the decoder leaves
        # nothing more to read, so the sound ends there.
        seconds = 3.0
        cut_at = 1.0
        def cut_to(seconds_left):
            return lambda p: os.truncate(p, WAV_HEADER_BYTES + int(seconds_left * BYTES_PER_SECOND))

        decoded = (cut_at * 1000 - 100, cut_at * 1000 + 800)
        cases = [
            # name, what to do with the path, least and most ms to be heard
            ("cut ahead of the decoder", cut_to(2.0), 2000, 2000),
            ("cut behind the decoder", cut_to(0.25), *decoded),
            ("cut to nothing", lambda p: os.truncate(p, 0), *decoded),
            ("deleted", os.unlink, 3000, 3000),
        ]
        path = self.path("changing.wav")
        pcm = noise_pcm(seconds)
        for name, change, least_ms, most_ms in cases:
            with self.subTest(name):
                def play_once():
                    write_noise_wav(path, seconds)
                    mark = self.server.mark()
                    run = Chimelet([path], self.server.env())
                    self.addCleanup(run.close)
                    self.server.wait_for_sound(mark)
                    time.sleep(cut_at)
                    change(path)
                    result = run.wait(timeout=TICK_SECONDS + seconds + SLACK_SECONDS + 2)
                    return result, self.server.captured_since(mark)

                result, capture = self.played_whole(play_once, played_start(pcm))
                played_ms = self.assertPlayedPrefix(capture, pcm)

                figure("file %s at %.1f s: status %d, %d ms played, stderr %r",
                       name, cut_at, result.status, played_ms, result.stderr)
                self.assertQuietSuccess(result)
                self.assertGreaterEqual(played_ms, least_ms)
                self.assertLessEqual(played_ms, most_ms)


class LongAndLyingFiles(ServerTestCase):
    """Memory stays that of a short file, whatever the file claims or grows
    to; each run's peak resident set comes from wait4."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        reference = cls.path("short.wav")
        cls.short_pcm = write_noise_wav(reference, 1.0)
        run = Chimelet([reference], cls.server.env())
        try:
            result = run.wait(timeout=TICK_SECONDS + 1.0 + SLACK_SECONDS)
        finally:
            run.close()
        if result.status != 0 or not result.peak_rss_kb:
            raise AssertionError("the short file did not play: %r" % (result,))
        cls.reference_kb = result.peak_rss_kb
        figure("peak RSS, 1 s WAV: %d KiB", cls.reference_kb)

    def assertSmallMemory(self, what, run):
        figure("peak RSS, %s: %d KiB (short file: %d KiB)",
               what, run.peak_rss_kb, self.reference_kb)
        self.assertLess(run.peak_rss_kb, RSS_CEILING_KB)
        self.assertLess(run.peak_rss_kb, self.reference_kb + RSS_SAME_KB,
                        "%s takes %d KiB at its peak, a 1 s file %d KiB"
                        % (what, run.peak_rss_kb, self.reference_kb))

    def test_header_claiming_far_more_data_than_the_file_holds(self):
        # The data chunk claims almost 4 GiB, or in RF64 a terabyte; the
        # file holds 20 ms. The samples there are played, and the run ends
        # as soon as they have been.
        pcm = noise_pcm(0.02)
        rf64 = (b"RF64" + (0xFFFFFFFF).to_bytes(4, "little") + b"WAVE"
                + b"ds64" + (28).to_bytes(4, "little")
                + (2 ** 40 + 36).to_bytes(8, "little") + (2 ** 40).to_bytes(8, "little")
                + (2 ** 40 // CAPTURE_FRAME_BYTES).to_bytes(8, "little") + (0).to_bytes(4, "little")
                + wav_header(0xFFFFFFFF)[12:])
        cases = [
            ("WAV claiming 4 GiB", wav_header(0xFFFFFFFF - 36)),
            ("RF64 claiming 1 TiB", rf64),
        ]
        for name, header in cases:
            with self.subTest(name):
                path = self.path("lying.wav")
                with open(path, "wb") as f:
                    f.write(header + pcm)

                run, capture = self.play([path], timeout=TICK_SECONDS + 3.0 + SLACK_SECONDS,
                                         expect=pcm)

                self.assertQuietSuccess(run)
                self.assertPlayedExactly(capture, pcm)
                self.assertLess(run.seconds, TICK_SECONDS + SLACK_SECONDS)
                self.assertSmallMemory(name, run)

    def test_file_that_grows_while_it_plays(self):
        # Written as a recorder writes to a stream: the header claims all
        # the data there could be, and the data comes in real time, 100 ms
        # at a time for 3 s after the first 500 ms. The run plays a true
        # start of it and ends on its own, successfully.
        path = self.path("growing.wav")
        pcm = noise_pcm(3.5)
        first = BYTES_PER_SECOND // 2
        step = BYTES_PER_SECOND // 10

        def play_once():
            with open(path, "wb") as f:
                f.write(wav_header(0xFFFFFFFF - 36) + pcm[:first])
            stop = threading.Event()

            def write_on():
                with open(path, "ab") as f:
                    for at in range(first, len(pcm), step):
                        if stop.wait(0.1):
                            return
                        f.write(pcm[at:at + step])
                        f.flush()

            writer = threading.Thread(target=write_on)
            mark = self.server.mark()
            run = Chimelet([path], self.server.env())
            self.addCleanup(run.close)
            writer.start()
            try:
                result = run.wait(timeout=TICK_SECONDS + 3.5 + SLACK_SECONDS)
            finally:
                stop.set()
                writer.join()
            return result, self.server.captured_since(mark)

        result, capture = self.played_whole(play_once, played_start(pcm))
        played_ms = self.assertPlayedPrefix(capture, pcm)

        figure("growing file: status %d, %d ms of 3500 played, %.2f s, stderr %r",
               result.status, played_ms, result.seconds, result.stderr)
        self.assertQuietSuccess(result)
        self.assertGreaterEqual(played_ms, 500)
        self.assertSmallMemory("growing file", result)

    def test_an_hour_long_file_plays_in_the_memory_of_a_short_one(self):
        # One hour of 48 kHz stereo: 660 MiB, sparse after its first second
        # of noise. chimelet plays for 3 s (the noise, then silence), its
        # memory no bigger at 3 s than at 1 s, then it is told to stop.
        path = self.path("hour.wav")
        data_bytes = 3600 * BYTES_PER_SECOND
        pcm = noise_pcm(1.0)
        with open(path, "wb") as f:
            f.write(wav_header(data_bytes) + pcm)
            f.truncate(WAV_HEADER_BYTES + data_bytes)
        mark = self.server.mark()
        run = Chimelet([path], self.server.env())
        self.addCleanup(run.close)
        self.server.wait_for_sound(mark)
        time.sleep(1.0)
        at_one_second = run.status_field("VmRSS")
        time.sleep(2.0)
        at_three_seconds = run.status_field("VmRSS")

        self.assertTrue(run.running(), "an hour-long file ended after 3 s")
        run.signal(signal.SIGTERM)
        result = run.wait(timeout=5)
        played_ms = self.assertPlayedPrefix(self.server.captured_since(mark), pcm)

        figure("1-hour file: RSS %d KiB at 1 s, %d KiB at 3 s", at_one_second, at_three_seconds)
        self.assertEqual(played_ms, 1000)
        self.assertLess(at_three_seconds - at_one_second, 1024)
        self.assertSmallMemory("1-hour file, 3 s of it", result)


if __name__ == "__main__":
    unittest.main()
