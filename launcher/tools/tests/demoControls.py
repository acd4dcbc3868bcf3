#!/usr/bin/env python3
"""The demo launcher's controls driven as a user drives them, on a private
Xvfb of its own (no window manager) with the windowed road's services: the
road installs v1 and v2 and keeps the launcher running, then this test
presses every main-screen button and the settings by mouse and by keyboard
(xdotool) and checks each effect outside the window: the files a check
repairs, the downloader's rate under a limit, a paused download standing
still, the exit question, the page the news link opens, the game that Play
starts. Screenshots of the main screen, the settings panel and the exit
question are read from the display's frame buffer and checked by probes;
they stay in the work folder.

Usage: demoControls.py DEMO_ROAD WORK_DIR GAME_DIR
"""
import os
import re
import shutil
import struct
import subprocess
import sys
import time
import unittest
import zlib

ROAD = sys.argv[1] if len(sys.argv) > 1 else ""
WORK = os.path.abspath(sys.argv[2]) if len(sys.argv) > 2 else ""
GAME = sys.argv[3] if len(sys.argv) > 3 else ""

# The boxes and colours of launcher/tools/image/include/demoScreen.h.
PLAY, CHECK, PAUSE, SETTINGS = (40, 732, 160, 40), (216, 732, 160, 40), (392, 732, 160, 40), (568, 732, 160, 40)
EXIT, NEWS_LINK, STATUS = (1100, 732, 140, 40), (40, 628, 400, 32), (40, 84, 1200, 28)
BUTTON_BG, HOVER_BG, FOCUS_BG, PRESSED_BG, DISABLED_BG = 0x2F5D8A, 0x4A7FB5, 0x1F3F60, 0x12263A, 0xC8C8C8
FOCUS_TEXT, EXIT_BG, EXIT_FOCUS_BG = 0xFFD12C, 0x8C2E2E, 0x6A1E1E
# The settings panel (css.css): white, its lines 40 px apart from y 136.
PANEL, PANEL_BG = (240, 72, 800, 656), 0xFFFFFF
# The message box's own grey (FLTK's default background).
QUESTION_BG = 0xC0C0C0


def line(i):
    return (280, 136 + 40 * i, 720, 36)


FOLDER_LINE, DOWN_LIMIT_LINE, CLOSE_LINE = line(0), line(2), line(12)
KIB = 1024
# The settings' first download limit: low enough that a loaded machine
# still keeps up with it.
LIMIT = 128 * KIB


