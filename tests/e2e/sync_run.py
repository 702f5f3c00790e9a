#!/usr/bin/env python3
"""Whole-program run of two computers that share one sync folder.

Two starts of the built `quillmere`, each in its own home with its own Claude Code history, its
own host name (a private UTS namespace each) and no network beyond loopback, choose the same sync
folder, as a user with two computers does in Settings. The run checks that they share through
it, that the folder going away (renamed, moved with the folder above it, then removed) leaves
what was read in place and nothing written, anywhere, and that each takes the folder up again by
itself when it is back: no restart, no new choice in Settings. A folder made read-only by a
remount, which tells nobody, gets the setting it refused once it can be written again, and a
folder made again gets each computer's reader stamp and envelope at once.

Prints one line per check and exits 0 when every check held, 1 when one failed, 77 when the
machine cannot give the run its namespaces.

Usage: sync_run.py --quillmere PATH --work DIR
"""
import argparse
import base64
import calendar
import hashlib
import json
import os
import shutil
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from run import Checks, SKIP, file_digests, namespace_command, write  # noqa: E402

DAY = 86400
# The waits this run sits through last a second here instead of half a minute or a minute: the
# look at a folder that cannot be used, a changed setting's upload, the token records' first
# upload and the poll of the transcripts. The variable is read for tests only and can only
# shorten a wait.
WAIT_VARIABLE = "QUILLMERE_TEST_WAIT_SECONDS"
WAIT_SECONDS = 1
# How long a computer may take to share again once the folder is back.
SHARE_AGAIN_SECONDS = 60
# How long the folder stays away: time for each to read the reply (at its next look at the
# projects) and take it into the record it will share, with room for a loaded machine. Nothing
# outside the program tells when that is done, so this is a fixed wait.
AWAY_SECONDS = 10
# Room for the token records' first upload, a start's first reading of the history before it.
FIRST_SHARE_SECONDS = 60
# Long enough for a setting's upload, a wait after it changed, to be tried on a loaded machine.
# A try that is refused leaves no trace, so this is a fixed wait.
SETTING_TRY_SECONDS = 10
# Room for the next look on a loaded machine.
NEXT_LOOK_SECONDS = 30
ACCOUNT = {"accountUuid": "5b7c0e1a-2f4d-4e8b-9a61-e2e000000001",
           "organizationUuid": "0d3e9f2c-7a1b-4c5d-8e6f-e2e000000002",
           "emailAddress": "e2e@example.com"}
MODEL = "claude-sonnet-4-5-20250929"
TOKEN_PREFIX = "QM.claude-tokens.v1."
ENVELOPE_PREFIX = "QM.mirror.v1."
READER_PREFIX = "QM.mirror.reader.v1."
NOT_WRITTEN = "sync folder: not written until it is looked at again"
# A third computer with a newer, careless version: an envelope far over its kind's size.
FOREIGN_KEY = "QM.mirror.v1.E2EFOREIGN"


def entry_name(key):
    return base64.urlsafe_b64encode(key.encode()).decode().rstrip("=") + ".json"


def read_entry(folder, key):
    """The value the sync folder holds under `key`, or None."""
    try:
        with open(os.path.join(folder, entry_name(key)), encoding="utf-8") as handle:
            stored = json.load(handle)
    except (OSError, ValueError):
        return None
    if stored.get("type") == "data":
        return base64.b64decode(stored.get("value", ""))
    return stored.get("value")


def day_key(epoch):
    return time.strftime("%Y-%m-%d", time.gmtime(epoch))


