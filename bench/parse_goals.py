#!/usr/bin/env python3
"""Measures the Claude parse's budgets on Claude configuration folders and prints each figure
beside its goal:

    bench/parse_goals.py --build DIR [--before DIR] [--runs N] [--app] [--reread] CLAUDE_DIR...

DIR is a build folder holding bench/usage_floor_bench, bench/transcript_bench and quillmere (an
optimised build: `make build`). --before names the build of the program to compare with, run
beside this one, run by run: the figures then have a "before" column, and the cold parse's CPU is
held to it too. Each figure is the median of --runs runs (3 by default); the CPU figures are user
and system seconds of all threads, which a busy machine inflates less than wall time, and each run
of the floor, the parse and the parse before follows the last, so they meet the same load; so do
the tray program's runs and those of the program before.

The parse figures come from transcript_bench: its cold parse's CPU against the floor's (one
thread of simdjson summing usage per day over every transcript), the anonymous memory it keeps,
its peak's growth per GB read and per GB of the folder's transcripts, and whether a parse from its
cache gives what the cold parse gave. With --app the tray program is measured too
(app_start_bench.py): a first start, a restart with the parse cache and, with --reread, a start
after every transcript's change time was moved, which reads each again (it chmods the folder's
transcripts to their own modes: use a folder of your own), and a restart of a user who finished
the welcome, whose window and entrance the other starts show. Prints one table per folder and exits
1 when a goal is not met.
"""

import argparse
import json
import os
import statistics
import subprocess
import sys

BENCH = os.path.dirname(os.path.abspath(__file__))


def transcript_bytes(claude_dir):
    total = 0
    for folder, _, names in os.walk(os.path.join(claude_dir, "projects")):
        for name in names:
            if name.endswith(".jsonl"):
                total += os.path.getsize(os.path.join(folder, name))
    return total


def json_lines(command):
    output = subprocess.run(command, check=True, capture_output=True, text=True).stdout
    return [json.loads(line) for line in output.splitlines() if line.startswith("{")]


def cpu_of(command):
    """The user and system CPU seconds of `command` and its children, and its output lines."""
    before = os.times()
    lines = json_lines(command)
    after = os.times()
    return (after.children_user - before.children_user) + (
        after.children_system - before.children_system), lines


def floor_run(build, claude_dir):
    return cpu_of([os.path.join(build, "bench", "usage_floor_bench"), claude_dir])[0]


def cold_run(build, claude_dir):
    cpu, lines = cpu_of([os.path.join(build, "bench", "transcript_bench"), "--cold-only",
                         "--claude", claude_dir])
    report = lines[0]
    report["cpu"] = cpu
    return report


def restart_run(build, claude_dir):
    lines = json_lines([os.path.join(build, "bench", "transcript_bench"), "--restart",
                        "--claude", claude_dir])
    return {"cold": lines[0], "restart": lines[1], "same": lines[-1].get("restartSameAsCold")}


def app_run(build, claude_dir, reread):
    command = [sys.executable, os.path.join(BENCH, "app_start_bench.py"),
               os.path.join(build, "quillmere"), claude_dir, "--restart", "--welcomed"]
    if reread:
        command.append("--reread")
    return {line["start"]: line for line in json_lines(command)}


def median(values):
    values = [value for value in values if value is not None]
    return statistics.median(values) if values else None


class Table:
    def __init__(self, before):
        self.rows = []
        self.before = before
        self.failed = False

    def add(self, figure, goal, value, before=None, met=None, unit=""):
        shown = "—" if value is None else f"{value:.3g}{unit}"
        shown_before = "—" if before is None else f"{before:.3g}{unit}"
        verdict = "" if met is None else ("met" if met else "NOT MET")
        self.failed = self.failed or met is False
        self.rows.append((figure, goal, shown, shown_before, verdict))

    def print(self, title):
        header = ("figure", "goal", "now", "before", "")
        if not self.before:
            header = header[:3] + header[4:]
        rows = [header] + [row if self.before else row[:3] + row[4:] for row in self.rows]
        widths = [max(len(row[column]) for row in rows) for column in range(len(header))]
        print(f"\n## {title}")
        for at, row in enumerate(rows):
            print("| " + " | ".join(cell.ljust(width) for cell, width in zip(row, widths)) + " |")
            if at == 0:
                print("|" + "|".join("-" * (width + 2) for width in widths) + "|")


