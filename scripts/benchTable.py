#!/usr/bin/env python3
"""Prints the ratio table of a benchmark run.

Reads the JSON results of each benchmark program (<program>.json in the folder
given; <program>.failed holds the exit status of one that failed) and the
goals of the module folder that builds it (bench/<module>/goals.txt). It pairs
BM_<Case>_ours with each BM_<Case>_<peer> of the same arguments, whatever the
peer's name (peer, peerSpdlog, stb, squish), and prints name, ours/peer real
time (the median of the repetitions), goal and a mark for the pairs that miss
their goal or have none.

Goal lines read "<Case>[:<peer>] <goal> <note>": a goal on the time ratio,
for that peer or, without one, for every peer of the case that has no goal
of its own; or "<Case>@<counter> <goal> <note>": the median of that user
counter of BM_<Case>_ours at most the goal. Every goal is checked: one the run
did not measure is listed as not run, and one that names no pair (no
BM_<Case>_ours with such a peer in its folder's sources) is an error.

Errors: a program that failed, a result file that is cut or unreadable, a
case that ended in an error, a goal without a pair. The table is printed
whole either way; the exit status is 1 when there was an error, else 0
(misses are the report, not a failure).
"""
import json
import os
import re
import statistics
import sys

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
NAME = re.compile(r"^BM_(?P<case>[A-Za-z0-9]+)_(?P<side>[A-Za-z0-9]+)(?P<rest>/.*)?$")
ADD_BENCH = re.compile(r"zarvo_add_bench\(\s*([A-Za-z0-9_]+)")
UNITS = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}


def programs_by_folder(bench):
    """Maps each benchmark program to the bench/ folder whose CMakeLists.txt
    builds it: a folder may build several (hid_x11_bench, hid_steam_bench)."""
    owners = {}
    for d in sorted(os.listdir(bench)):
        path = os.path.join(bench, d, "CMakeLists.txt")
        if not os.path.isfile(path):
            continue
        text = "\n".join(line.split("#", 1)[0] for line in open(path))
        for name in ADD_BENCH.findall(text):
            owners[name] = d
    return owners


def module_of(program, owners):
    if program in owners:
        return owners[program]
    # A program no CMakeLists.txt names (an old results folder): by its name,
    # less the display or device it needs (drv_gl_bench, hid_x11_bench).
    return re.sub(r"_(gl|x11|umockdev)$", "", program[: -len("_bench")])


class Goal:
    def __init__(self, module, case, peer, counter, value):
        self.module, self.case, self.peer, self.counter, self.value = module, case, peer, counter, value
        self.used = False

    def label(self):
        if self.counter:
            return "%s@%s" % (self.case, self.counter)
        return self.case + (":" + self.peer if self.peer else "")


def goals_of(bench, module):
    goals = []
    path = os.path.join(bench, module, "goals.txt")
    if not os.path.exists(path):
        return goals
    for line in open(path):
        line = line.split("#", 1)[0].strip()
        if not line:
            continue
        parts = line.split(None, 2)
        key, counter, peer = parts[0], None, None
        if "@" in key:
            key, counter = key.split("@", 1)
        elif ":" in key:
            key, peer = key.split(":", 1)
        goals.append(Goal(module, key, peer, counter, float(parts[1])))
    return goals


MACRO = re.compile(r"#define\s+(\w+)\(\s*(\w+)[^)]*\)((?:[^\n]*\\\n)*[^\n]*)")


def sources_of(bench, module):
    """The folder's sources, with the names that macros of the form
    #define PAIR(Case, ...) ... BM_##Case##_ours ... make at each use
    written out."""
    text = []
    folder = os.path.join(bench, module)
    for f in sorted(os.listdir(folder)):
        if f.endswith((".cpp", ".h", ".cc")):
            text.append(open(os.path.join(folder, f), errors="replace").read())
    text = "\n".join(text)
    made = []
    for name, param, body in MACRO.findall(text):
        sides = re.findall(r"BM_##%s##_([A-Za-z0-9]+)" % re.escape(param), body)
        for case in re.findall(r"(?<!define )\b%s\(\s*([A-Za-z0-9]+)\s*[,)]" % re.escape(name), text):
            made += ["BM_%s_%s" % (case, side) for side in sides]
    return text + "\n" + " ".join(made)


def has_pair(goal, sources):
    """Whether the folder's sources define the goal's pair (or counter)."""
    if not re.search(r"\bBM_%s_ours\b" % re.escape(goal.case), sources):
        return False
    if goal.counter:
        return '"%s"' % goal.counter in sources
    peer = re.escape(goal.peer) if goal.peer else r"(?!ours\b)[A-Za-z0-9]+"
    return re.search(r"\bBM_%s_%s\b" % (re.escape(goal.case), peer), sources) is not None


