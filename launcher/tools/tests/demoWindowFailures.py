#!/usr/bin/env python3
"""The windowed demo road's failures, each on its own private Xvfb (DISPLAY
unset): the launcher killed mid-road ends the road with exit 1, the tail of
its log and nothing left of its process group; a busy port is replaced by
the next free one, which "config.blk" names; with the services down the
script shows the error in the window and the road ends with exit 1.

Usage: demoWindowFailures.py DEMO_ROAD WORK_DIR
"""
import os
import re
import shutil
import socket
import subprocess
import sys
import time
import unittest

ROAD = sys.argv[1] if len(sys.argv) > 1 else ""
WORK = sys.argv[2] if len(sys.argv) > 2 else ""
ENV = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "ZARVO_XVFB_STATE")}


def group_left(pgid):
    """The processes of the group still running (zombies are none)."""
    left = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        fields = stat[stat.rfind(")") + 2:].split()
        if int(fields[2]) == pgid and fields[0] not in "ZX":
            left.append(int(pid))
    return left


class DemoWindowFailures(unittest.TestCase):
    def folder(self, name):
        path = os.path.join(WORK, name)
        shutil.rmtree(path, ignore_errors=True)
        return path

    def test_launcher_killed_mid_road(self):
        folder = self.folder("killed")
        road = subprocess.Popen([ROAD, "--folder", folder, "--size", "1", "--timeout", "120"], env=ENV,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        pid = 0
        # Killed once its window shows, while the first job may still run.
        for line in road.stdout:
            m = re.match(r"Launcher: pid (\d+) on display :\d+$", line.strip())
            if m:
                pid = int(m.group(1))
            if line.startswith("Window "):
                break
        self.assertGreater(pid, 0, "no launcher line")
        os.kill(pid, 9)
        out, err = road.communicate(timeout=120)
        self.assertEqual(road.returncode, 1, err)
        self.assertRegex(err, r"Road failed: [^\n]*: the launcher ended early \(killed by signal 9\)")
        self.assertIn("the end of " + os.path.join(folder, "launcher.out"), err)
        self.assertIn("[D]", err)  # the log's own lines
        self.assertEqual(group_left(pid), [])
        self.assertFalse(os.path.exists(os.path.join(folder, "xvfb", "display")), "the private Xvfb was left")

    def test_busy_port_takes_the_next_free_one(self):
        folder = self.folder("busy")
        # A base whose status page port is held here.
        for base in range(31000, 60000, 97):
            try:
                held = socket.socket()
                held.bind(("127.0.0.1", base + 1))
                held.listen()
                free = socket.socket()
                free.bind(("127.0.0.1", base))
                free.close()
                break
            except OSError:
                held.close()
        with held:
            r = subprocess.run([ROAD, "--folder", folder, "--size", "1", "--timeout", "120", "--port-base", str(base)],
                               env=ENV, capture_output=True, text=True, timeout=280)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        m = re.search(rf"The status page's port {base + 1} is busy \([^)]*\); taking (\d+)", r.stdout)
        self.assertTrue(m, r.stdout)
        with open(os.path.join(folder, "launcher", "config.blk")) as f:
            config = f.read()
        self.assertIn(f"webStatusPort:i={m.group(1)}\n", config)
        self.assertIn(f"status page: http://127.0.0.1:{m.group(1)}/", r.stdout)

    def test_services_down_shows_the_error(self):
        folder = self.folder("down")
        r = subprocess.run([ROAD, "--folder", folder, "--size", "1", "--timeout", "120", "--services-down"], env=ENV,
                           capture_output=True, text=True, timeout=280)
        self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
        self.assertIn("Road failed: install v1 failed: ", r.stderr)
        self.assertIn("Screenshot: " + os.path.join(folder, "shot-error.png"), r.stdout)
        self.assertTrue(os.path.getsize(os.path.join(folder, "shot-error.png")) > 0)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
