#!/usr/bin/env python3
"""The launcher program started directly on a folder that lacks what it
needs: each start fails with exit code 1 and says why on standard error,
naming what is missing and where it was looked for. No display is used
(DISPLAY unset), so no box is shown.

Usage: startFailures.py DEMO_LAUNCHER_DIR WORK_DIR
"""
import os
import shutil
import subprocess
import sys
import unittest

DEMO, WORK = (sys.argv[1:3] + ["", ""])[:2]


class StartFailures(unittest.TestCase):
    def test_each_failure_says_why(self):
        cases = [
            ("no image", lambda d: None, "zarlauncher: its image {d}/launcher.vromfs.bin is missing: "
                                         "app_properties.blk is read from it"),
            ("no properties", lambda d: os.makedirs(f"{d}/launcher.vromfs.bin"),
             "zarlauncher: app_properties.blk is missing from its image {d}/launcher.vromfs.bin"),
            ("no display", None,
             "cannot connect to X server: DISPLAY is not set"),
        ]
        for name, make, why in cases:
            with self.subTest(name):
                folder = os.path.join(WORK, name.replace(" ", "_"))
                shutil.rmtree(folder, ignore_errors=True)
                os.makedirs(folder)
                # A hard link, not a copy (the program is large): still a file
                # of this folder, which is the launcher folder.
                try:
                    os.link(f"{DEMO}/zarlauncher", f"{folder}/zarlauncher")
                except OSError:
                    shutil.copy(f"{DEMO}/zarlauncher", folder)
                if name == "no display":
                    os.link(f"{DEMO}/launcher.vromfs.bin", f"{folder}/launcher.vromfs.bin")
                else:
                    make(folder)
                env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
                env.update(HOME=folder, ASAN_OPTIONS="detect_leaks=0")
                run = subprocess.run([f"{folder}/zarlauncher"], cwd="/", env=env, capture_output=True, text=True,
                                     timeout=60)
                self.assertEqual(run.returncode, 1, run.stderr)
                self.assertIn(why.format(d=folder), run.stderr)
                shutil.rmtree(folder)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]])
