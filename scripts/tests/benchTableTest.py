#!/usr/bin/env python3
"""Tests of the ratio table (scripts/benchTable.py) over results written here:
each program's pairs get the goals of the bench/ folder that builds it, also
where the program's name is not the folder's (hid_steam_bench), peers of any
name are paired, counter goals read the counter, the misses and the pairs
without a goal are marked, and failed programs, cut result files and goals
that name no pair are errors that do not stop the table."""
import json
import os
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
TABLE = os.path.join(ROOT, "scripts", "benchTable.py")


def result(name, ns, **counters):
    return dict({"name": name, "run_type": "iteration", "real_time": ns, "time_unit": "ns"}, **counters)


class BenchTableTest(unittest.TestCase):
    def run_table(self, programs, raw=None, bench=None):
        """The table's output lines and exit status over results made of
        `programs` (program: benchmarks) and `raw` (file name: its text)."""
        with tempfile.TemporaryDirectory() as d:
            for program, benchmarks in programs.items():
                with open(os.path.join(d, program + ".json"), "w") as f:
                    json.dump({"benchmarks": benchmarks}, f)
            for name, text in (raw or {}).items():
                with open(os.path.join(d, name), "w") as f:
                    f.write(text)
            args = [sys.executable, TABLE] + (["--bench", bench] if bench else []) + [d]
            done = subprocess.run(args, capture_output=True, text=True)
        return done.stdout.splitlines(), done.returncode

    def table(self, programs):
        lines, status = self.run_table(programs)
        self.assertEqual(status, 0, "\n".join(lines))
        rows = {}
        for line in lines:
            words = line.split()
            if " vs " in line:
                rows[words[0]] = words[2:]
            elif words and "@" in words[0]:
                rows[words[0]] = words[1:]
        return rows

    def test_every_program_gets_its_folders_goals(self):
        rows = self.table({
            "hid_steam_bench": [result("BM_steamPad_ours", 3), result("BM_steamPad_peer", 2)],
            "hid_x11_bench": [result("BM_mouseMove_ours", 5), result("BM_mouseMove_peer", 2)],
            "scriptvm_bench": [result("BM_IntInsert_ours/spread:0", 1), result("BM_IntInsert_peer/spread:0", 2),
                               result("BM_Unlisted_ours", 1), result("BM_Unlisted_peer", 1)],
        })
        self.assertEqual(rows["hid/steamPad"], ["peer", "1.50", "1.5"])
        self.assertEqual(rows["hid/mouseMove"], ["peer", "2.50", "2", "MISS"])
        self.assertEqual(rows["scriptvm/IntInsert/spread:0"], ["peer", "0.50", "1.5"])
        self.assertEqual(rows["scriptvm/Unlisted"], ["peer", "1.00", "-", "no", "goal"])

    def test_peers_of_any_name_counters_and_the_median_of_repetitions(self):
        rows = self.table({
            "image_bench": [result("BM_dxt1Encode_ours", 1), result("BM_dxt1Encode_stb", 1),
                            result("BM_dxt1Decode_ours", 3), result("BM_dxt1Decode_squish", 4),
                            result("BM_downsample4096_ours", 1), result("BM_downsample4096_stbir", 2)],
            # Three repetitions: the median of each side, and of the counter.
            "updater_bench": [result("BM_KilledDownload_ours", t, fetched_over_content=c)
                              for t, c in ((9, 1.0), (3, 1.02), (4, 1.03))] +
                             [result("BM_KilledDownload_peer", t) for t in (1, 2, 100)],
        })
        self.assertEqual(rows["image/dxt1Encode"], ["stb", "1.00", "1.1"])
        self.assertEqual(rows["image/dxt1Decode"], ["squish", "0.75", "0.5", "MISS"])
        self.assertEqual(rows["image/downsample4096"], ["stbir", "0.50", "0.25", "MISS"])
        self.assertEqual(rows["updater/KilledDownload"], ["peer", "2.00", "3"])
        self.assertEqual(rows["updater/KilledDownload@fetched_over_content"], ["1.02", "1.01", "MISS"])

    def test_failures_and_cut_files_are_errors_and_the_rest_is_still_tabled(self):
        good = json.dumps({"benchmarks": [result("BM_steamPad_ours", 3), result("BM_steamPad_peer", 2)]})
        lines, status = self.run_table(
            {"kernel_bench": [result("BM_Md5Whole_ours", 1, error_occurred=True, error_message="no input"),
                              result("BM_Md5Whole_peer", 1)]},
            raw={"hid_steam_bench.json": good, "launcher_bench.json": good[: len(good) // 2],
                 "launcher_gl_bench.failed": "100\n"})
        text = "\n".join(lines)
        self.assertEqual(status, 1, text)
        self.assertIn("hid/steamPad", text)
        self.assertIn("ERROR launcher_gl_bench failed (exit status 100)", text)
        self.assertIn("ERROR launcher_bench: its result file launcher_bench.json is cut or unreadable", text)
        self.assertIn("ERROR kernel_bench: BM_Md5Whole_ours: no input", text)
        # The launcher's goals are listed as not measured, with the reason.
        idle = next(line for line in lines if "launcher/LauncherIdle (" in line)
        self.assertIn("launcher_bench's results cut", idle)
        self.assertIn("launcher_gl_bench failed", idle)

    def test_every_goal_is_checked_against_the_folders_pairs(self):
        with tempfile.TemporaryDirectory() as bench:
            os.makedirs(os.path.join(bench, "demo"))
            with open(os.path.join(bench, "demo", "CMakeLists.txt"), "w") as f:
                f.write("zarvo_add_bench(demo_bench SOURCES a.cpp)\n")
            with open(os.path.join(bench, "demo", "a.cpp"), "w") as f:
                f.write("void BM_Present_ours() {}\nvoid BM_Present_peerX() {}\n"
                        "void BM_Alone_ours() {}\n"
                        "#define PAIR(Case, x) \\\n  void BM_##Case##_ours() {} \\\n  void BM_##Case##_peer() {}\n"
                        "PAIR(Made, 1);\n"
                        "// state.counters[\"bytes_over\"]\n")
            with open(os.path.join(bench, "demo", "goals.txt"), "w") as f:
                f.write("Present 1.0\nPresent:peerX 1.0\nPresent:peerY 1.0\nMade 1.0\nAlone 1.0\nGone 1.0\n"
                        "Present@bytes_over 1.0\nPresent@nothing 1.0\n")
            lines, status = self.run_table({}, bench=bench)
        text = "\n".join(lines)
        self.assertEqual(status, 1, text)
        errors = sorted(line for line in lines if line.startswith("ERROR"))
        self.assertEqual(errors, ["ERROR bench/demo/goals.txt: %s matches no pair of bench/demo" % g
                                  for g in ("Alone", "Gone", "Present:peerY", "Present@nothing")])
        for goal in ("demo/Present (", "demo/Present:peerX (", "demo/Made (", "demo/Present@bytes_over ("):
            self.assertIn(goal, text)


if __name__ == "__main__":
    unittest.main()
