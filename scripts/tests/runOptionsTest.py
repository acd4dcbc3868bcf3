#!/usr/bin/env python3
"""Tests of ./run.sh's option check (scripts/runOptions.sh).

Bad options run ./run.sh itself, with cmake, dpkg-query, apt-get and mktemp
replaced by stand-ins that note their call: a rejected option must end the
run before any of them. Good options go through the parser alone, which says
what the demo program would get.
"""
import os
import stat
import subprocess
import tempfile
import unittest

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
OPTIONS = os.path.join(ROOT, "scripts", "runOptions.sh")


class RunOptionsTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.calls = os.path.join(self.tmp.name, "calls")
        bindir = os.path.join(self.tmp.name, "bin")
        os.mkdir(bindir)
        for tool in ("cmake", "dpkg-query", "apt-get", "mktemp", "ninja"):
            path = os.path.join(bindir, tool)
            with open(path, "w") as f:
                f.write(f"#!/bin/sh\necho {tool} >> '{self.calls}'\nexit 1\n")
            os.chmod(path, stat.S_IRWXU)
        self.env = dict(os.environ, PATH=bindir + os.pathsep + os.environ["PATH"], TMPDIR=self.tmp.name)

    def tearDown(self):
        self.tmp.cleanup()

    def test_bad_options_end_before_any_work(self):
        cases = [
            (["--size", "-5"], '--size: 1 to 4096 MiB, not "-5"'),
            (["--size", "abc"], '--size: 1 to 4096 MiB, not "abc"'),
            (["--size", "0"], "--size: 1 to 4096 MiB, not 0"),
            (["--size", "5000"], "--size: 1 to 4096 MiB, not 5000"),
            (["--size", "99999999999"], '--size: 1 to 4096 MiB, not "99999999999"'),
            (["--size"], "--size needs a value"),
            (["--port-base", "80"], "--port-base: 1024 to 65523, not 80"),
            (["--port-base", "65524"], "--port-base: 1024 to 65523, not 65524"),
            (["--bogus"], 'unknown option "--bogus"'),
            (["--folder", "x"], 'unknown option "--folder"'),
            (["--clean", "--size", "4"], "--clean goes alone"),
            (["--help", "--version"], "--help and --version do not go together"),
            (["--headless", "--auto-close"], "--auto-close is for the windowed road, not --headless"),
            (["--clean", "--headless"], "--clean goes alone"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                r = subprocess.run([os.path.join(ROOT, "run.sh")] + args, env=self.env, capture_output=True, text=True,
                                   timeout=60)
                self.assertEqual(r.returncode, 2, r.stderr)
                self.assertEqual(r.stderr.splitlines()[0], "./run.sh: " + message)
                self.assertIn("Usage: ./run.sh", r.stderr)
                self.assertEqual(r.stdout, "")
                self.assertFalse(os.path.exists(self.calls), "a rejected option still ran a tool")

    def test_good_options_reach_the_demo_program(self):
        cases = [
            ([], "road", 0, ""),
            (["--size", "1"], "road", 0, "--size 1"),
            (["--size", "4096", "--no-peer"], "road", 0, "--size 4096 --no-peer"),
            (["--size", "064"], "road", 0, "--size 64"),
            (["--port-base", "1024", "--keep-running", "--verbose"], "road", 0, "--port-base 1024 --keep-running --verbose"),
            (["--keep", "--port-base", "65523"], "road", 1, "--port-base 65523"),
            (["--headless", "--size", "4"], "road", 0, "--headless --size 4"),
            (["--auto-close", "--no-peer"], "road", 0, "--auto-close --no-peer"),
            (["-h"], "help", 0, ""),
            (["--version"], "version", 0, ""),
            (["--clean"], "clean", 0, ""),
        ]
        for args, action, keep, road in cases:
            with self.subTest(args=args):
                script = f'source "{OPTIONS}"; run_parse_options "$@"; echo "$RUN_ACTION $RUN_KEEP ${{ROAD_ARGS[*]}}"'
                r = subprocess.run(["bash", "-c", script, "bash"] + args, capture_output=True, text=True, timeout=60)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(r.stdout.strip(), f"{action} {keep} {road}".strip())

    def test_help_and_clean(self):
        r = subprocess.run([os.path.join(ROOT, "run.sh"), "--help"], env=self.env, capture_output=True, text=True,
                           timeout=60)
        self.assertEqual(r.returncode, 0)
        self.assertIn("--size MiB       size of the demo game: 1 to 4096 MiB", r.stdout)
        self.assertIn("2 a bad option", r.stdout)
        for option in ("--headless", "--auto-close"):
            self.assertIn("\n  " + option + " ", r.stdout)
        self.assertIn("private Xvfb", r.stdout)
        # --clean removes the road's own folders whose road has ended, and
        # leaves the rest: a running road holds a shared lock on its folder.
        kept = os.path.join(self.tmp.name, "zarvo-demo.Ab3dE9")
        running = os.path.join(self.tmp.name, "zarvo-demo.Zz9yX8")
        other = os.path.join(self.tmp.name, "zarvo-demo-other")
        for d in (kept, running, other):
            os.makedirs(os.path.join(d, "launcher"))
        road = subprocess.Popen(["flock", "-s", running, "sh", "-c", "echo locked; exec sleep 60"], stdout=subprocess.PIPE,
                                text=True)
        try:
            self.assertEqual(road.stdout.readline().strip(), "locked")
            r = subprocess.run([os.path.join(ROOT, "run.sh"), "--clean"], env=self.env, capture_output=True, text=True,
                               timeout=60)
        finally:
            road.kill()
            road.wait()
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout.strip().splitlines(),
                         ["Removed " + kept, f"Left {running}: its road still runs (it holds the folder's lock)"])
        self.assertFalse(os.path.exists(kept))
        self.assertTrue(os.path.exists(os.path.join(running, "launcher")))
        self.assertTrue(os.path.exists(other))
        self.assertFalse(os.path.exists(self.calls))


if __name__ == "__main__":
    unittest.main()
