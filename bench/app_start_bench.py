#!/usr/bin/env python3
"""Starts a built quillmere on a Claude configuration folder, the way a user's first start meets it,
and measures it until it settles.

    bench/app_start_bench.py BINARY CLAUDE_DIR [--restart] [--reread] [--welcomed] [--settle SECONDS]

The program runs on Qt's offscreen platform in a fresh home (HOME, the XDG folders and TMPDIR in a
temporary folder) whose ".claude" is a link to CLAUDE_DIR. Once its CPU time has not grown for
--settle seconds (5 by default), it prints one JSON line: the CPU seconds it took (user and
system, all threads), its peak resident memory and its resident anonymous memory then (the idle
figure), and is stopped with SIGTERM. With --restart it is then started once more in the same
home, which now holds the parse cache and the daily histories, and measured again. With --reread
every transcript's change time is then moved (a chmod to its own mode, as a backup tool's restore
or a permissions pass does), and it is started a third time: its parse cache is loaded and each
transcript read again. With --welcomed it is last started once more as a user who finished the
welcome: the welcome's window and its entrance, which every start shows until then, are left out.
"""

import argparse
import json
import os
import signal
import subprocess
import sys
import tempfile
import time


def status_kib(pid, name):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith(name + ":"):
                return int(line.split()[1])
    return -1


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    ticks = os.sysconf("SC_CLK_TCK")
    return (int(fields[11]) + int(fields[12])) / ticks  # utime, stime


def run(binary, home, settle):
    environment = dict(os.environ)
    environment.update({
        "HOME": home,
        "XDG_CONFIG_HOME": os.path.join(home, ".config"),
        "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
        "XDG_CACHE_HOME": os.path.join(home, ".cache"),
        "XDG_STATE_HOME": os.path.join(home, ".local", "state"),
        "TMPDIR": os.path.join(home, "tmp"),
        "QT_QPA_PLATFORM": "offscreen",
    })
    environment.pop("DBUS_SESSION_BUS_ADDRESS", None)
    os.makedirs(environment["TMPDIR"], exist_ok=True)
    started = time.monotonic()
    process = subprocess.Popen([binary], env=environment, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    last_cpu = -1.0
    last_change = time.monotonic()
    try:
        while process.poll() is None:
            time.sleep(0.25)
            cpu = cpu_seconds(process.pid)
            now = time.monotonic()
            if cpu > last_cpu + 0.02:
                last_cpu = cpu
                last_change = now
            elif now - last_change >= settle and now - started > settle:
                break
        if process.poll() is not None:
            print(f"app_start_bench: the program exited with {process.returncode}", file=sys.stderr)
            return None
        figures = {
            "cpuSeconds": cpu_seconds(process.pid),
            "settledAfterSeconds": last_change - started,
            "peakResidentMB": status_kib(process.pid, "VmHWM") / 1024.0,
            "idleAnonymousMB": status_kib(process.pid, "RssAnon") / 1024.0,
        }
    finally:
        if process.poll() is None:
            process.send_signal(signal.SIGTERM)
            try:
                process.wait(timeout=30)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
    return figures


def move_change_times(claude_dir):
    """Moves the change time of every transcript under `claude_dir`, its contents kept."""
    for folder, _, names in os.walk(os.path.join(claude_dir, "projects")):
        for name in names:
            if name.endswith(".jsonl"):
                path = os.path.join(folder, name)
                os.chmod(path, os.stat(path).st_mode & 0o7777)


def finish_welcome(home):
    """Marks the welcome finished in the program's preferences, as its last page does."""
    path = os.path.join(home, ".config", "quillmere", "preferences.json")
    with open(path) as file:
        preferences = json.load(file)
    preferences["QM.onboardingCompleted.v1"] = {"type": "bool", "value": True}
    with open(path, "w") as file:
        json.dump(preferences, file, indent=4)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary")
    parser.add_argument("claude_dir")
    parser.add_argument("--restart", action="store_true")
    parser.add_argument("--reread", action="store_true")
    parser.add_argument("--welcomed", action="store_true")
    parser.add_argument("--settle", type=float, default=5.0)
    arguments = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="app-start-") as home:
        os.symlink(os.path.abspath(arguments.claude_dir), os.path.join(home, ".claude"))
        starts = ["cold"]
        if arguments.restart or arguments.reread:
            starts.append("restart")
        if arguments.reread:
            starts.append("reread")
        if arguments.welcomed:
            starts.append("welcomed")
        for label in starts:
            if label == "reread":
                move_change_times(arguments.claude_dir)
            if label == "welcomed":
                finish_welcome(home)
            figures = run(os.path.abspath(arguments.binary), home, arguments.settle)
            if figures is None:
                return 1
            figures["start"] = label
            print(json.dumps(figures), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