class Computer:
    """One of the user's computers: a home, a host name, a Claude Code history and a start of
    the program."""

    def __init__(self, work, name, machine_id, folder, quillmere):
        self.name = name
        self.machine_id = machine_id
        self.mirror_id = "M" + machine_id[1:]
        self.folder = folder
        self.quillmere = quillmere
        self.home = os.path.join(work, name)
        self.runtime = os.path.join(work, name + "-runtime")
        self.log_path = os.path.join(work, name + ".log")
        self.replies = 0
        self.day_outputs = {}  # day key -> output tokens, worked out as the replies are written
        self.process = None
        os.makedirs(self.runtime, mode=0o700)
        for sub in [".config", ".local/share", ".cache", ".local/state"]:
            os.makedirs(os.path.join(self.home, sub))

    def path(self, *parts):
        return os.path.join(self.home, *parts)

    def plant(self, now, days, settings):
        write(self.path(".claude.json"), json.dumps({"oauthAccount": ACCOUNT}))
        for back, output in days:
            self.reply(now - back * DAY, output)
        preferences = {
            "QM.cloudSyncFolder": {"type": "string", "value": self.folder},
            "QM.pro.iCloudSyncEnabled": {"type": "bool", "value": True},
            "QM.pro.iCloudDataSyncEnabled": {"type": "bool", "value": True},
            "QM.fallbackMachineId": {"type": "string", "value": self.machine_id},
            "QM.mirror.machineID": {"type": "string", "value": self.mirror_id},
            "QM.enabledTools": {"type": "array", "value": ["claude"]},
            "QM.introducedTools": {"type": "array", "value": [
                "claude", "codex", "cursor", "copilot", "gemini", "antigravity", "opencode",
                "devin", "grok", "grokbot", "openrouter", "zai", "kimi", "qwen", "deepseek",
                "synthetic", "fireworks", "typesafe", "commandcode", "mistral", "hyper",
                "musecode", "venice", "nous", "anthropicapi", "openaiapi"]},
        }
        preferences.update(settings)
        write(self.path(".config", "quillmere", "preferences.json"),
              json.dumps(preferences, indent=4))

    def reply(self, epoch, output, project="-home-e2e-app"):
        """One assistant reply of Claude Code at `epoch`, in a session of its own."""
        self.replies += 1
        number = self.replies
        stamp = time.strftime("%Y-%m-%dT%H:%M:%S.000Z", time.gmtime(epoch))
        lines = [
            {"type": "user", "cwd": "/home/e2e/app", "sessionId": "%s-%d" % (self.name, number),
             "timestamp": stamp, "message": {"role": "user", "content": "Fix test %d" % number}},
            {"type": "assistant", "timestamp": stamp, "requestId": "req_%s_%d" % (self.name, number),
             "sessionId": "%s-%d" % (self.name, number),
             "message": {"id": "msg_%s_%d" % (self.name, number), "model": MODEL,
                         "content": [{"type": "text", "text": "Done"}],
                         "usage": {"input_tokens": 10, "output_tokens": output}}},
        ]
        # A session appears whole, and a new project with its first session in it, as a
        # file system event then reports them.
        name = "%08d-0000-4000-8000-%012d.jsonl" % (number, number)
        staged = os.path.join(self.home, "staged", project)
        write(os.path.join(staged, name), "".join(json.dumps(line) + "\n" for line in lines))
        target = self.path(".claude", "projects", project)
        if os.path.isdir(target):
            os.rename(os.path.join(staged, name), os.path.join(target, name))
        else:
            os.makedirs(os.path.dirname(target), exist_ok=True)
            os.rename(staged, target)
        key = day_key(epoch)
        self.day_outputs[key] = self.day_outputs.get(key, 0) + output

    def start(self):
        env = {
            "HOME": self.home, "USER": "e2e", "LOGNAME": "e2e", "LANG": "C.UTF-8", "TZ": "UTC",
            "PATH": "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin",
            "XDG_CONFIG_HOME": self.path(".config"),
            "XDG_DATA_HOME": self.path(".local", "share"),
            "XDG_CACHE_HOME": self.path(".cache"),
            "XDG_STATE_HOME": self.path(".local", "state"),
            "XDG_RUNTIME_DIR": self.runtime,
            "QT_QPA_PLATFORM": "offscreen",
            WAIT_VARIABLE: str(WAIT_SECONDS),
        }
        log = open(self.log_path, "wb")
        # Its own host name, as a second computer has.
        self.process = subprocess.Popen(
            ["unshare", "--uts", "sh", "-c", 'hostname "$1" && shift && exec "$@"', "sh",
             self.name, self.quillmere],
            env=env, stdout=log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
            start_new_session=True)

    def log(self):
        try:
            with open(self.log_path, encoding="utf-8", errors="replace") as handle:
                return handle.read()
        except OSError:
            return ""

    def preferences(self):
        try:
            with open(self.path(".config", "quillmere", "preferences.json"),
                      encoding="utf-8") as handle:
                return json.load(handle)
        except (OSError, ValueError):
            return {}

    def look(self):
        return self.preferences().get("QM.appearanceMode", {}).get("value")

    def choose_look(self, value):
        """The user picks another look, as Settings stores it: the file replaced whole."""
        path = self.path(".config", "quillmere", "preferences.json")
        preferences = self.preferences()
        preferences["QM.appearanceMode"] = {"type": "integer", "value": value}
        write(path + ".new", json.dumps(preferences, indent=4))
        os.replace(path + ".new", path)

    def record(self):
        """This computer's token record in the folder, decoded, or None."""
        data = read_entry(self.folder, TOKEN_PREFIX + self.machine_id)
        try:
            return json.loads(data) if data else None
        except ValueError:
            return None

    def stop(self):
        if self.process and self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGTERM)
            try:
                self.process.wait(timeout=15)
            except subprocess.TimeoutExpired:
                os.killpg(self.process.pid, signal.SIGKILL)
                self.process.wait()


