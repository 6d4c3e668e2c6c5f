"""The benchmark's verdict on its targets: judged on the figures as measured,
with a tolerance from the spread of the rounds, so that neither what its
tables round away nor one noisy round decides a miss."""

import json
import os
import runpy
import tempfile
import types
import unittest

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

# bench/run's functions and classes, without running its main.
bench_run = types.SimpleNamespace(**runpy.run_path(os.path.join(REPO, "bench", "run"),
                                                   run_name="bench_run"))
MET, WITHIN, MISSED = bench_run.MET, bench_run.WITHIN, bench_run.MISSED

TOOLS = ("chimelet", "paplay", "sox play", "pw-play")
SOUNDS = (("click", "0.1 s click", 0.1), ("chime", "1 s chime", 1.0))
# Four rounds: a figure's uncertainty is then a quarter of its range.
ROUNDS = 4

# Comfortably met everywhere: (overhead ms, CPU ms, peak RSS KB) per server and tool.
BASE = {
    "pulseaudio": {"chimelet": (5.0, 8.0, 6000), "paplay": (20.0, 10.0, 6200), "sox play": (40.0, 30.0, 9000)},
    "pipewire": {"chimelet": (12.0, 8.0, 6000), "paplay": (30.0, 10.0, 6200), "sox play": (45.0, 30.0, 9000),
                 "pw-play": (35.0, 12.0, 8000)},
}

# The MIDI song and the M4A, met everywhere: (overhead ms, first sound ms,
# peak RSS KB) per tool.
KIND_BASE = {
    "song": {"chimelet": (8.0, 20.0, 20000), "fluidsynth -ni": (2100.0, 30.0, 60000),
             "timidity": (300.0, 60.0, 30000)},
    "chime-m4a": {"chimelet": (8.0, 5.0, 12000), "ffplay": (150.0, 40.0, 90000),
                  "mpv": (120.0, 50.0, 80000)},
}
MIDI_START = "MIDI song: chimelet's first sound at most 30 ms after its tick (FluidR3_GM.sf2)"
MIDI_OVERHEAD = "MIDI song: chimelet's overhead below every other tool's"
MIDI_RSS = "MIDI song: chimelet's peak RSS below every other tool's"
M4A_TWENTY = "M4A: chimelet's overhead beyond its tick at most 20 ms on PulseAudio"
M4A_FIFTH = "M4A: chimelet's overhead at most a fifth of ffplay's and of mpv's"


def kind_rows(changes, rounds=ROUNDS):
    """Timed plays of the song and the M4A: KIND_BASE in every round and on
    both servers, but for `changes`: {(server, sound, tool): (overhead,
    first sound, RSS)}."""
    rows = []
    for server in ("pulseaudio", "pipewire"):
        for sound, tools in KIND_BASE.items():
            for tool, figures in tools.items():
                overhead, start, rss = changes.get((server, sound, tool), figures)
                rows += [{"server": server, "tool": tool, "sound": sound, "format": "x", "round": r,
                          "status": 0, "wall_ms": 0.0, "overhead_ms": overhead, "cpu_ms": 10.0,
                          "rss_kb": rss, "start_ms": start, "end_lag_ms": 1.0, "server_cpu_ms": 1.0}
                         for r in range(rounds)]
    return rows


TEN = "chimelet's overhead beyond its 200 ms tick at most 10 ms on PulseAudio, every sound and format"
HALF = "chimelet's overhead at most half the lowest other tool's on PulseAudio, every sound and format"
BELOW = "chimelet's overhead below every other tool's on PipeWire, every sound and format"


def cell_target(what, server):
    return "%s per play at most 1.1× paplay's on %s, every sound and format" % (what, server)


def mean_target(what, server):
    return "%s per play at or below paplay's on %s in the geometric mean over its cells" % (what, server)


def stat(median, spread=0.0):
    """A figure over the rounds: its median, and its min and max `spread` apart."""
    return {"median": median, "min": median - spread / 2, "max": median + spread / 2}


