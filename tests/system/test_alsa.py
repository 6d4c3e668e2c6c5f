"""Without a sound server chimelet plays on ALSA's default device."""

import os
import select
import shutil
import socket
import tempfile
import threading
import unittest

from harness import (CONNECT_SECONDS, SERVERS, SLACK_SECONDS, SoundTestCase, TICK_SECONDS,
                     alsa_env, figure, private_server, run_chimelet, write_noise_wav)
from surround_files import (LOSSLESS, LOSSY, MASK_5_1, SURROUND_KINDS, TONE_LEVEL,
                            levels_per_segment, make_kind, write_extensible_wav)

# The whole run when a server takes the connection and never answers: the
# 2 s bound on connecting, and a little for the rest.
SPEECHLESS_SERVER_SECONDS = 3.0


class MuteServer:
    """A unix socket where connections are accepted and then held without a
    word, or, with hang_up, closed at once.

    With busy_seconds, its queue of connections waiting to be accepted is
    full at first, as a server's is while it is too busy to accept:
    connections are refused for that long, and only then accepted. `callers`
    counts the connections accepted beyond its own queue fillers."""

    def __init__(self, path, hang_up=False, busy_seconds=0):
        self.path = path
        self.hang_up = hang_up
        self.accepted = 0
        self._held = []
        self._fillers = []
        self._stop = threading.Event()
        self._socket = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self._socket.bind(path)
        self._socket.listen(0 if busy_seconds else 16)
        while busy_seconds:
            filler = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            filler.setblocking(False)
            try:
                filler.connect(path)
            except BlockingIOError:
                filler.close()
                break
            self._fillers.append(filler)
        self._thread = threading.Thread(target=self._serve, args=(busy_seconds,), daemon=True)
        self._thread.start()

    @property
    def callers(self):
        return self.accepted - len(self._fillers)

    def _serve(self, busy_seconds):
        if self._stop.wait(busy_seconds):
            return
        while not self._stop.is_set():
            if not select.select([self._socket], [], [], 0.05)[0]:
                continue
            connection, _ = self._socket.accept()
            self.accepted += 1
            if self.hang_up:
                connection.close()
            else:
                self._held.append(connection)

    def close(self):
        self._stop.set()
        self._thread.join(5)
        for connection in self._held + self._fillers:
            connection.close()
        self._socket.close()
        os.unlink(self.path)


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
        alsa_home = alsa_env(self.tmp, self.alsa_out)["HOME"]
        for name in SERVERS:
            with self.subTest(name), private_server(name) as server:
                mark = server.mark()

                run = run_chimelet([self.sound], server.env(HOME=alsa_home))

                self.assertQuietSuccess(run)
                self.assertPlayedExactly(server.captured_since(mark), self.pcm)
                self.assertEqual(self.alsa_output(), b"")

    def test_each_channel_of_a_5_1_file_goes_to_the_device_channel_of_its_place(self):
        # A device that says its channels are in HDA's order of 5.1, not the
        # WAVE order the files hold theirs in: the WAV's FL FR FC LFE BL BR
        # belong in its channels 0 1 4 5 2 3, and AC-3's side pair in its
        # back pair (FLAC and FFmpeg's AIFF give no places: theirs are the
        # WAVE order's). Each channel must sound there alone.
        device = ["FL", "FR", "RL", "RR", "FC", "LFE"]
        expected = [0, 1, 4, 5, 2, 3]
        wav = os.path.join(self.tmp, "surround.wav")
        order = [0, 1, 2, 3, 4, 5]
        write_extensible_wav(wav, 6, MASK_5_1, order)
        env = alsa_env(self.tmp, self.alsa_out, own_config=True, chmap=device)
        # The null device takes the sound as fast as it comes: each run is
        # short.
        for name, lossy, command in [("surround.wav", False, None)] + SURROUND_KINDS:
            with self.subTest(name):
                path = os.path.join(self.tmp, name)
                if command is not None and not make_kind(command, wav, path):
                    self.skipTest("no tool makes the file")
                if os.path.exists(self.alsa_out):
                    os.unlink(self.alsa_out)

                run = run_chimelet([path], env)

                self.assertQuietSuccess(run)
                delta, quiet = LOSSY if lossy else LOSSLESS
                levels = levels_per_segment(self.alsa_output(), len(order), channels=len(device))
                for channel, at, level in zip(order, expected, levels):
                    self.assertAlmostEqual(level[at] / TONE_LEVEL, 1.0, delta=delta,
                                           msg="channel %d in the device's %s: %r"
                                           % (channel, device[at], levels))
                    for other, heard in enumerate(level):
                        if other != at:
                            self.assertLess(heard, quiet, "channel %d sounds in the device's "
                                            "%s: %r" % (channel, device[other], levels))

    def test_neither_server_nor_device_is_a_clear_refusal(self):
        run = run_chimelet([self.sound], alsa_env(self.tmp), timeout=8)

        self.assertRefusal(run, "No sound output is available")
        self.assertLess(run.seconds, 3.0)


    def test_a_server_that_takes_the_connection_and_never_answers(self):
        # With no answer chimelet waits out its 2 s bound on connecting (which
        # starts with the program: it connects while the start-up tick
        # counts), then turns to ALSA; a server that hangs up is given up on
        # at once. ALSA's configuration is the test's own, so that only its
        # default device is in play (see the next test for the system's).
        cases = [
            ("mute, no ALSA device", False, False),
            ("mute, ALSA plays", False, True),
            ("hangs up, no ALSA device", True, False),
        ]
        for name, hang_up, alsa_plays in cases:
            with self.subTest(name):
                if os.path.exists(self.alsa_out):
                    os.unlink(self.alsa_out)
                env = alsa_env(self.tmp, self.alsa_out if alsa_plays else None, own_config=True)

                run, accepted = self.run_with_mute_server(env, hang_up)

                figure("server %s: status %d after %.2f s, %r", name, run.status, run.seconds,
                       run.stderr, tag="alsa")
                self.assertGreaterEqual(accepted, 1, "chimelet never connected")
                if alsa_plays:
                    self.assertQuietSuccess(run)
                    self.assertPlayedExactly(self.alsa_output(), self.pcm)
                    self.assertGreaterEqual(run.seconds, CONNECT_SECONDS - 0.05)
                    self.assertLess(run.seconds,
                                    TICK_SECONDS + CONNECT_SECONDS + 1.0 + SLACK_SECONDS)
                    continue
                self.assertRefusal(run, "No sound output is available", "sound server", "ALSA")
                if hang_up:
                    self.assertLess(run.seconds, TICK_SECONDS + SLACK_SECONDS)
                else:
                    self.assertGreaterEqual(run.seconds, CONNECT_SECONDS - 0.05)
                    self.assertLess(run.seconds, SPEECHLESS_SERVER_SECONDS)

    def test_a_refused_connection_is_asked_again_while_a_server_socket_exists(self):
        # A server busy accepting others (many chimes at once) refuses the
        # connections beyond its queue; chimelet asks again until its 2 s
        # bound. A socket that nobody listens on any more is a refusal for
        # that long too; where there is no socket at all, no server runs,
        # and chimelet turns to ALSA at once.
        busy_seconds = 0.6
        cases = [
            ("busy, then takes the connection", "busy", "no answer within 2000 ms while connecting"),
            ("a socket that nobody listens on", "stale", "Connection refused"),
            ("no socket at all", "none", "Connection refused"),
        ]
        env = alsa_env(self.tmp, own_config=True)
        for name, kind, reason in cases:
            with self.subTest(name):
                path = os.path.join(self.tmp, "server-" + kind)
                server = None
                if kind == "busy":
                    server = MuteServer(path, busy_seconds=busy_seconds)
                elif kind == "stale":
                    stale = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                    stale.bind(path)
                    stale.close()
                    self.addCleanup(os.unlink, path)
                try:
                    run = run_chimelet([self.sound], dict(env, PULSE_SERVER="unix:" + path))
                finally:
                    if server is not None:
                        server.close()

                figure("server %s: status %d after %.2f s, %r", name, run.status, run.seconds,
                       run.stderr, tag="alsa")
                self.assertRefusal(run, "No sound output is available", "sound server: " + reason,
                                   "ALSA")
                if kind == "busy":
                    self.assertEqual(server.callers, 1, "chimelet's connection was not taken")
                if kind == "none":
                    self.assertLess(run.seconds, CONNECT_SECONDS - 0.5)
                else:
                    self.assertGreaterEqual(run.seconds, CONNECT_SECONDS - 0.05)
                    self.assertLess(run.seconds, SPEECHLESS_SERVER_SECONDS)

    def test_a_mute_server_that_alsa_leads_back_to_still_ends_the_run(self):
        # On Debian, the pulseaudio package's ALSA configuration makes ALSA's
        # default device the PulseAudio plugin as soon as something accepts
        # connections on the PulseAudio socket: here ALSA leads back to the
        # same mute server. The run must still end, with the refusal, and
        # not wait for that server for ever.
        env = alsa_env(self.tmp)

        run, accepted = self.run_with_mute_server(env, hang_up=False, timeout=15)
        figure("mute server, ALSA led back to it: status %d after %.2f s, %r", run.status,
               run.seconds, run.stderr, tag="alsa")

        self.assertGreaterEqual(accepted, 1, "chimelet never connected")
        self.assertRefusal(run, "No sound output is available")
        self.assertLess(run.seconds, SPEECHLESS_SERVER_SECONDS + CONNECT_SECONDS)

    def run_with_mute_server(self, env, hang_up, timeout=10):
        """Runs chimelet on self.sound with PULSE_SERVER leading to a
        MuteServer; returns (Run, connections the server accepted)."""
        server = MuteServer(os.path.join(self.tmp, "mute-server"), hang_up=hang_up)
        try:
            env = dict(env, PULSE_SERVER="unix:" + server.path)
            run = run_chimelet([self.sound], env, timeout=timeout)
        finally:
            server.close()
        return run, server.accepted

if __name__ == "__main__":
    unittest.main()
