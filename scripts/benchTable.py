#!/usr/bin/env python3
"""Prints the ratio table of a benchmark run.

Reads the JSON results of each benchmark program (<program>.json in the folder
given) and the goals of the module folder that builds it
(bench/<module>/goals.txt), pairs BM_<Case>_ours with each
BM_<Case>_peer[<Name>] of the same arguments, and prints name, ours/peer real
time, goal and a mark for the pairs that miss their goal or have none. Exits
0 either way: the table is the report.
"""
import json
import os
import re
import sys

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
NAME = re.compile(r"^BM_(?P<case>[A-Za-z0-9]+)_(?P<side>ours|peer[A-Za-z0-9]*)(?P<rest>/.*)?$")


ADD_BENCH = re.compile(r"zarvo_add_bench\(\s*([A-Za-z0-9_]+)")


def programs_by_folder():
    """Maps each benchmark program to the bench/ folder whose CMakeLists.txt
    builds it: a folder may build several (hid_x11_bench, hid_steam_bench)."""
    owners = {}
    bench = os.path.join(ROOT, "bench")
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


def goals_of(module):
    goals = {}
    path = os.path.join(ROOT, "bench", module, "goals.txt")
    if not os.path.exists(path):
        return goals
    for line in open(path):
        line = line.split("#", 1)[0].strip()
        if not line:
            continue
        parts = line.split(None, 2)
        key = parts[0] if ":" in parts[0] else parts[0] + ":peer"
        goals[key] = float(parts[1])
    return goals


def main(results_dir):
    rows = []
    owners = programs_by_folder()
    for f in sorted(os.listdir(results_dir)):
        if not f.endswith("_bench.json"):
            continue
        module = module_of(f[: -len(".json")], owners)
        goals = goals_of(module)
        data = json.load(open(os.path.join(results_dir, f)))
        times, order = {}, []
        for b in data.get("benchmarks", []):
            if b.get("run_type") == "aggregate" or "error_occurred" in b and b["error_occurred"]:
                continue
            m = NAME.match(b["name"])
            if not m:
                continue
            key = (m["case"], m["rest"] or "")
            times.setdefault(key, {})[m["side"]] = float(b["real_time"]) * {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[
                b.get("time_unit", "ns")]
            if key not in order:
                order.append(key)
        for key in order:
            sides = times[key]
            if "ours" not in sides:
                continue
            for side in sorted(s for s in sides if s != "ours"):
                ratio = sides["ours"] / sides[side] if sides[side] > 0 else float("inf")
                goal = goals.get(key[0] + ":" + side)
                mark = "no goal" if goal is None else ("MISS" if ratio > goal else "")
                name = "%s/%s%s vs %s" % (module, key[0], key[1], side)
                rows.append((name, ratio, goal, mark))
    width = max([len(r[0]) for r in rows] + [10])
    print("%-*s %8s %6s  %s" % (width, "pair (ours vs peer)", "ratio", "goal", ""))
    for name, ratio, goal, mark in rows:
        print("%-*s %8.2f %6s  %s" % (width, name, ratio, "-" if goal is None else "%g" % goal, mark))
    misses = sum(1 for r in rows if r[3] == "MISS")
    print("%d pairs, %d missing their goal" % (len(rows), misses))


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build/release/bench-results"))
