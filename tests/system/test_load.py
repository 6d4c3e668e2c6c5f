"""Many runs, one after another and all at once, on both sound servers:
every run ends with its own status, and nothing is left running or held on
a server afterwards.

$CHIMELET_LOAD_RUNS sets how many runs go one after another (1000 unless
set); lower it for a quick local run."""

import os
import shutil
import statistics
import tempfile
import time
import unittest
import uuid

from harness import (SERVERS, Chimelet, SoundTestCase, figure, group_alive, noise_pcm,
                     private_server, processes_with_env, sounding_frames, title, wav_header)

AT_ONCE = 50


class Load(SoundTestCase):

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="chimelet-load-")
        cls.addClassCleanup(shutil.rmtree, cls.tmp, True)
        cls.servers = {}
        for name in SERVERS:
            cls.servers[name] = private_server(name)
            cls.addClassCleanup(cls.servers[name].close)
        # Every run carries this in its environment, so that anything it left
        # running can be found.
        cls.mark_entry = "CHIMELET_TEST_RUN=" + uuid.uuid4().hex
        cls.short_pcm = noise_pcm(0.02)
        cls.short = cls.write("short.wav", wav_header(len(cls.short_pcm)) + cls.short_pcm)
        cls.text = cls.write("notes.txt", b"This is not a sound.\n" * 20)

    @classmethod
    def write(cls, name, data):
        path = os.path.join(cls.tmp, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def env(self, server):
        return server.env(**dict([self.mark_entry.split("=", 1)]))

    def check(self, run, expected):
        """None if the run ended as `expected` says, else what was wrong."""
        if expected == "quiet":
            if (run.status, run.stdout, run.stderr) != (0, "", ""):
                return "expected a quiet success"
        elif not (run.status == 1 and run.stdout == ""
                  and run.stderr.startswith('%s: Cannot play "%s": ' % (title(), self.text))
                  and run.stderr.count("\n") == 1):
            return "expected the refusal"
        return None

    def assertNothingLeft(self, pids):
        self.assertEqual(processes_with_env(self.mark_entry), [],
                         "processes of the runs are still there")
        for name, server in self.servers.items():
            deadline = time.monotonic() + 5
            held = server.connections_of(pids)
            while held and time.monotonic() < deadline:
                time.sleep(0.1)
                held = server.connections_of(pids)
            self.assertEqual(held, [], "%s still holds these for ended runs" % name)

    def test_runs_one_after_another(self):
        count = int(os.environ.get("CHIMELET_LOAD_RUNS", "1000"))
        pulse, pipewire = self.servers["pulseaudio"], self.servers["pipewire"]
        kinds = [
            ("no argument", [], pulse, "quiet"),
            ("20 ms WAV on PulseAudio", [self.short], pulse, "quiet"),
            ("a file that is not a sound", [self.text], pulse, "refusal"),
            ("20 ms WAV on PipeWire", [self.short], pipewire, "quiet"),
        ]
        marks = {name: server.mark() for name, server in self.servers.items()}
        plays = {name: 0 for name in self.servers}
        seconds = {kind[0]: [] for kind in kinds}
        starts = {name: [] for name in self.servers}  # (run, capture position) of each play
        wrong = []
        left = []
        pids = []
        start = time.monotonic()
        for i in range(count):
            name, args, server, expected = kinds[i % len(kinds)]
            if args == [self.short]:
                starts[server.name].append((i, server.mark()))
            run = Chimelet(args, self.env(server))
            try:
                result = run.wait(timeout=10)
                if group_alive(run.pid):
                    left.append((i, name))
            finally:
                run.close()
            pids.append(run.pid)
            seconds[name].append(result.seconds)
            if args == [self.short]:
                plays[server.name] += 1
            problem = self.check(result, expected)
            if problem:
                wrong.append((i, name, problem, result))
        elapsed = time.monotonic() - start

        figure("%d runs one after another in %.1f s (%.3f s a run)",
               count, elapsed, elapsed / count, tag="load")
        for name, times in seconds.items():
            if times:
                figure("  %s: %d runs, median %.3f s, slowest %.3f s",
                       name, len(times), statistics.median(times), max(times), tag="load")
        self.assertEqual(wrong[:5], [],
                         "%d of %d runs ended wrongly (first 5 shown)" % (len(wrong), count))
        self.assertEqual(left, [], "runs left processes in their group")
        # Every sample of every short sound was played, on each server.
        for name, server in self.servers.items():
            heard = sounding_frames(server.captured_since(marks[name]))
            self.assertEqual(heard, plays[name] * sounding_frames(self.short_pcm),
                             "%s: frames of sound heard for %d runs of the short WAV; %s"
                             % (name, plays[name],
                                self.runs_short_of_sound(server, starts[name], marks[name])))
        self.assertNothingLeft(pids)

    def runs_short_of_sound(self, server, starts, mark):
        """Which plays seem to have lost sound: the capture between the start
        of each play and the next one's, where a play's sound should be
        (though it may reach the capture a little late, into its follower's
        share)."""
        capture = server.captured_since(mark, settle=0)
        expected = sounding_frames(self.short_pcm)
        ends = [at for _, at in starts[1:]] + [server.mark()]
        short = []
        for (run, at), end in zip(starts, ends):
            heard = sounding_frames(capture[at - mark:end - mark])
            if heard != expected:
                short.append("run %d: %d frames" % (run, heard))
        return "plays whose share of the capture is not one sound: %s" % (", ".join(short[:10])
                                                                          or "none")

    def test_fifty_runs_at_once(self):
        pcm = noise_pcm(0.5)
        path = self.write("half-second.wav", wav_header(len(pcm)) + pcm)
        for name, server in self.servers.items():
            with self.subTest(name):
                mark = server.mark()
                start = time.monotonic()
                runs = [Chimelet([path], self.env(server)) for _ in range(AT_ONCE)]
                results = []
                try:
                    for run in runs:
                        results.append(run.wait(timeout=30))
                finally:
                    for run in runs:
                        run.close()
                elapsed = time.monotonic() - start
                capture = server.captured_since(mark)

                figure("%d runs at once on %s: all ended within %.2f s, slowest run %.2f s, "
                       "peak RSS up to %d KiB", AT_ONCE, name, elapsed,
                       max(r.seconds for r in results), max(r.peak_rss_kb for r in results),
                       tag="load")
                wrong = [(i, r) for i, r in enumerate(results) if self.check(r, "quiet")]
                self.assertEqual(wrong, [], "runs that did not end in a quiet success")
                # The 50 play (mixed, so not bit for bit) for at least their length.
                self.assertGreater(sounding_frames(capture), len(pcm) // 4 * 9 // 10)
                self.assertNothingLeft([run.pid for run in runs])


if __name__ == "__main__":
    unittest.main()
