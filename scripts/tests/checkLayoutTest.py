#!/usr/bin/env python3
"""Tests of the include and _internal rules of scripts/checkLayout.py.

Each case writes a small made tree (three engine modules, an application
module with a test kit, and what the case adds: a program, a benchmark, a
fuzz target) and runs the checker on it, expecting it clean or expecting the
named violation.
"""
import os
import subprocess
import sys
import tempfile
import unittest

CHECKER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "checkLayout.py")


def source(*includes, body=""):
    return "".join(f"#include {i}\n" for i in includes) + body


# foundation <- math; foundation <- ioSys (math privately); ioSys <- app.
BASE = {
    "prog/engine2/CMakeLists.txt": "zarvo_module(NAME zarvo_foundation DIRS kernel AREAS kernel)\n",
    "prog/zarvoInclude/kernel/log.h": "#pragma once\nvoid log_line(const char *text);\n",
    "prog/engine2/kernel/log.cpp": source("<kernel/log.h>", "<stdio.h>"),
    "prog/engine2/math/CMakeLists.txt": "zarvo_module(NAME zarvo_math AREAS math DEPS zarvo_foundation)\n",
    "prog/zarvoInclude/math/vec.h": "#pragma once\nvoid vec_add();\n",
    "prog/engine2/math/vec.cpp": source("<math/vec.h>", "<kernel/log.h>"),
    "prog/engine2/ioSys/CMakeLists.txt": "# streams\n"
                                         "zarvo_module(NAME zarvo_ioSys AREAS ioSys\n"
                                         "  DEPS zarvo_foundation z\n"
                                         "  PRIVATE_DEPS zarvo_math)\n",
    "prog/zarvoInclude/ioSys/stream.h": "#pragma once\nvoid stream_open();\n",
    "prog/engine2/ioSys/streamPriv.h": "#pragma once\n",
    "prog/engine2/ioSys/stream.cpp": source("<ioSys/stream.h>", '"streamPriv.h"', "<math/vec.h>", "<kernel/log.h>",
                                            "<zlib.h>", "<string>"),
    "app/CMakeLists.txt": "set(_app_deps zarvo_ioSys)\nzarvo_module(NAME app DIRS src DEPS ${_app_deps})\n",
    "app/src/app.cpp": source('"appPriv.h"', "<ioSys/stream.h>", "<kernel/log.h>"),
    "app/src/appPriv.h": "#pragma once\n",
    "app/src/tests/support/fake.h": "#pragma once\n",
    "app/src/tests/support/fake.cpp": source('"fake.h"'),
}

APP_CMAKE = BASE["app/CMakeLists.txt"]
DEMO = "add_executable(demo tools/demo.cpp)\ntarget_link_libraries(demo PRIVATE {libs})\n"


def bench(libs, *includes):
    return {"bench/ioSys/CMakeLists.txt": f"zarvo_add_bench(ioSys_bench SOURCES streamBench.cpp LIBS {libs})\n",
            "bench/ioSys/streamBench.cpp": source(*includes)}


def fuzz_foreach(libs, *includes):
    """A fuzz target whose name and source only a foreach knows."""
    return {"fuzz/CMakeLists.txt": "foreach(t stream)\n  add_executable(fuzz_${t} ${t}.cpp)\n"
                                   f"  target_link_libraries(fuzz_${{t}} PRIVATE {libs})\nendforeach()\n",
            "fuzz/stream.cpp": source(*includes)}


class LayoutTree(unittest.TestCase):
    def check(self, overlay):
        """(exit code, output) of the checker on BASE with overlay's files put over it."""
        with tempfile.TemporaryDirectory() as root:
            for path, text in {**BASE, **overlay}.items():
                full = os.path.join(root, path)
                os.makedirs(os.path.dirname(full), exist_ok=True)
                with open(full, "w") as f:
                    f.write(text)
            run = subprocess.run([sys.executable, CHECKER, root], capture_output=True, text=True)
            return run.returncode, run.stdout + run.stderr

    def assertAllClean(self, cases):
        """cases: name -> overlay that keeps every rule."""
        for name, overlay in cases.items():
            with self.subTest(name):
                rc, out = self.check(overlay)
                self.assertEqual(rc, 0, out)

    def assertAllViolate(self, cases):
        """cases: name -> (overlay, texts of the one violation it makes)."""
        for name, (overlay, expected) in cases.items():
            with self.subTest(name):
                rc, out = self.check(overlay)
                self.assertEqual(rc, 1, out)
                for e in expected:
                    self.assertIn(e, out)
                # Exactly the one violation: nothing else of the tree is blamed.
                self.assertEqual(len([line for line in out.splitlines() if line.startswith("  ")]), 1, out)