def make_bench(quick=False, many_exit_0=None):
    tools = [bench_run.Tool(name, name, None, tick=bench_run.TICK if name == "chimelet" else 0.0,
                            servers=("pipewire",) if name == "pw-play" else ("pulseaudio", "pipewire"))
             for name in TOOLS]
    bench = bench_run.Bench(types.SimpleNamespace(quick=quick, rounds=1 if quick else ROUNDS, many=50),
                            tools, [bench_run.Sound(*s) for s in SOUNDS], tempfile.gettempdir())
    bench.servers = {"pulseaudio": {"label": "PulseAudio"}, "pipewire": {"label": "PipeWire"}}
    exits = many_exit_0 or {}
    bench.many = [{"tool": "chimelet", "server": k, "instances": 50, "exit_0": exits.get(k, 50),
                   "all_exit_0": exits.get(k, 50) == 50, "total_wall_s": 1.5, "wall_median_s": 1.2,
                   "wall_min_s": 1.1, "wall_max_s": 1.4, "cpu_total_s": 0.3, "rss_max_kb": 6000,
                   "machine_cpu_peak_pct": 40.0, "machine_cpu_mean_pct": 5.0, "server_cpu_s": 0.2}
                  for k in ("pulseaudio", "pipewire")]
    return bench


def synthetic_summary(changes, rounds=ROUNDS):
    """BASE for every sound and format, each figure without spread, but for
    `changes`: {(server, sound or None for all, format or None, tool):
    {key: stat}}."""
    summary = {}
    for server, tools in BASE.items():
        for sound, _, _ in SOUNDS:
            for fmt in ("wav", "ogg"):
                for tool, (overhead, cpu, rss) in tools.items():
                    entry = {"rounds": rounds, "failures": 0, "overhead_ms": stat(overhead),
                             "cpu_ms": stat(cpu), "rss_kb": stat(rss)}
                    for (s, so, f, t), figures in changes.items():
                        if s == server and so in (None, sound) and f in (None, fmt) and t == tool:
                            entry.update(figures)
                    summary[(server, sound, fmt, tool)] = entry
    return summary


def judged(changes, many_exit_0=None, kind_changes=None):
    bench = make_bench(many_exit_0=many_exit_0)
    bench.kind_runs = kind_rows(kind_changes or {})
    return {g["target"]: g for g in bench_run.targets(bench, synthetic_summary(changes))}


PA_CHIME_OGG = ("pulseaudio", "chime", "ogg")
PW_CHIME_OGG = ("pipewire", "chime", "ogg")
PA_ALL, PW_ALL = ("pulseaudio", None, None), ("pipewire", None, None)


def change(where, tool, **figures):
    return {where + (tool,): figures}


def both(*dicts):
    out = {}
    for d in dicts:
        out.update(d)
    return out


