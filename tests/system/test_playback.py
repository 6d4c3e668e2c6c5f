"""chimelet plays a sound file once, completely, and then exits."""

import os
import signal
import time
import unittest
import wave

from harness import (PIPEWIRE_CYCLE_SECONDS, Chimelet, ProtocolRelay, ServerTestCase,
                     SLACK_SECONDS, TICK_SECONDS, server_name, sound_ms, write_noise_wav,
                     write_tone)

# How long a busy machine may keep the program from running just as its
# sound starts, without the sound breaking up.
HELD_UP_SECONDS = 0.15
# How long a server may take to set a stream up and still be waited for: more
# than PipeWire took for some of 50 chimes started together on a busy machine
# (over 5 s).
SLOW_STREAM_SETUP_SECONDS = 7.0


class Playback(ServerTestCase):

    def test_noise_arrives_bit_exact_and_exit_waits_for_the_last_sample(self):
        path = self.path("noise.wav")
        pcm = write_noise_wav(path, 1.0)

        run, capture = self.play([path], expect=pcm)

        self.assertQuietSuccess(run)
        self.assertPlayedExactly(capture, pcm)
        # Exiting before the sound has played out would cut it short; the
        # upper bound only catches hangs and gross lateness.
        self.assertGreaterEqual(run.seconds, 0.9)
        self.assertLess(run.seconds, TICK_SECONDS + 1.0 + SLACK_SECONDS)

    def test_while_the_end_plays_out_the_server_is_not_asked_for_the_position(self):
        # The position is only of use while there is sound to write.
        # PipeWire's server asks a stream that is playing out its end for
        # the little it lacks again and again; a query for the position with
        # each of those requests was a round trip for nothing.
        path = self.path("relayed.wav")
        pcm = write_noise_wav(path, 0.5, seed=3)
        relay = ProtocolRelay(self.server.socket, self.tmp)
        self.addCleanup(relay.close)

        run, capture = self.play([path], env=relay.env(self.server), expect=pcm)

        self.assertQuietSuccess(run)
        self.assertPlayedExactly(capture, pcm)
        commands = relay.client_commands
        self.assertIn(ProtocolRelay.DRAIN, commands)
        draining = commands[commands.index(ProtocolRelay.DRAIN):]
        self.assertNotIn(ProtocolRelay.TIMING_QUERY, draining,
                         "asked for the position %d times after the drain"
                         % draining.count(ProtocolRelay.TIMING_QUERY))

    @unittest.skipUnless(server_name() == "pulseaudio", "PulseAudio's sinks only")
    def test_the_sink_is_asked_for_small_steps_only_for_the_last_of_the_sound(self):
        # Small steps let the drain be reported as soon as the end has been
        # heard, but every stream on the sink is mixed in them while they
        # last, and the server wakes for each. They are for the last 100 ms:
        # not from the moment all of the sound is written, up to 0.4 s before
        # its end (whether the server has given the position yet or not),
        # and before the end, or they are of no use. A program held up asks
        # later than this, never sooner; 100 ms late would fail the test.
        for seconds, not_before in ((0.3, 0.15), (1.0, 0.8)):
            with self.subTest(seconds=seconds):
                path = self.path("steps-%d.wav" % (seconds * 1000))
                pcm = write_noise_wav(path, seconds, seed=5)
                relay = ProtocolRelay(self.server.socket, self.tmp)
                try:
                    run, capture = self.play([path], env=relay.env(self.server), expect=pcm)
                finally:
                    relay.close()  # its socket's name is taken again by the next case

                self.assertQuietSuccess(run)
                self.assertPlayedExactly(capture, pcm)
                commands, times = relay.client_commands, relay.command_times
                self.assertIn(ProtocolRelay.SET_BUFFERING, commands)
                self.assertIn(ProtocolRelay.DRAIN, commands)
                started = times[commands.index(ProtocolRelay.CORK_PLAYBACK_STREAM)]
                asked = times[commands.index(ProtocolRelay.SET_BUFFERING)]
                self.assertGreaterEqual(asked - started, not_before,
                                        "small steps asked for %.0f ms after the stream was "
                                        "started, for a %.0f ms sound"
                                        % ((asked - started) * 1000, seconds * 1000))
                self.assertLess(asked - started, seconds,
                                "small steps asked for only after the end of the sound")
                self.assertLess(commands.index(ProtocolRelay.SET_BUFFERING),
                                commands.index(ProtocolRelay.DRAIN))

    def test_the_stream_is_set_up_during_the_wait_for_the_format_the_name_suggests(self):
        # PipeWire's server answers a new stream only once its session
        # manager has linked it, some 20 ms later. For a file whose name
        # suggests the way most chimes come (48 kHz stereo: 16-bit PCM for a
        # WAV, floating point for Ogg Vorbis) the stream is set up while the
        # program waits for its start tick, and only started at it. A file of
        # another format gets a stream of its own at the tick, and the one set
        # up for nothing is ended unheard; a name that suggests nothing, one
        # stream at the tick.
        seconds = 0.4
        cases = [
            # file, its format, streams set up before the tick, at it
            ("likely.wav", {}, 1, 0),
            ("likely.oga", {}, 1, 0),
            ("mono.wav", dict(channels=1), 1, 1),
            ("24-bit.wav", dict(bits=24), 1, 1),
            ("44k1.ogg", dict(rate=44100), 1, 1),
            ("tone.flac", {}, 0, 1),
        ]
        for name, options, before, at in cases:
            with self.subTest(name):
                path = self.path(name)
                write_tone(path if not name.endswith(".oga") else path + ".ogg", seconds,
                           **options)
                if name.endswith(".oga"):
                    os.rename(path + ".ogg", path)
                relay = ProtocolRelay(self.server.socket, self.tmp)
                try:
                    started = time.monotonic()
                    run, capture = self.play([path], env=relay.env(self.server))
                finally:
                    relay.close()  # its socket's name is taken again by the next case

                self.assertQuietSuccess(run)
                self.assertAlmostEqual(sound_ms(capture), seconds * 1000, delta=seconds * 300)
                commands, times = relay.client_commands, relay.command_times
                uncork = commands.index(ProtocolRelay.CORK_PLAYBACK_STREAM)
                tick = started + TICK_SECONDS  # no sooner
                created = [times[i] for i, command in enumerate(commands[:uncork])
                           if command == ProtocolRelay.CREATE_PLAYBACK_STREAM]
                self.assertEqual(([t < tick for t in created].count(True),
                                  [t >= tick for t in created].count(True)), (before, at),
                                 "streams created %s ms after the start"
                                 % ", ".join("%.0f" % ((t - started) * 1000) for t in created))
                self.assertEqual(commands[:uncork].count(ProtocolRelay.DELETE_PLAYBACK_STREAM),
                                 before + at - 1, "streams ended before the start")

    def test_a_server_slow_to_set_the_stream_up_is_waited_for(self):
        # A server that has just taken many clients at once sets their
        # streams up one after another; on a busy machine the last ones wait
        # seconds for their turn. The server is alive: the sound must play.
        path = self.path("slow-setup.wav")
        pcm = write_noise_wav(path, 0.3, seed=4)
        relay = ProtocolRelay(self.server.socket, self.tmp,
                              stream_setup_seconds=SLOW_STREAM_SETUP_SECONDS)
        self.addCleanup(relay.close)

        run, capture = self.play([path], env=relay.env(self.server), expect=pcm,
                                 timeout=SLOW_STREAM_SETUP_SECONDS + 10)

        self.assertQuietSuccess(run)
        self.assertPlayedExactly(capture, pcm)
        self.assertGreaterEqual(run.seconds, SLOW_STREAM_SETUP_SECONDS,
                                "the stream was not held back: nothing was tested")

    def test_a_program_held_up_while_it_plays_still_plays_it_unbroken(self):
        # On a busy machine the program may not get to run for a while.
        # Stopping the process stands in for the busy machine. The worst
        # moments are the start, when the server holds only what was written
        # before the sound started, and the first of the server's requests
        # for more, which comes once it has played part of that.
        path = self.path("held-up.wav")
        pcm = write_noise_wav(path, 1.0, seed=2)
        for into_sound in (0.0, 0.1):
            def play_held_up():
                mark = self.server.mark()
                chime = Chimelet([path], self.server.env())
                self.addCleanup(chime.close)
                self.server.wait_for_sound(mark)
                time.sleep(into_sound)
                chime.signal(signal.SIGSTOP)
                time.sleep(HELD_UP_SECONDS)
                chime.signal(signal.SIGCONT)
                return (chime.wait(timeout=TICK_SECONDS + 1.0 + SLACK_SECONDS),
                        self.server.captured_since(mark))

            with self.subTest(held_from_ms=int(into_sound * 1000)):
                run, capture = self.played_whole(play_held_up, pcm)

                self.assertQuietSuccess(run)
                self.assertPlayedExactly(capture, pcm)

    @unittest.skipUnless(server_name() == "pipewire", "PipeWire's graph only")
    def test_on_pipewire_the_graph_keeps_its_usual_cycle_to_the_end(self):
        # What a stream asks for there becomes the cycle of the whole graph,
        # for every stream on the desktop. A chime has no business shortening
        # it, least of all at its end: short cycles are the ones a busy
        # machine misses, and sound is lost.
        path = self.path("cycle.wav")
        write_noise_wav(path, 1.0, seed=3)
        chime = Chimelet([path], self.server.env())
        self.addCleanup(chime.close)

        latencies = []
        while chime.running():
            latencies += self.server.node_latencies("chimelet")  # tens of ms each
        run = chime.wait()

        self.assertQuietSuccess(run)
        self.assertGreater(len(latencies), 3, "chimelet's stream was hardly ever seen")
        self.assertGreaterEqual(min(latencies), PIPEWIRE_CYCLE_SECONDS)

    def test_wav_without_frames_plays_nothing_and_succeeds(self):
        path = self.path("empty.wav")
        with wave.open(path, "wb") as w:
            w.setnchannels(2)
            w.setsampwidth(2)
            w.setframerate(48000)

        run, capture = self.play([path])

        self.assertQuietSuccess(run)
        self.assertSilent(capture)
        self.assertLess(run.seconds, TICK_SECONDS + SLACK_SECONDS)

    def test_other_formats(self):
        seconds = 0.6
        cases = [
            ("wav-u8.wav", dict(bits=8, encoding="unsigned-integer")),
            ("wav-s24.wav", dict(bits=24)),
            ("wav-s32.wav", dict(bits=32)),
            ("wav-float.wav", dict(bits=32, encoding="floating-point")),
            ("wav-mono.wav", dict(channels=1)),
            ("wav-44k1.wav", dict(rate=44100)),
            ("tone.flac", {}),
            ("tone.ogg", {}),
            ("tone.opus", {}),
            ("tone.mp3", {}),
        ]
        for name, options in cases:
            with self.subTest(name):
                path = self.path(name)
                write_tone(path, seconds, **options)

                run, capture = self.play([path])

                self.assertQuietSuccess(run)
                self.assertAlmostEqual(sound_ms(capture), seconds * 1000, delta=seconds * 300)
                self.assertLess(run.seconds, TICK_SECONDS + seconds + SLACK_SECONDS)


class LibrariesSayNothing(ServerTestCase):

    @unittest.skipIf(os.environ.get("CHIMELET_SANITIZED") == "1",
                     "a sanitizer build keeps the standard error stream for its reports")
    def test_a_decoders_warnings_reach_neither_stream(self):
        # Two MP3s one after the other: the first one's Xing header gives
        # half the size, and mpg123 warns of it while the whole plays fine.
        one = self.path("one.mp3")
        write_tone(one, 0.5)
        with open(one, "rb") as f:
            data = f.read()
        path = self.path("two.mp3")
        with open(path, "wb") as f:
            f.write(data + data)
        run, capture = self.play([path])
        self.assertQuietSuccess(run)
        self.assertGreater(sound_ms(capture), 400)


if __name__ == "__main__":
    unittest.main()
