#!/usr/bin/env python3
"""The windowed demo road as a desktop runs it. On a 1280x800 Xvfb under
openbox the launcher's window opens inside the screen, frame included, the
road passes, and the window manager's close (wmctrl -c) ends it with "Road
passed" and exit 0. Beside it, on the same display, a second road (its own
folder, its own launcher, its window over the first: the screen has no room
for two) checks its own window, keeps running after its steps and is ended
by Ctrl-C (SIGINT), also with "Road passed" and exit 0.

Usage: demoWindowManager.py DEMO_ROAD XVFB_FIXTURE WORK_DIR
"""
import os
import queue
import shutil
import signal
import subprocess
import sys
import threading
import time
import unittest

ROAD, FIXTURE, WORK = (sys.argv[1:4] + ["", "", ""])[:3]
SCREEN = (1280, 800)
STEP_S = 150


def base_env():
    return {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "ZARVO_XVFB_STATE")}


class Road:
    """A road whose standard output is read line by line as it comes."""

    def __init__(self, folder, env, *args):
        shutil.rmtree(folder, ignore_errors=True)
        self.folder = folder
        self.proc = subprocess.Popen([ROAD, "--folder", folder, "--size", "1", "--timeout", "120", *args], env=env,
                                     stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        self.lines, self.seen, self.launcher = queue.Queue(), [], 0
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            self.lines.put(line)
        self.lines.put(None)

    def wait_for(self, start):
        end = time.monotonic() + STEP_S
        while time.monotonic() < end:
            try:
                line = self.lines.get(timeout=1)
            except queue.Empty:
                continue
            if line is None:
                break
            self.seen.append(line)
            if line.startswith("Launcher: pid "):
                self.launcher = int(line.split()[2])
            if line.startswith(start):
                return
        raise AssertionError(f"no line \"{start}\" from the road:\n" + "".join(self.seen))

    def finish(self):
        rc = self.proc.wait(timeout=STEP_S)
        while (line := self.lines.get(timeout=5)) is not None:
            self.seen.append(line)
        return rc, "".join(self.seen)

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()


def x(display, *argv):
    return subprocess.run(list(argv), env={**base_env(), "DISPLAY": display}, capture_output=True, text=True, timeout=10)


class DemoWindowManager(unittest.TestCase):
    def setUp(self):
        self.state = os.path.join(WORK, "xvfb", "display")
        subprocess.run(["bash", FIXTURE, "start", self.state, f"{SCREEN[0]}x{SCREEN[1]}x24"], check=True,
                       stdout=subprocess.DEVNULL, timeout=30)
        with open(self.state) as f:
            self.display = f.read().strip()
        self.wm = subprocess.Popen(["openbox"], env={**base_env(), "DISPLAY": self.display}, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL, start_new_session=True)
        end = time.monotonic() + 10
        while "window id" not in x(self.display, "xprop", "-root", "_NET_SUPPORTING_WM_CHECK").stdout:
            self.assertLess(time.monotonic(), end, "openbox did not start")
            time.sleep(0.1)

    def tearDown(self):
        self.wm.kill()
        self.wm.wait()
        subprocess.run(["bash", FIXTURE, "stop", self.state], timeout=30)

    def frame(self, window):
        """The window's outer box on the screen: left, top, right, bottom."""
        info = dict(line.strip().split(":", 1) for line in x(self.display, "xwininfo", "-id", window).stdout.splitlines()
                    if ":" in line)
        left, top = int(info["Absolute upper-left X"]), int(info["Absolute upper-left Y"])
        width, height = int(info["Width"]), int(info["Height"])
        ext = x(self.display, "xprop", "-id", window, "_NET_FRAME_EXTENTS").stdout.split("=")[-1]
        el, er, et, eb = (int(v) for v in ext.split(","))
        return left - el, top - et, left + width + er, top + height + eb

    def test_fits_the_screen_and_closes_the_usual_ways(self):
        managed = Road(os.path.join(WORK, "managed"), {**base_env(), "DISPLAY": self.display})
        interrupted = Road(os.path.join(WORK, "interrupted"), {**base_env(), "DISPLAY": self.display}, "--keep-running")
        try:
            managed.wait_for("The launcher stays open")
            # By its class: the caption is UTF-8 (_NET_WM_NAME alone), which
            # xdotool's name search does not read.
            window = x(self.display, "xdotool", "search", "--all", "--pid", str(managed.launcher), "--class",
                       "^zarvo2$").stdout.split()[0]
            left, top, right, bottom = self.frame(window)
            self.assertTrue(left >= 0 and top >= 0 and right <= SCREEN[0] and bottom <= SCREEN[1],
                            f"the window's frame spans ({left},{top})-({right},{bottom}) of a {SCREEN} screen")
            # Centred: as much room on either side.
            self.assertLessEqual(abs(left - (SCREEN[0] - right)), 1)
            # Its own window, not the other road's of the same caption.
            self.assertEqual(x(self.display, "wmctrl", "-i", "-c", window).returncode, 0)
            rc, out = managed.finish()
            self.assertEqual(rc, 0, out)
            self.assertIn("Road passed: ", out)
            self.assertIn("the launcher closed by you", out)

            interrupted.wait_for("The launcher keeps running")
            interrupted.proc.send_signal(signal.SIGINT)
            rc, out = interrupted.finish()
            self.assertEqual(rc, 0, out)
            self.assertIn("the launcher closed by Ctrl-C", out)
            # Passed: the folders (each with its copy of the launcher) go.
            shutil.rmtree(managed.folder)
            shutil.rmtree(interrupted.folder)
        finally:
            managed.kill()
            interrupted.kill()


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]])