def output_by_day(record):
    """Output tokens per day key in a token record, all models together."""
    totals = {}
    for account in (record or {}).get("accounts", []):
        for key, day in account.get("days", {}).items():
            for tokens in day.get("tokens", {}).values():
                totals[key] = totals.get(key, 0) + tokens.get("outputTokens", 0)
    return totals


def wait_until(condition, seconds, computers=()):
    deadline = time.time() + seconds
    while time.time() < deadline:
        if condition():
            return True
        if any(computer.process.poll() is not None for computer in computers):
            return condition()
        time.sleep(0.5)
    return condition()


def log_after(computer, mark):
    """What the computer logged after the first `mark` (empty when it never logged it)."""
    text = computer.log()
    at = text.find(mark)
    return text[at:] if at >= 0 else ""


def check_shares(checks, label, computers, wanted, seconds):
    """Each computer's record in the folder holds its own history day by day."""
    def held():
        return all(output_by_day(c.record()) == wanted[c.name] for c in computers)
    shared = wait_until(held, seconds, computers)
    for computer in computers:
        checks.check(label + computer.name + "'s record in the folder holds its history day by day",
                     output_by_day(computer.record()) == wanted[computer.name],
                     "record %s, history %s" % (output_by_day(computer.record()),
                                                wanted[computer.name]))
    return shared


def mount(*arguments):
    return subprocess.run(["mount"] + list(arguments), capture_output=True, text=True)


def parent_moved(checks, computers, folder, gone, back):
    """The folder above the sync folder renamed, a setting changed meanwhile, then renamed
    back."""
    a, b = computers
    parent = os.path.dirname(folder)
    moved = parent + ".moved"
    gone_before = {c.name: c.log().count(gone) for c in computers}
    back_before = {c.name: c.log().count(back) for c in computers}
    os.rename(parent, moved)
    checks.check("moved: both see the folder go with the folder above it", wait_until(
        lambda: all(c.log().count(gone) > gone_before[c.name] for c in computers), 30,
        computers), "; ".join(c.log()[-800:] for c in computers))
    held = file_digests(moved)
    a.choose_look(1)
    made_again = wait_until(lambda: os.path.exists(parent), SETTING_TRY_SECONDS, computers)
    checks.check("moved: the old path is not made again by the setting's upload",
                 not made_again, "holds %s" % sorted(file_digests(parent)))
    checks.check("moved: nothing is written into the moved folder",
                 file_digests(moved) == held, "now %s" % sorted(file_digests(moved)))
    if made_again:
        shutil.rmtree(parent)
    os.rename(moved, parent)
    checks.check("moved: both take the folder up again where it was chosen", wait_until(
        lambda: all(c.log().count(back) > back_before[c.name] for c in computers),
        NEXT_LOOK_SECONDS, computers), "; ".join(c.log()[-800:] for c in computers))
    checks.check("moved: the setting changed meanwhile reaches the other computer", wait_until(
        lambda: read_entry(folder, "QM.appearanceMode") == 1 and b.look() == 1, 60, computers),
        "folder %s, quill-b %s" % (read_entry(folder, "QM.appearanceMode"), b.look()))