def measure(arguments, claude_dir):
    gigabytes = transcript_bytes(claude_dir) / 2**30
    floors, colds, befores = [], [], []
    for _ in range(arguments.runs):
        floors.append(floor_run(arguments.build, claude_dir))
        colds.append(cold_run(arguments.build, claude_dir))
        if arguments.before:
            befores.append(cold_run(arguments.before, claude_dir))
    restart = restart_run(arguments.build, claude_dir)
    table = Table(bool(arguments.before))
    floor = median(floors)
    cold = median([run["cpu"] for run in colds])
    before = median([run["cpu"] for run in befores]) if befores else None
    read_gb = median([run["bytes"] for run in colds]) / 2**30
    table.add("floor CPU, s", "", floor)
    table.add("cold parse CPU, s", "", cold, before)
    table.add("cold parse CPU / floor", "≤ 2", cold / floor, before / floor if before else None,
              cold / floor <= 2.0)
    if before:
        table.add("cold parse CPU / before", "≤ 1", cold / before, None, cold <= before)
    growth = median([run["peakResidentMB"] - run["startResidentMB"] for run in colds])
    growth_before = median([run["peakResidentMB"] - run["startResidentMB"] for run in befores])
    table.add("peak growth, MiB per GB read", "≤ 24", growth / read_gb,
              growth_before / read_gb if growth_before else None, growth / read_gb <= 24)
    table.add("peak growth, MiB per GB of history", "≤ 24", growth / gigabytes,
              growth_before / gigabytes if growth_before else None, growth / gigabytes <= 24)
    table.add("kept after the cold parse (bench), MiB", "",
              median([run["steadyAnonymousMB"] for run in colds]),
              median([run["steadyAnonymousMB"] for run in befores]))
    table.add("restart same as cold", "true", 1.0 if restart["same"] else 0.0, None,
              bool(restart["same"]))
    table.add("restart CPU / cold (bench)", "",
              restart["restart"]["restartCpuSeconds"] / restart["cold"]["coldCpuSeconds"])
    table.add("re-read peak / cold peak (bench)", "≤ 1",
              restart["restart"]["rereadPeakResidentMB"] / restart["cold"]["peakResidentMB"], None,
              restart["restart"]["rereadPeakResidentMB"] <= restart["cold"]["peakResidentMB"])
    if arguments.app:
        # Run by run, as the parse's runs, so both programs meet the same load.
        apps, apps_before = [], []
        for _ in range(arguments.runs):
            apps.append(app_run(arguments.build, claude_dir, arguments.reread))
            if arguments.before:
                apps_before.append(app_run(arguments.before, claude_dir, arguments.reread))

        def app(runs, start, figure):
            return median([run[start][figure] for run in runs if start in run]) if runs else None

        idle_goal = 32 + 16 * max(0.0, gigabytes - 1)
        for start in ["cold", "restart"] + (["reread"] if arguments.reread else []):
            idle = app(apps, start, "idleAnonymousMB")
            table.add(f"tray idle after the {start} start, MiB", f"≤ {idle_goal:.0f}", idle,
                      app(apps_before, start, "idleAnonymousMB"), idle <= idle_goal)
        first = app(apps, "cold", "cpuSeconds")
        first_before = app(apps_before, "cold", "cpuSeconds")
        table.add("tray first start CPU, s", "", first, first_before)
        table.add("tray first start / bench cold parse", "≤ 1.3", first / cold,
                  first_before / before if before else None, first / cold <= 1.3)
        restart_cpu = app(apps, "restart", "cpuSeconds")
        restart_before = app(apps_before, "restart", "cpuSeconds")
        table.add("tray restart CPU / first start", "≤ 0.10", restart_cpu / first,
                  restart_before / first_before if first_before else None,
                  restart_cpu / first <= 0.10)
        welcomed_cpu = app(apps, "welcomed", "cpuSeconds")
        welcomed_before = app(apps_before, "welcomed", "cpuSeconds")
        table.add("tray restart CPU / first start, welcome finished", "≤ 0.10",
                  welcomed_cpu / first,
                  welcomed_before / first_before if first_before else None,
                  welcomed_cpu / first <= 0.10)
        welcomed_idle = app(apps, "welcomed", "idleAnonymousMB")
        table.add("tray idle after a restart, welcome finished, MiB", f"≤ {idle_goal:.0f}",
                  welcomed_idle, app(apps_before, "welcomed", "idleAnonymousMB"),
                  welcomed_idle <= idle_goal)
        first_peak = app(apps, "cold", "peakResidentMB")
        for start in ["restart"] + (["reread"] if arguments.reread else []):
            peak = app(apps, start, "peakResidentMB")
            before_peak = app(apps_before, start, "peakResidentMB")
            first_before_peak = app(apps_before, "cold", "peakResidentMB")
            table.add(f"tray {start} peak / first start peak", "≤ 1", peak / first_peak,
                      before_peak / first_before_peak if before_peak else None,
                      peak <= first_peak)
    load = os.getloadavg()[0]
    table.print(f"{claude_dir}: {gigabytes:.2f} GB of transcripts, {read_gb:.2f} GB in the "
                f"window; load {load:.1f}")
    return not table.failed


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--before")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--app", action="store_true")
    parser.add_argument("--reread", action="store_true")
    parser.add_argument("claude_dirs", nargs="+")
    arguments = parser.parse_args()
    met = all([measure(arguments, claude_dir) for claude_dir in arguments.claude_dirs])
    return 0 if met else 1


if __name__ == "__main__":
    sys.exit(main())