class Screen:
    """The Xvfb's frame buffer (an XWD file it keeps up to date)."""

    def __init__(self, path):
        self.path = path

    def grab(self):
        with open(self.path, "rb") as f:
            d = f.read()
        h = struct.unpack(">25I", d[:100])
        self.w, self.h, self.bpl = h[4], h[5], h[12]
        off = h[0] + h[19] * 12
        self.px = d[off:off + self.bpl * self.h]
        return self

    def rgb(self, x, y):
        i = y * self.bpl + 4 * x
        return (self.px[i + 2] << 16) | (self.px[i + 1] << 8) | self.px[i]

    def share(self, box, colour, tol=8):
        """The share of the box's pixels within tol of the colour."""
        x0, y0, w, h = box
        r0, g0, b0 = colour >> 16, (colour >> 8) & 255, colour & 255
        hit = 0
        for y in range(y0, y0 + h, 2):
            for x in range(x0, x0 + w, 2):
                c = self.rgb(x, y)
                if abs((c >> 16) - r0) <= tol and abs(((c >> 8) & 255) - g0) <= tol and abs((c & 255) - b0) <= tol:
                    hit += 1
        return hit / (((w + 1) // 2) * ((h + 1) // 2))

    def png(self, out):
        raw = bytearray()
        for y in range(self.h):
            raw.append(0)
            row = self.px[y * self.bpl:(y + 1) * self.bpl]
            for x in range(self.w):
                raw += bytes((row[4 * x + 2], row[4 * x + 1], row[4 * x]))

        def chunk(t, data):
            return struct.pack(">I", len(data)) + t + data + struct.pack(">I", zlib.crc32(t + data) & 0xFFFFFFFF)

        with open(out, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", self.w, self.h, 8, 2, 0, 0, 0)) +
                    chunk(b"IDAT", zlib.compress(bytes(raw))) + chunk(b"IEND", b""))


def game_bytes(folder, only=None):
    """The bytes the game's files hold on disk: a file the downloader has
    sized ahead of its pieces counts only what is written. With `only`, just
    those paths (relative to the folder) count."""
    total = 0
    for root, _, files in os.walk(folder):
        for f in files:
            if only is not None and os.path.relpath(os.path.join(root, f), folder) not in only:
                continue
            try:
                total += os.stat(os.path.join(root, f)).st_blocks * 512
            except OSError:
                pass
    return total


class DemoControls(unittest.TestCase):
    def setUp(self):
        shutil.rmtree(WORK, ignore_errors=True)
        os.makedirs(WORK)
        self.folder = os.path.join(WORK, "road")
        fb = os.path.join(WORK, "fb")
        os.makedirs(fb)
        # A display of its own, its screen kept in a file the probes read.
        r, w = os.pipe()
        self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1280x800x24", "-nolisten", "tcp",
                                      "-noreset", "-fbdir", fb], pass_fds=(w,), stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL, start_new_session=True)
        os.close(w)
        with os.fdopen(r) as f:
            number = f.readline().strip()
        self.assertTrue(number.isdigit(), "Xvfb reported no display")
        self.display = ":" + number
        self.screen = Screen(os.path.join(fb, "Xvfb_screen0"))
        # What the launcher's open_url opens goes to a file.
        bin_dir = os.path.join(WORK, "bin")
        os.makedirs(bin_dir)
        self.opened = os.path.join(WORK, "opened.txt")
        with open(os.path.join(bin_dir, "xdg-open"), "w") as f:
            f.write(f'#!/bin/sh\necho "$@" >> "{self.opened}"\n')
        os.chmod(os.path.join(bin_dir, "xdg-open"), 0o755)
        self.env = dict(os.environ, DISPLAY=self.display, PATH=bin_dir + ":" + os.environ.get("PATH", ""))
        self.env.pop("ZARVO_XVFB_STATE", None)
        self.road = None
        self.last_click = 0.0

    def tearDown(self):
        if self.road and self.road.poll() is None:
            self.road.send_signal(2)
            try:
                self.road.wait(20)
            except subprocess.TimeoutExpired:
                self.road.kill()
        self.xvfb.terminate()
        self.xvfb.wait(10)

    # --- driving -------------------------------------------------------------------------------

    def xdo(self, *args):
        subprocess.run(["xdotool"] + [str(a) for a in args], env=self.env, check=True, timeout=10)

    def click(self, box):
        # Two clicks close together are a double click, whose release only repeats.
        time.sleep(max(0.0, self.last_click + 0.6 - time.monotonic()))
        self.last_click = time.monotonic()
        self.xdo("mousemove", "--window", self.window, box[0] + box[2] // 2, box[1] + box[3] // 2, "click", "1")

    def keys(self, *names):
        # Each key held for a few frames: the host reads Tab from the
        # keyboard's state once a frame.
        for name in names:
            self.xdo("keydown", "--window", self.window, name)
            time.sleep(0.1)
            self.xdo("keyup", "--window", self.window, name)
            time.sleep(0.05)

    def wait_for(self, what, done, timeout=15):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            if done():
                return
            self.assertIsNone(self.road.poll(), f"{what}: the road ended early")
            time.sleep(0.1)
        self.fail(f"{what}: not after {timeout} s")

    def looks(self, what, box, colour, share=0.5, tol=8):
        try:
            self.wait_for(what, lambda: self.screen.grab().share(box, colour, tol) >= share, 5)
        except AssertionError:
            self.shot("shot-failed.png")
            raise

    def log(self):
        with open(self.out, errors="replace") as f:
            return f.read()

    def shot(self, name):
        self.screen.grab().png(os.path.join(WORK, name))

    # --- the walk ------------------------------------------------------------------------------

    def test_every_control(self):
        self.road = subprocess.Popen([ROAD, "--folder", self.folder, "--game", GAME, "--size", "4", "--timeout", "120",
                                      "--keep-running"], env=self.env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                     text=True)
        self.out = None
        lines = []
        for text in self.road.stdout:
            lines.append(text)
            m = re.match(r"Its output: (.*)$", text.strip())
            if m:
                self.out = m.group(1)
            if text.startswith("The launcher keeps running"):
                break
        self.assertIsNotNone(self.out, "".join(lines[-20:]))
        self.assertTrue(lines and lines[-1].startswith("The launcher keeps running"), "".join(lines[-20:]))
        # The launcher's window by its class: its caption is a UTF-8
        # "_NET_WM_NAME" alone, which xdotool's search does not read.
        windows = subprocess.run(["xdotool", "search", "--onlyvisible", "--class", "^zarvo2$"], env=self.env, text=True,
                                 capture_output=True, timeout=10).stdout.split()
        self.assertEqual(len(windows), 1, "the launcher's window")
        self.window = windows[0]
        self.xdo("windowfocus", "--sync", self.window)
        game = os.path.join(self.folder, "launcher", "games", "demo")

        # The main screen: v2 installed, no game program yet, Exit focused.
        self.looks("Play disabled without the game's program", PLAY, DISABLED_BG)
        self.looks("Pause disabled while idle", PAUSE, DISABLED_BG)
        self.looks("Exit focused at the start", EXIT, EXIT_FOCUS_BG)
        self.shot("shot-main.png")
        self.assertGreater(self.screen.share(EXIT, FOCUS_TEXT, 48), 0.01, "the focused Exit's yellow text")

        # Tab, Shift+Tab and the arrows move the focus; the mouse hovers and presses.
        self.keys("Left")
        self.looks("Left from Exit focuses Settings", SETTINGS, FOCUS_BG)
        self.looks("Exit unfocused", EXIT, EXIT_BG)
        self.keys("Left")
        self.looks("Left again: Check files (Pause is disabled)", CHECK, FOCUS_BG)
        self.keys("shift+Tab")
        self.looks("Shift+Tab leaves Check files", CHECK, BUTTON_BG)
        self.keys("Tab")
        self.looks("Tab comes back to Check files", CHECK, FOCUS_BG)
        self.xdo("mousemove", "--window", self.window, SETTINGS[0] + 20, SETTINGS[1] + 20)
        self.looks("Settings hovered", SETTINGS, HOVER_BG)
        self.xdo("mousedown", "1")
        self.looks("Settings pressed", SETTINGS, PRESSED_BG)
        self.xdo("mouseup", "1")
        self.looks("the settings panel", (PANEL[0], PANEL[1] + 600, PANEL[2], 40), PANEL_BG)
        self.xdo("mousemove", "--window", self.window, 640, 400)

        # The settings panel, by mouse; its lines by keyboard; Escape closes it.
        self.looks("the panel's first line focused", FOLDER_LINE, FOCUS_BG)
        self.looks("the main buttons disabled under the panel", PLAY, DISABLED_BG)
        self.keys("Down", "Down", "Return")
        self.wait_for("the download limit set", lambda: "Set download limit to 131072" in self.log())
        self.shot("shot-settings.png")
        self.keys("Escape")
        self.looks("the panel closed by Escape, the focus back on Settings", SETTINGS, FOCUS_BG)

        # Check files, by keyboard, repairs removed files at the limited rate.
        removed = [os.path.join(r, f) for d in ("data", "res") for r, _, fs in os.walk(os.path.join(game, d)) for f in fs]
        self.assertTrue(removed, "no data files in " + game)
        for path in removed:
            os.remove(path)
        before = game_bytes(game)
        self.keys("Left")
        self.looks("Check files focused", CHECK, FOCUS_BG)
        self.keys("space")
        self.wait_for("the check's download", lambda: game_bytes(game) > before + 64 * KIB)
        # Past the limiter's first burst and the web seed's first requests.
        # Only the content's own files count: an archive's entries appear at
        # disk speed when it is unpacked, past any download limit.
        served = {os.path.relpath(os.path.join(r, f), origin) for origin in [os.path.join(GAME, v, "game") for v in ("origin1", "origin2")]
                  for r, _, fs in os.walk(origin) for f in fs}
        # Ten seconds: the engine's disk threads copy what arrived in bursts
        # on a loaded machine, which a short window reads as rate.
        time.sleep(3)
        start, t0 = game_bytes(game, served), time.monotonic()
        time.sleep(10)
        rate = (game_bytes(game, served) - start) / (time.monotonic() - t0)
        print(f"download rate under a {LIMIT // KIB} KiB/s limit: {rate / KIB:.0f} KiB/s", flush=True)
        # The limit holds. From the web seeds the downloader often stays well
        # below it (bursts a second or two apart), so only its moving is
        # asked for below.
        self.assertTrue(0.1 * LIMIT <= rate <= 1.25 * LIMIT, f"{rate / KIB:.0f} KiB/s under a {LIMIT // KIB} KiB/s limit")

        # Pause holds the download still; the exit question keeps it running
        # when answered No; Resume goes on.
        self.looks("Pause enabled while downloading", PAUSE, BUTTON_BG)
        self.click(PAUSE)
        self.wait_for("paused", lambda: "demo: download paused" in self.log())
        time.sleep(0.5)
        held = game_bytes(game)
        time.sleep(3)
        self.assertEqual(game_bytes(game), held, "a paused download's bytes")
        self.click(PAUSE)
        self.wait_for("resumed", lambda: game_bytes(game) > held)
        self.click(EXIT)
        question = []
        self.wait_for("the exit question", lambda: question.extend(subprocess.run(
            ["xdotool", "search", "--name", "^Exit Torvex Launcher$"], env=self.env, text=True, capture_output=True,
            timeout=10).stdout.split()) or question, 10)
        # "No" is the box's last button, at its right edge.
        geo = subprocess.run(["xdotool", "getwindowgeometry", "--shell", question[0]], env=self.env, text=True,
                             capture_output=True, timeout=10).stdout
        g = dict(l.split("=", 1) for l in geo.split())
        box = (int(g["X"]), int(g["Y"]), int(g["WIDTH"]), int(g["HEIGHT"]))
        self.looks("the exit question drawn", box, QUESTION_BG, 0.5, 16)
        self.shot("shot-exit-question.png")
        self.xdo("mousemove", int(g["X"]) + int(g["WIDTH"]) - 30, int(g["Y"]) + int(g["HEIGHT"]) - 23, "click", "1")
        self.wait_for("the exit question answered", lambda: not subprocess.run(
            ["xdotool", "search", "--name", "^Exit Torvex Launcher$"], env=self.env, text=True, capture_output=True,
            timeout=10).stdout.split(), 5)
        time.sleep(0.5)
        self.assertIsNone(self.road.poll(), "No keeps the launcher running")
        self.xdo("windowfocus", "--sync", self.window)

        # No limit: the check ends with every file back. The video mode
        # steps from "auto" to the display's first mode, kept beside the game.
        self.click(SETTINGS)
        self.looks("the settings panel again", FOLDER_LINE, FOCUS_BG)
        self.keys("Down", "Down", "Return", "Return", "Return")
        self.wait_for("no download limit", lambda: "Set download limit to 0 " in self.log())
        self.keys(*["Up"] * 4, "Return", "Return")
        video = os.path.join(game, "video.blk")
        self.wait_for("a video mode chosen", lambda: os.path.exists(video) and re.search(
            r'resolution:t="\d+ x \d+"', open(video).read()))
        self.click(CLOSE_LINE)
        self.wait_for("the files repaired", lambda: all(os.path.exists(p) for p in removed), 30)

        # Another download folder: the natives take the game there from the
        # first one, whole.
        self.click(SETTINGS)
        self.looks("the settings panel, the folder line focused", FOLDER_LINE, FOCUS_BG)
        self.keys("Return")
        game = os.path.join(self.folder, "launcher", "games", "demo-alt")
        moved = [p.replace("/games/demo/", "/games/demo-alt/") for p in removed]
        self.wait_for("the game in the new folder", lambda: all(os.path.exists(p) for p in moved), 30)
        self.keys("Escape")
        self.looks("the panel closed", SETTINGS, FOCUS_BG)

        # The news link opens its page; Play starts the game's program as the launcher exits.
        self.click(NEWS_LINK)
        self.wait_for("the news page opened", lambda: os.path.exists(self.opened))
        self.assertIn("https://127.0.0.1:", open(self.opened).read())
        played = os.path.join(WORK, "played.txt")
        with open(os.path.join(game, "play.sh"), "w") as f:
            f.write(f'#!/bin/sh\necho "$0" > "{played}"\n')
        os.chmod(os.path.join(game, "play.sh"), 0o755)
        self.looks("Play enabled with the game's program", PLAY, BUTTON_BG)
        self.click(PLAY)
        rest, _ = self.road.communicate(timeout=60)
        self.assertEqual(self.road.returncode, 0, rest)
        self.assertIn("Road passed", rest)
        self.wait_for_file(played)

    def wait_for_file(self, path):
        end = time.monotonic() + 10
        while not os.path.exists(path) and time.monotonic() < end:
            time.sleep(0.1)
        self.assertTrue(os.path.exists(path), "the game's program did not run")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