def read_only(checks, computers, folder):
    """The folder remounted read-only, which no watch hears, and writable again."""
    a, b = computers
    made = mount("--bind", folder, folder)
    if made.returncode != 0:
        print("INFO  no read-only remount here (%s); its checks are left out"
              % made.stderr.strip(), flush=True)
        return False
    try:
        if mount("-o", "remount,bind,ro", folder).returncode != 0:
            print("INFO  no read-only remount here; its checks are left out", flush=True)
            return False
        refused_before = a.log().count(NOT_WRITTEN)
        a.choose_look(2)
        # Made writable again as soon as a write was refused: no look at the folder between.
        checks.check("read-only: quill-a says a write was refused", wait_until(
            lambda: a.log().count(NOT_WRITTEN) > refused_before, 90, computers),
            a.log()[-1500:])
        checks.check("read-only: remounted writable",
                     mount("-o", "remount,bind,rw", folder).returncode == 0)
        checks.check("read-only: the refused look goes up at the next look at the folder",
                     wait_until(lambda: read_entry(folder, "QM.appearanceMode") == 2 and
                                b.look() == 2, NEXT_LOOK_SECONDS, computers),
                     "folder %s, quill-b %s; %s" % (read_entry(folder, "QM.appearanceMode"),
                                                    b.look(), a.log()[-1500:]))
        return True
    finally:
        mount("-o", "remount,bind,rw", folder)
        subprocess.run(["umount", folder], capture_output=True)


def sharing_run(checks, args, work):
    # One level below a folder of its own, so that that folder can move.
    folder = os.path.join(work, "Cloud", "Sync")
    os.makedirs(folder)
    now = time.time()
    a = Computer(work, "quill-a", "A0E2E000-0000-4000-8000-00000000000A", folder, args.quillmere)
    b = Computer(work, "quill-b", "B0E2E000-0000-4000-8000-00000000000B", folder, args.quillmere)
    computers = [a, b]
    # A month of history each; only A has chosen the dark look.
    a.plant(now, [(1, 1200), (2, 300), (9, 4500), (27, 800)],
            {"QM.appearanceMode": {"type": "integer", "value": 2}})
    b.plant(now, [(1, 700), (3, 2500), (14, 90)], {})
    write(os.path.join(folder, entry_name(FOREIGN_KEY)),
          json.dumps({"type": "data",
                      "value": base64.b64encode(b"x" * 1_400_000).decode()}))
    try:
        a.start()
        if not wait_until(lambda: read_entry(folder, "QM.appearanceMode") == 2, 30, [a]):
            checks.check("quill-a puts its settings in the folder", False, a.log()[-2000:])
            return
        b.start()

        # -- Both share.
        wanted = {c.name: dict(c.day_outputs) for c in computers}
        check_shares(checks, "", computers, wanted, FIRST_SHARE_SECONDS)
        for computer in computers:
            checks.check(computer.name + " names itself by its host name",
                         (computer.record() or {}).get("machineLabel") == computer.name,
                         json.dumps((computer.record() or {}).get("machineLabel")))
        checks.check("quill-b takes quill-a's look from the folder",
                     b.preferences().get("QM.appearanceMode", {}).get("value") == 2,
                     json.dumps(b.preferences().get("QM.appearanceMode")))
        for computer in computers:
            checks.check(computer.name + " passes over the other computer's oversized entry and "
                         "says so", "sync folder: entries not kept: 1 larger than their kind may "
                         "be" in computer.log(), computer.log()[-1500:])

        # -- The folder renamed away: what was read stays, nothing is written.
        away = folder + ".away"
        os.rename(folder, away)
        gone = "sync folder: gone; its values stay until it is back"
        checks.check("both see the folder go", wait_until(
            lambda: all(gone in c.log() for c in computers), 30, computers))
        held_away = file_digests(away)
        # Meanwhile Claude Code answers once more on each, in a project new to it: a record to
        # share later.
        for computer, output in [(a, 111), (b, 222)]:
            computer.reply(time.time(), output, "-home-e2e-tool")
        # A while away: each reads the reply and keeps it for its record, which cannot go up.
        time.sleep(AWAY_SECONDS)
        checks.check("nothing is written into the folder while it is away",
                     file_digests(away) == held_away and not os.path.exists(folder),
                     "now %s" % sorted(file_digests(away)))
        checks.check("quill-b keeps quill-a's look while the folder is away",
                     b.preferences().get("QM.appearanceMode", {}).get("value") == 2)

        # -- Back: both take it up again by themselves.
        os.rename(away, folder)
        back = time.time()
        checks.check("both see the folder come back", wait_until(
            lambda: all("sync folder: back again" in c.log() for c in computers), 30, computers),
            "; ".join(c.log()[-800:] for c in computers))
        wanted = {c.name: dict(c.day_outputs) for c in computers}
        shared = check_shares(checks, "back: ", computers, wanted, SHARE_AGAIN_SECONDS)
        if shared:
            print("INFO  shared again %.1f s after the folder came back" % (time.time() - back),
                  flush=True)
        checks.check("both share again within a minute of the folder's return", shared)
        for computer in computers:
            after = log_after(computer, "sync folder: back again")
            checks.check(computer.name + " writes without a refusal once the folder is back",
                         after and "not written" not in after, after[:1500])

        # -- The folder above moved, and back.
        parent_moved(checks, computers, folder, gone, "sync folder: back again")
        # -- Read-only for a while, as a remount makes it.
        look = 2 if read_only(checks, computers, folder) else 1

        # -- Removed and made again: a fresh, empty folder is taken up too.
        kept = [key for key in [READER_PREFIX + c.mirror_id for c in computers] +
                [ENVELOPE_PREFIX + c.mirror_id for c in computers]
                if read_entry(folder, key) is not None]
        print("INFO  before its removal the folder holds %s" % ", ".join(kept), flush=True)
        checks.check("both stamp that they read the envelopes",
                     all(READER_PREFIX + c.mirror_id in kept for c in computers),
                     json.dumps(kept))
        gone_count = {c.name: c.log().count(gone) for c in computers}
        shutil.rmtree(folder)
        checks.check("both see the removed folder go", wait_until(
            lambda: all(c.log().count(gone) > gone_count[c.name] for c in computers), 30,
            computers))
        os.makedirs(folder)
        made = time.time()
        if check_shares(checks, "made again: ", computers, wanted, SHARE_AGAIN_SECONDS):
            print("INFO  shared again %.1f s after the folder was made again"
                  % (time.time() - made), flush=True)
        # Not a day later: without the stamps nobody publishes for the other computer.
        checks.check("made again: the stamps and envelopes the folder held are back", wait_until(
            lambda: all(read_entry(folder, key) is not None for key in kept), 30, computers),
            "missing %s" % [key for key in kept if read_entry(folder, key) is None])
        for computer in computers:
            checks.check("made again: " + computer.name + " keeps the look its settings hold",
                         computer.look() == look, json.dumps(computer.look()))
        checks.check("made again: quill-a's look goes up again",
                     wait_until(lambda: read_entry(folder, "QM.appearanceMode") == look, 30,
                                computers))

        for computer in computers:
            checks.check(computer.name + " stays up throughout", computer.process.poll() is None,
                         "exit code %s" % computer.process.poll())
            checks.check(computer.name + " never logs a push of nothing",
                         "pushed -1 bytes" not in computer.log())
        strays = [name for name in os.listdir(work)
                  if name not in {"Cloud", "quill-a", "quill-b", "quill-a-runtime",
                                  "quill-b-runtime", "quill-a.log", "quill-b.log"}]
        strays += [os.path.join("Cloud", name) for name in os.listdir(os.path.dirname(folder))
                   if name != "Sync"]
        checks.check("neither program writes beside the sync folder", not strays,
                     json.dumps(strays))
    finally:
        for computer in computers:
            computer.stop()