class TargetVerdicts(unittest.TestCase):

    def test_every_target_is_met_by_figures_inside_their_limits(self):
        for text, goal in judged({}).items():
            with self.subTest(text):
                self.assertEqual(goal["verdict"], MET, goal["details"])

    def test_each_target_is_met_met_within_tolerance_or_missed(self):
        cases = [
            # (what, changes, {target: verdict})
            ("overhead at 10 ms", change(PA_CHIME_OGG, "chimelet", overhead_ms=stat(10.0)), {TEN: MET}),
            ("overhead 0.15 ms above 10, within the 0.2 ms floor",
             change(PA_CHIME_OGG, "chimelet", overhead_ms=stat(10.15)), {TEN: WITHIN}),
            ("overhead 0.3 ms above 10, rounds alike", change(PA_CHIME_OGG, "chimelet", overhead_ms=stat(10.3)),
             {TEN: MISSED}),
            ("overhead 0.9 ms above 10, rounds 4 ms apart (± 1 ms)",
             change(PA_CHIME_OGG, "chimelet", overhead_ms=stat(10.9, 4.0)), {TEN: WITHIN}),
            ("overhead 1.1 ms above 10, rounds 4 ms apart (± 1 ms)",
             change(PA_CHIME_OGG, "chimelet", overhead_ms=stat(11.1, 4.0)), {TEN: MISSED}),

            ("half of paplay's, exactly", both(change(PA_CHIME_OGG, "paplay", overhead_ms=stat(16.0)),
                                               change(PA_CHIME_OGG, "chimelet", overhead_ms=stat(8.0))),
             {HALF: MET}),
            ("0.15 ms above half of paplay's", both(change(PA_CHIME_OGG, "paplay", overhead_ms=stat(16.0)),
                                                    change(PA_CHIME_OGG, "chimelet", overhead_ms=stat(8.15))),
             {HALF: WITHIN}),
            ("0.5 ms above half of paplay's, rounds alike",
             both(change(PA_CHIME_OGG, "paplay", overhead_ms=stat(16.0)),
                  change(PA_CHIME_OGG, "chimelet", overhead_ms=stat(8.5))), {HALF: MISSED}),
            # paplay's ± 2 ms counts half against half its overhead: ± 1 ms.
            ("0.5 ms above half of paplay's, paplay's rounds 8 ms apart",
             both(change(PA_CHIME_OGG, "paplay", overhead_ms=stat(16.0, 8.0)),
                  change(PA_CHIME_OGG, "chimelet", overhead_ms=stat(8.5))), {HALF: WITHIN}),
            ("half of the lowest other, sox play's, not paplay's",
             both(change(PA_CHIME_OGG, "sox play", overhead_ms=stat(14.0)),
                  change(PA_CHIME_OGG, "chimelet", overhead_ms=stat(8.0))), {HALF: MISSED, TEN: MET}),

            ("below paplay's on PipeWire", change(PW_CHIME_OGG, "chimelet", overhead_ms=stat(29.9)), {BELOW: MET}),
            ("equal to paplay's on PipeWire: not below, but inside the floor",
             change(PW_CHIME_OGG, "chimelet", overhead_ms=stat(30.0)), {BELOW: WITHIN}),
            ("0.5 ms above paplay's on PipeWire, rounds alike",
             change(PW_CHIME_OGG, "chimelet", overhead_ms=stat(30.5)), {BELOW: MISSED}),
            ("0.5 ms above paplay's on PipeWire, both tools' rounds 4 ms apart (± 1.4 ms)",
             both(change(PW_CHIME_OGG, "paplay", overhead_ms=stat(30.0, 4.0)),
                  change(PW_CHIME_OGG, "chimelet", overhead_ms=stat(30.5, 4.0))), {BELOW: WITHIN}),
            ("below paplay's but above pw-play's, the lowest",
             both(change(PW_CHIME_OGG, "pw-play", overhead_ms=stat(25.0)),
                  change(PW_CHIME_OGG, "chimelet", overhead_ms=stat(27.0))), {BELOW: MISSED}),
            ("PulseAudio's 10 ms do not hold on PipeWire",
             change(PW_CHIME_OGG, "chimelet", overhead_ms=stat(20.0)), {TEN: MET, BELOW: MET}),

            ("CPU 1.1 times paplay's in a cell", change(PA_CHIME_OGG, "chimelet", cpu_ms=stat(11.0)),
             {cell_target("CPU time", "PulseAudio"): MET}),
            ("CPU 1.105 times paplay's, within 1 %", change(PA_CHIME_OGG, "chimelet", cpu_ms=stat(11.05)),
             {cell_target("CPU time", "PulseAudio"): WITHIN}),
            ("CPU 1.12 times paplay's, rounds alike", change(PA_CHIME_OGG, "chimelet", cpu_ms=stat(11.2)),
             {cell_target("CPU time", "PulseAudio"): MISSED, mean_target("CPU time", "PulseAudio"): MET}),
            ("CPU 1.12 times paplay's, chimelet's rounds 1.6 ms apart (± 3.6 %)",
             change(PA_CHIME_OGG, "chimelet", cpu_ms=stat(11.2, 1.6)),
             {cell_target("CPU time", "PulseAudio"): WITHIN}),
            ("CPU 1.12 times paplay's on PipeWire only", change(PW_CHIME_OGG, "chimelet", cpu_ms=stat(11.2)),
             {cell_target("CPU time", "PipeWire"): MISSED, cell_target("CPU time", "PulseAudio"): MET}),

            ("CPU equal to paplay's in every cell: mean 1.0", change(PA_ALL, "chimelet", cpu_ms=stat(10.0)),
             {mean_target("CPU time", "PulseAudio"): MET}),
            ("CPU 1.005 times paplay's in every cell: within 1 %",
             change(PA_ALL, "chimelet", cpu_ms=stat(10.05)),
             {mean_target("CPU time", "PulseAudio"): WITHIN, cell_target("CPU time", "PulseAudio"): MET}),
            ("CPU 1.05 times paplay's in every cell: each cell met, the mean missed, on its server only",
             change(PA_ALL, "chimelet", cpu_ms=stat(10.5)),
             {mean_target("CPU time", "PulseAudio"): MISSED, cell_target("CPU time", "PulseAudio"): MET,
              mean_target("CPU time", "PipeWire"): MET}),
            # Four cells of ± 5 % each: the mean's ± 2.5 %.
            ("CPU 1.03 times paplay's in every cell, chimelet's rounds 2 ms apart",
             both(change(PA_ALL, "chimelet", cpu_ms=stat(10.3, 2.06)),
                  change(PA_ALL, "paplay", cpu_ms=stat(10.0, 0.0))),
             {mean_target("CPU time", "PulseAudio"): MISSED}),
            ("CPU 1.02 times paplay's in every cell, chimelet's rounds 2 ms apart",
             both(change(PA_ALL, "chimelet", cpu_ms=stat(10.2, 2.04)),
                  change(PA_ALL, "paplay", cpu_ms=stat(10.0, 0.0))),
             {mean_target("CPU time", "PulseAudio"): WITHIN}),
            # 1.09, 0.8, 0.8 and 0.8: the mean is 0.86.
            ("CPU 1.09 times paplay's in one cell, 0.8 in the others",
             change(PA_CHIME_OGG, "chimelet", cpu_ms=stat(10.9)),
             {mean_target("CPU time", "PulseAudio"): MET, cell_target("CPU time", "PulseAudio"): MET}),

            # 44 KB more: both are 6.0 MB in tenths, and 0.7 % more.
            ("RSS 0.7 % above paplay's in every cell", both(change(PW_ALL, "chimelet", rss_kb=stat(6152)),
                                                           change(PW_ALL, "paplay", rss_kb=stat(6108))),
             {mean_target("peak RSS", "PipeWire"): WITHIN, cell_target("peak RSS", "PipeWire"): MET}),
            ("RSS 3 % above paplay's in every cell", change(PW_ALL, "chimelet", rss_kb=stat(6386)),
             {mean_target("peak RSS", "PipeWire"): MISSED, mean_target("peak RSS", "PulseAudio"): MET}),
            ("RSS 1.2 times paplay's in a cell", change(PW_CHIME_OGG, "chimelet", rss_kb=stat(7440)),
             {cell_target("peak RSS", "PipeWire"): MISSED}),
        ]
        for what, changes, expected in cases:
            with self.subTest(what):
                goals = judged(changes)
                for target, verdict in expected.items():
                    self.assertEqual(goals[target]["verdict"], verdict, "%s: %s" % (target, goals[target]))

    def test_the_midi_songs_and_the_m4as_targets(self):
        song, m4a = ("pulseaudio", "song", "chimelet"), ("pipewire", "chime-m4a", "chimelet")
        cases = [
            ("first sound at 30 ms", {song: (8.0, 30.0, 20000)}, {MIDI_START: MET}),
            ("first sound at 31 ms", {song: (8.0, 31.0, 20000)}, {MIDI_START: MISSED}),
            ("overhead above timidity's", {song: (301.0, 20.0, 20000)},
             {MIDI_OVERHEAD: MISSED, MIDI_START: MET}),
            ("RSS above timidity's", {song: (8.0, 20.0, 31000)}, {MIDI_RSS: MISSED}),
            ("M4A 20.1 ms on PulseAudio, inside the floor",
             {("pulseaudio", "chime-m4a", "chimelet"): (20.1, 5.0, 12000)}, {M4A_TWENTY: WITHIN}),
            ("M4A 25 ms on PipeWire: beyond a fifth of mpv's 120, PulseAudio's 20 ms not judged there",
             {m4a: (25.0, 5.0, 12000)}, {M4A_FIFTH: MISSED, M4A_TWENTY: MET}),
        ]
        for what, changes, expected in cases:
            with self.subTest(what):
                goals = judged({}, kind_changes=changes)
                for target, verdict in expected.items():
                    self.assertEqual(goals[target]["verdict"], verdict, "%s: %s" % (target, goals[target]))

    def test_many_at_once_is_missed_by_a_single_failed_instance(self):
        text = "50 at once: every instance plays and exits 0"
        for exits, verdict in (({}, MET), ({"pipewire": 49}, MISSED)):
            with self.subTest(exits=exits):
                goal = judged({}, many_exit_0=exits)[text]
                self.assertEqual(goal["verdict"], verdict)
                self.assertIn("PipeWire: %d of 50 exit 0" % exits.get("pipewire", 50), goal["details"])

    def test_a_miss_names_its_worst_cell_and_both_figures_as_measured(self):
        goals = judged(both(change(PA_CHIME_OGG, "chimelet", overhead_ms=stat(10.6), rss_kb=stat(6900)),
                            change(("pulseaudio", "click", "wav"), "chimelet", overhead_ms=stat(10.4))))
        ten = goals[TEN]
        self.assertEqual((ten["verdict"], ten["cells"]), (MISSED, {MET: 2, WITHIN: 0, MISSED: 2}))
        self.assertEqual(ten["worst"], "worst PulseAudio 1 s chime OGG: 10.6 ms (limit 10.0, ± 0.2)")
        rss = goals[cell_target("peak RSS", "PulseAudio")]
        self.assertEqual(rss["verdict"], MISSED)
        self.assertIn("PulseAudio 1 s chime OGG: 6900 vs paplay's 6200 KB = 1.113×", rss["worst"])


