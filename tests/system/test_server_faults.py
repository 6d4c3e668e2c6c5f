"""When the sound server dies or stalls under a playback, or chimelet itself
is told to stop, chimelet ends promptly, says so when the sound was cut
short, and leaves nothing behind on the server."""

import os
import shutil
import signal
import tempfile
import time
import unittest

from harness import (CAPTURE_RATE, SLACK_SECONDS, TICK_SECONDS, Chimelet, ProtocolRelay,
                     SoundTestCase, figure, noise_pcm, private_server, run_chimelet,
                     server_kind, sounding_frames, watchdog_seconds, write_noise_wav)

# A server that goes away is noticed at once; the bound leaves room for a
# loaded machine.
GONE_SECONDS = 2.0
# chimelet told to stop by a signal ends at once.
SIGNAL_SECONDS = 1.0
# How far the position in the interruption notice may be from what the sink
# had played when the fault came: the stream's latency and the sink's
# buffering, with a wide margin.
POSITION_TOLERANCE_MS = 400
# After a hold-up of the program or a stopped server: the position is the
# server's latest word, which is at most one of its requests (150 ms) old:
# neither the gap in the sound nor the time since the server stopped may
# count.
LATEST_WORD_TOLERANCE_MS = 200


def heard_ms(capture):
    return sounding_frames(capture) * 1000 // CAPTURE_RATE