def read_results(path):
    """The benchmarks of a result file, or None when it is cut or unreadable."""
    try:
        with open(path) as f:
            data = json.load(f)
        return data.get("benchmarks", []) if isinstance(data, dict) else None
    except (ValueError, OSError):
        return None


def median(values):
    return statistics.median(values) if values else None


def main(results_dir, bench):
    owners = programs_by_folder(bench)
    modules = sorted(d for d in os.listdir(bench) if os.path.isfile(os.path.join(bench, d, "goals.txt")))
    goals = {m: goals_of(bench, m) for m in modules}
    rows, errors = [], []
    # Why a module's goals may lack results: its programs that failed or were cut.
    broken = {}

    files = sorted(os.listdir(results_dir))
    for f in files:
        if f.endswith("_bench.failed"):
            program = f[: -len(".failed")]
            status = open(os.path.join(results_dir, f)).read().strip() or "?"
            errors.append("%s failed (exit status %s)" % (program, status))
            broken.setdefault(module_of(program, owners), []).append(program + " failed")
    for f in files:
        if not f.endswith("_bench.json"):
            continue
        program = f[: -len(".json")]
        module = module_of(program, owners)
        benchmarks = read_results(os.path.join(results_dir, f))
        if benchmarks is None:
            errors.append("%s: its result file %s is cut or unreadable" % (program, f))
            broken.setdefault(module, []).append(program + "'s results cut")
            continue
        times, counters, order = {}, {}, []
        for b in benchmarks:
            m = NAME.match(b.get("name", ""))
            if not m or b.get("run_type") == "aggregate":
                continue
            if b.get("error_occurred"):
                errors.append("%s: %s: %s" % (program, b["name"], b.get("error_message", "error")))
                continue
            key = (m["case"], m["rest"] or "")
            try:
                ns = float(b["real_time"]) * UNITS[b.get("time_unit", "ns")]
            except (KeyError, ValueError, TypeError):
                errors.append("%s: %s has no time" % (program, b["name"]))
                continue
            times.setdefault(key, {}).setdefault(m["side"], []).append(ns)
            if m["side"] == "ours":
                for name, value in b.items():
                    if isinstance(value, (int, float)) and not isinstance(value, bool):
                        counters.setdefault((m["case"], name), []).append(float(value))
            if key not in order:
                order.append(key)
        mine = goals.get(module, [])
        for key in order:
            sides = {s: median(v) for s, v in times[key].items()}
            if "ours" not in sides:
                continue
            for side in sorted(s for s in sides if s != "ours"):
                ratio = sides["ours"] / sides[side] if sides[side] > 0 else float("inf")
                goal = next((g for g in mine if not g.counter and g.case == key[0] and g.peer == side), None)
                goal = goal or next((g for g in mine if not g.counter and g.case == key[0] and g.peer is None), None)
                if goal:
                    goal.used = True
                mark = "no goal" if goal is None else ("MISS" if ratio > goal.value else "")
                rows.append(("%s/%s%s vs %s" % (module, key[0], key[1], side), ratio, goal and goal.value, mark))
        for goal in mine:
            values = counters.get((goal.case, goal.counter)) if goal.counter else None
            if values:
                goal.used = True
                value = median(values)
                rows.append(("%s/%s@%s" % (module, goal.case, goal.counter), value, goal.value,
                             "MISS" if value > goal.value else ""))

    not_run = []
    for module in modules:
        sources = sources_of(bench, module)
        for goal in goals[module]:
            if goal.used:
                continue
            if not has_pair(goal, sources):
                errors.append("bench/%s/goals.txt: %s matches no pair of bench/%s" % (module, goal.label(), module))
            else:
                why = "; ".join(broken.get(module, [])) or "not in this run"
                not_run.append("%s/%s (%s)" % (module, goal.label(), why))

    width = max([len(r[0]) for r in rows] + [10])
    print("%-*s %8s %6s  %s" % (width, "pair (ours vs peer)", "ratio", "goal", ""))
    for name, ratio, goal, mark in rows:
        print("%-*s %8.2f %6s  %s" % (width, name, ratio, "-" if goal is None else "%g" % goal, mark))
    misses = sum(1 for r in rows if r[3] == "MISS")
    if not_run:
        print("goals not measured:")
        for line in not_run:
            print("  " + line)
    for line in errors:
        print("ERROR " + line)
    print("%d pairs, %d missing their goal, %d goals not measured, %d errors" % (len(rows), misses, len(not_run), len(errors)))
    return 1 if errors else 0


if __name__ == "__main__":
    args = sys.argv[1:]
    bench_root = os.path.join(ROOT, "bench")
    if len(args) >= 2 and args[0] == "--bench":
        bench_root = args[1]
        args = args[2:]
    sys.exit(main(args[0] if args else os.path.join(ROOT, "build/release/bench-results"), bench_root))
