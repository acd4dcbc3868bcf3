#!/usr/bin/env python3
"""Tests of the ratio table (scripts/benchTable.py) over results written here:
each program's pairs get the goals of the bench/ folder that builds it, also
where the program's name is not the folder's (hid_steam_bench), and the
misses and the pairs without a goal are marked."""
import json
import os
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
TABLE = os.path.join(ROOT, "scripts", "benchTable.py")


def result(name, ns):
    return {"name": name, "run_type": "iteration", "real_time": ns, "time_unit": "ns"}


class BenchTableTest(unittest.TestCase):
    def table(self, programs):
        with tempfile.TemporaryDirectory() as d:
            for program, benchmarks in programs.items():
                with open(os.path.join(d, program + ".json"), "w") as f:
                    json.dump({"benchmarks": benchmarks}, f)
            out = subprocess.run([sys.executable, TABLE, d], check=True, capture_output=True, text=True).stdout
        return {line.split()[0]: line.split()[2:] for line in out.splitlines() if " vs " in line}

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


if __name__ == "__main__":
    unittest.main()