def inside(args):
    checks = Checks()
    work = os.path.abspath(args.work)
    if os.path.exists(work):
        shutil.rmtree(work)
    os.makedirs(work)
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
    sharing_run(checks, args, work)
    print("%d check(s) failed; the homes and the logs are in %s" % (len(checks.failed), work)
          if checks.failed else "all checks held", flush=True)
    return 1 if checks.failed else 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--inside", action="store_true", help=argparse.SUPPRESS)
    parser.add_argument("--quillmere", required=True)
    parser.add_argument("--work", required=True)
    args = parser.parse_args()
    if args.inside:
        return inside(args)
    for tool in ["unshare", "ip"]:
        if shutil.which(tool) is None:
            print("SKIP: %s is not installed" % tool, flush=True)
            return SKIP
    command = namespace_command() + ["--uts"]
    probe = subprocess.run(command + ["true"], capture_output=True, text=True)
    if probe.returncode != 0:
        print("SKIP: no private namespaces here (" + " ".join(command) + ": " +
              (probe.stderr.strip() or "exit code %d" % probe.returncode) + ")", flush=True)
        return SKIP
    return subprocess.run(command + [sys.executable, os.path.abspath(__file__), "--inside"] +
                          sys.argv[1:]).returncode


if __name__ == "__main__":
    sys.exit(main())
