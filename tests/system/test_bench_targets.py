"""The benchmark's verdict on its targets: judged on the figures as measured,
so that what its tables round away cannot hide a miss."""

import os
import runpy
import types
import unittest

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

# bench/run's functions and classes, without running its main.
bench_run = types.SimpleNamespace(**runpy.run_path(os.path.join(REPO, "bench", "run"),
                                                   run_name="bench_run"))


def verdicts(chimelet, paplay):
    """The targets' (met, details) by text, for one sound on PulseAudio whose
    five plays per tool each took the figures given as (overhead ms, CPU ms,
    peak RSS KB)."""
    bench = bench_run.Bench(types.SimpleNamespace(quick=False, rounds=5, many=50),
                            [bench_run.Tool("chimelet", "chimelet", None, tick=bench_run.TICK),
                             bench_run.Tool("paplay", "paplay", None)],
                            [bench_run.Sound("chime", "1 s chime", 1.0)], "/nonexistent")
    bench.servers = {"pulseaudio": {"label": "PulseAudio"}}
    for tool, (overhead, cpu, rss_kb) in (("chimelet", chimelet), ("paplay", paplay)):
        for round_ in range(5):
            bench.runs.append({"server": "pulseaudio", "tool": tool, "sound": "chime", "format": "wav",
                               "round": round_, "status": 0, "overhead_ms": overhead, "cpu_ms": cpu,
                               "rss_kb": rss_kb, "start_ms": 5.0, "end_lag_ms": 5.0,
                               "server_cpu_ms": 1.0})
    bench.many = [{"tool": "chimelet", "server": "pulseaudio", "all_exit_0": True, "exit_0": 50,
                   "instances": 50}]
    goals = bench_run.targets(bench, bench_run.summaries(bench))
    return {text: (met, details) for text, met, details in goals}


class TargetVerdicts(unittest.TestCase):

    def test_each_target_is_judged_on_the_measured_figures(self):
        rss = "peak RSS per play at or below paplay's"
        cpu = "CPU time per play at or below paplay's"
        ten = "chimelet's overhead beyond its 200 ms tick at most 10 ms on PulseAudio (median)"
        below = "chimelet's overhead below every other tool's on PulseAudio"
        cases = [
            # (what, chimelet's (overhead, CPU, RSS), paplay's, target, met)
            # 44 KB more: both are 6.0 MB in tenths, and it is still a miss.
            ("RSS above, the same in tenths of a MB", (9.0, 15.0, 6152), (30.0, 16.0, 6108), rss, False),
            ("RSS above by a page", (9.0, 15.0, 6092), (30.0, 16.0, 6088), rss, False),
            ("RSS below by a page", (9.0, 15.0, 6084), (30.0, 16.0, 6088), rss, True),
            ("RSS equal", (9.0, 15.0, 6088), (30.0, 16.0, 6088), rss, True),
            ("CPU above by a tenth", (9.0, 16.1, 6000), (30.0, 16.0, 6088), cpu, False),
            ("CPU equal", (9.0, 16.0, 6000), (30.0, 16.0, 6088), cpu, True),
            ("overhead at 10 ms", (10.0, 15.0, 6000), (30.0, 16.0, 6088), ten, True),
            ("overhead a tenth above 10 ms", (10.1, 15.0, 6000), (30.0, 16.0, 6088), ten, False),
            ("overhead equal to paplay's", (30.0, 15.0, 6000), (30.0, 16.0, 6088), below, False),
        ]
        for what, chimelet, paplay, target, met in cases:
            with self.subTest(what):
                got, details = verdicts(chimelet, paplay)[target]
                self.assertEqual(got, met, details)

    def test_a_miss_names_the_cell_and_both_figures_as_measured(self):
        rss = "peak RSS per play at or below paplay's"
        met, details = verdicts((9.0, 15.0, 6152), (30.0, 16.0, 6108))[rss]
        self.assertFalse(met)
        self.assertEqual(details, "PulseAudio 1 s chime WAV: 6152 vs 6108 KB")


if __name__ == "__main__":
    unittest.main()