class ServerFaults(SoundTestCase):

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="chimelet-faults-")
        cls.addClassCleanup(shutil.rmtree, cls.tmp, True)
        # A newline in the name: the notice must stay one line all the same.
        cls.sound = os.path.join(cls.tmp, "noise\nclip.wav")
        cls.seconds = 3.0
        write_noise_wav(cls.sound, cls.seconds)

    def start_playing(self, server, seconds_in=1.0):
        """Starts chimelet on self.sound and returns it once it has been
        audible for `seconds_in` seconds, with the capture mark taken before."""
        mark = server.mark()
        run = Chimelet([self.sound], server.env())
        self.addCleanup(run.close)
        server.wait_for_sound(mark)
        time.sleep(seconds_in)
        return run, mark

    def figurePosition(self, fault, position_ms, capture):
        figure("%s: the notice says %d ms, the sink played %d ms", fault, position_ms,
               heard_ms(capture))

    def assertPositionNear(self, position_ms, capture, tolerance_ms=POSITION_TOLERANCE_MS):
        """The position named in the notice is about what was heard."""
        heard = heard_ms(capture)
        self.assertLess(abs(position_ms - heard), tolerance_ms,
                        "the notice says %d ms, the sink played %d ms" % (position_ms, heard))

    def test_server_killed_mid_playback_ends_the_run_with_the_notice(self):
        for process in server_kind().serving:
            with self.subTest(process), private_server() as server:
                run, mark = self.start_playing(server)

                server.signal(signal.SIGKILL, process)
                killed = time.monotonic()
                result = run.wait(timeout=10)
                capture = server.captured_since(mark, settle=0)

                figure("%s killed: chimelet ended %.3f s later, status %d, %r",
                       process, run.start + result.seconds - killed, result.status, result.stderr)
                self.assertLess(run.start + result.seconds - killed, GONE_SECONDS)
                position = self.assertInterrupted(result, self.sound, int(self.seconds * 1000))
                self.figurePosition(process + " killed", position, capture)
                self.assertPositionNear(position, capture)

    def test_after_a_hold_up_the_notice_counts_what_was_heard_not_the_time_since_the_start(self):
        # Held up for a second, chimelet leaves the server without sound for
        # most of it. A position counted on from the start of the sound would
        # run that far ahead of what was heard, up to all that was written
        # (about 0.4 s ahead); the server's latest word does not.
        process = server_kind().serving[0]
        with private_server() as server:
            run, mark = self.start_playing(server, seconds_in=0.5)
            run.signal(signal.SIGSTOP)
            time.sleep(1.0)
            run.signal(signal.SIGCONT)
            time.sleep(0.6)
            server.signal(signal.SIGKILL, process)
            result = run.wait(timeout=10)
            capture = server.captured_since(mark, settle=0)

            position = self.assertInterrupted(result, self.sound, int(self.seconds * 1000))
            self.figurePosition("held up, then %s killed" % process, position, capture)
            self.assertPositionNear(position, capture, LATEST_WORD_TOLERANCE_MS)

    def test_server_stopped_mid_playback_is_given_up_by_the_watchdog(self):
        watchdog = watchdog_seconds(self.seconds)
        for process in server_kind().serving:
            with self.subTest(process), private_server() as server:
                run, mark = self.start_playing(server)

                server.signal(signal.SIGSTOP, process)
                stopped = time.monotonic()
                try:
                    result = run.wait(timeout=watchdog + 10)
                    capture = server.captured_since(mark, settle=0)
                finally:
                    server.signal(signal.SIGCONT, process)

                figure("%s stopped: chimelet ended after %.3f s in all, status %d, %r",
                       process, result.seconds, result.status, result.stderr)
                # The watchdog starts with the playback, after the tick.
                self.assertGreaterEqual(result.seconds, TICK_SECONDS + watchdog - 0.05)
                self.assertLess(result.seconds, TICK_SECONDS + watchdog + SLACK_SECONDS)
                self.assertGreater(run.start + result.seconds - stopped, 1.0)
                position = self.assertInterrupted(result, self.sound, int(self.seconds * 1000))
                self.figurePosition(process + " stopped", position, capture)
                self.assertPositionNear(position, capture, LATEST_WORD_TOLERANCE_MS)
                # Back at work, the server finds the connection closed.
                self.assertNothingLeftOn(server, run.pid)

    def test_a_server_that_stops_asking_for_more_still_gets_the_whole_sound(self):
        # The server asks once, after the start; every later request is lost.
        # It goes on playing what it has and says when it runs dry.
        with private_server() as server:
            relay = ProtocolRelay(server.socket, self.tmp, keep_requests=1)
            self.addCleanup(relay.close)
            mark = server.mark()
            result = run_chimelet([self.sound], relay.env(server),
                                  timeout=watchdog_seconds(self.seconds) + 10)
            capture = server.captured_since(mark)

            figure("requests passed %d, dropped %d; chimelet ended after %.3f s, status %d, %r; "
                   "%d ms heard", relay.passed, relay.dropped, result.seconds, result.status,
                   result.stderr, heard_ms(capture))
            self.assertGreater(relay.dropped, 0, "no request was held back: nothing was tested")
            self.assertQuietSuccess(result)
            # Every frame, in order; the gaps where the server ran dry are
            # silence.
            self.assertPlayedInOrder(capture, noise_pcm(self.seconds))

    def test_sigint_and_sigterm_end_the_run_at_once_and_leave_nothing_on_the_server(self):
        with private_server() as server:
            for signum in (signal.SIGINT, signal.SIGTERM):
                with self.subTest(signal.Signals(signum).name):
                    run, _ = self.start_playing(server, seconds_in=0.5)
                    self.assertTrue(server.connections_of(run.pid),
                                    "the server shows no client or stream of the playing run")

                    run.signal(signum)
                    sent = time.monotonic()
                    result = run.wait(timeout=5)
                    ended = run.start + result.seconds

                    figure("%s: chimelet ended %.3f s later, status %d",
                           signal.Signals(signum).name, ended - sent, result.status)
                    self.assertLess(ended - sent, SIGNAL_SECONDS)
                    # Ended by the signal (no handler), or by an exit that
                    # says it did not play to the end.
                    self.assertIn(result.status, (-signum, 128 + signum, 1), result)
                    self.assertNothingLeftOn(server, run.pid)
                    # And the sound stops with it.
                    time.sleep(max(0.0, ended + 0.3 - time.monotonic()))
                    mark = server.mark()
                    self.assertSilent(server.captured_since(mark, settle=0.5))

    def assertNothingLeftOn(self, server, pid, seconds=5):
        deadline = time.monotonic() + seconds
        held = server.connections_of(pid)
        while held and time.monotonic() < deadline:
            time.sleep(0.1)
            held = server.connections_of(pid)
        self.assertEqual(held, [], "the server still holds these for the ended run")


if __name__ == "__main__":
    unittest.main()