class IncludeRuleTest(LayoutTree):
    def test_includes_of_what_is_linked_keep_the_rule(self):
        cases = {
            "base tree: own private header, a dependency's DEPS, system headers": {},
            "a program: its own header, what it links and their DEPS": {
                "app/CMakeLists.txt": APP_CMAKE + DEMO.format(libs="app"),
                "app/tools/demo.cpp": source('"demoPart.h"', "<ioSys/stream.h>", "<kernel/log.h>"),
                "app/tools/demoPart.h": "#pragma once\n",
            },
            "a benchmark through _internal: private headers and private dependencies":
                bench("zarvo_ioSys_internal", "<streamPriv.h>", "<math/vec.h>", "<benchmark/benchmark.h>"),
            "a fuzz target built in a foreach takes what its folder links":
                fuzz_foreach("zarvo_ioSys_internal", "<ioSys/stream.h>", "<math/vec.h>"),
        }
        self.assertAllClean(cases)

    def test_includes_past_what_is_linked_break_the_rule(self):
        cases = {
            "a module includes one it does not declare": (
                {"prog/engine2/kernel/log.cpp": source("<kernel/log.h>", "<ioSys/stream.h>")},
                ["prog/engine2/kernel/log.cpp: includes prog/zarvoInclude/ioSys/stream.h",
                 "zarvo_foundation does not declare"]),
            "a dependency's PRIVATE_DEPS stay hidden": (
                {"app/src/app.cpp": source("<ioSys/stream.h>", "<math/vec.h>")},
                ["app/src/app.cpp: includes prog/zarvoInclude/math/vec.h, a public header of zarvo_math"]),
            "a module reaches into another's private folder": (
                {"app/src/app.cpp": source('"../../prog/engine2/ioSys/streamPriv.h"')},
                ["app/src/app.cpp: includes prog/engine2/ioSys/streamPriv.h, a private header of zarvo_ioSys"]),
            "a program compiles a module's test kit": (
                {"app/CMakeLists.txt": APP_CMAKE + "add_executable(demo tools/demo.cpp src/tests/support/fake.cpp)\n",
                 "app/tools/demo.cpp": ""},
                ["demo compiles app/src/tests/support/fake.cpp, one of the tests of app"]),
            "a program includes a module's test kit": (
                {"app/CMakeLists.txt": APP_CMAKE + DEMO.format(libs="app"),
                 "app/tools/demo.cpp": source('"../src/tests/support/fake.h"')},
                ["app/tools/demo.cpp: includes app/src/tests/support/fake.h from the tests of app"]),
            "a benchmark includes private headers without _internal": (
                bench("zarvo_ioSys", "<ioSys/stream.h>", "<streamPriv.h>"),
                ["bench/ioSys/streamBench.cpp: includes prog/engine2/ioSys/streamPriv.h, a private header of "
                 "zarvo_ioSys that ioSys_bench does not link as zarvo_ioSys_internal"]),
            "a fuzz target includes a module its folder does not link": (
                fuzz_foreach("zarvo_ioSys", "<ioSys/stream.h>", "<math/vec.h>"),
                ["fuzz/stream.cpp: includes prog/zarvoInclude/math/vec.h"]),
        }
        self.assertAllViolate(cases)


class InternalLinkRuleTest(LayoutTree):
    def test_tests_benchmarks_and_fuzz_targets_may_link_internal(self):
        cases = {
            "a module's test dependencies": {
                "app/CMakeLists.txt": "zarvo_module(NAME app DIRS src DEPS zarvo_ioSys\n"
                                      "  TEST_DEPS zarvo_math_internal)\n",
            },
            "a test program and a test helper": {
                "app/CMakeLists.txt": APP_CMAKE
                + "zarvo_add_test(extra_tests LABEL app SOURCES src/tests/extraTest.cpp LIBS app_internal)\n"
                  "add_executable(crash_helper src/tests/crashHelper.cpp)\n"
                  "target_link_libraries(crash_helper PRIVATE zarvo_ioSys_internal)\n",
                "app/src/tests/extraTest.cpp": "",
                "app/src/tests/crashHelper.cpp": "",
            },
            "a benchmark": bench("zarvo_ioSys_internal"),
            "a fuzz target": {
                "fuzz/CMakeLists.txt": "add_executable(fuzz_stream stream.cpp)\n"
                                       "target_link_libraries(fuzz_stream PRIVATE zarvo_ioSys_internal)\n",
                "fuzz/stream.cpp": "",
            },
        }
        self.assertAllClean(cases)

    def test_modules_and_programs_may_not_link_internal(self):
        cases = {
            "a module's private dependency": (
                {"app/CMakeLists.txt": "zarvo_module(NAME app DIRS src DEPS zarvo_ioSys "
                                       "PRIVATE_DEPS zarvo_ioSys_internal)\n"},
                ["app/CMakeLists.txt: the module app links zarvo_ioSys_internal"]),
            "a module's public dependency, through a variable": (
                {"app/CMakeLists.txt": "set(_app_deps zarvo_ioSys_internal)\n"
                                       "zarvo_module(NAME app DIRS src DEPS ${_app_deps})\n"},
                ["app/CMakeLists.txt: the module app links zarvo_ioSys_internal"]),
            "a program": (
                {"app/CMakeLists.txt": APP_CMAKE + DEMO.format(libs="app zarvo_ioSys_internal"),
                 "app/tools/demo.cpp": ""},
                ["app/CMakeLists.txt: demo links zarvo_ioSys_internal"]),
            "a library that is no module": (
                {"app/CMakeLists.txt": APP_CMAKE + "add_library(helper STATIC tools/helper.cpp)\n"
                                                   "target_link_libraries(helper PUBLIC app_internal)\n",
                 "app/tools/helper.cpp": ""},
                ["app/CMakeLists.txt: helper links app_internal"]),
        }
        self.assertAllViolate(cases)


if __name__ == "__main__":
    unittest.main()