class QuickRound(unittest.TestCase):
    """One round of each tool, as CI runs it."""

    def quick_bench(self, chimelet_overhead):
        bench = make_bench(quick=True)
        for (server, sound, fmt, tool), s in synthetic_summary(
                change(PA_CHIME_OGG, "chimelet", overhead_ms=stat(chimelet_overhead)), rounds=1).items():
            bench.runs.append({"server": server, "tool": tool, "sound": sound, "format": fmt, "round": 0,
                               "status": 0, "wall_ms": 0.0, "overhead_ms": s["overhead_ms"]["median"],
                               "cpu_ms": s["cpu_ms"]["median"], "rss_kb": s["rss_kb"]["median"],
                               "start_ms": 1.0, "end_lag_ms": 1.0, "server_cpu_ms": 1.0})
        bench.machine = {"date": "today", "nproc": 2, "cpu": "cpu", "debian": "12", "kernel": "k",
                         "load_at_start": [0.0, 0.0, 0.0]}
        bench.versions, bench.floor = {}, bench_run.summarize([1.0])
        return bench

    def test_a_cell_inside_the_floor_is_not_a_miss(self):
        goals = {g["target"]: g for g in bench_run.targets(self.quick_bench(10.1),
                                                          bench_run.summaries(self.quick_bench(10.1)))}
        self.assertEqual(goals[TEN]["verdict"], WITHIN)

    def test_never_fails_on_a_target_and_reports_the_verdicts(self):
        for overhead, verdict in ((9.0, MET), (10.1, WITHIN), (30.0, MISSED)):
            with self.subTest(overhead=overhead), tempfile.TemporaryDirectory() as out:
                bench = self.quick_bench(overhead)
                bench.work = out
                bench_run.write_results(bench, out, 1.0)
                with open(os.path.join(out, "summary.json")) as f:
                    goals = {g["target"]: g for g in json.load(f)["targets"]}
                with open(os.path.join(out, "results.md")) as f:
                    results = f.read()
                self.assertEqual(goals[TEN]["verdict"], verdict)
                self.assertIn("| %s | %s |" % (TEN, "**missed**" if verdict == MISSED else verdict), results)
                self.assertEqual(bench_run.exit_status(bench), 0)
                bench.problems.append("chimelet: click wav on PulseAudio: exit 1")
                self.assertEqual(bench_run.exit_status(bench), 1)


if __name__ == "__main__":
    unittest.main()
