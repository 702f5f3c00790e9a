#!/usr/bin/env python3
"""Whole-program run of the built `quillmere` against stand-ins of the tools.

The run happens inside a private network and mount namespace: the tools' host names resolve to
127.0.0.1 through a private /etc/hosts, a CA made for this run is the only one the system trusts
(mounted over /etc/ssl/certs), and a stand-in HTTPS server answers on port 443. Program-based
tools get stand-in programs where the program looks for them. The home, the XDG folders and the
D-Bus session bus are fresh for every run, with a stand-in notification server on the bus.
Nothing in the program under test is switched or redirected for it. The work folder keeps the
home, the stand-ins' logs of what they were asked and the program's output for a look after.

Prints one line per check (PASS, FAIL, XFAIL, XPASS) and exits 0 when every check held, 1 when
one failed (an expected failure that passes counts as a failure, so that it gets flipped), and
77 when the machine cannot give the run its namespaces.

Usage: run.py --quillmere PATH --widgets PATH --work DIR
"""
import argparse
import base64
import calendar
import hashlib
import importlib
import json
import os
import shutil
import signal
import sqlite3
import subprocess
import sys
import time
from urllib.parse import parse_qsl

SKIP = 77
HERE = os.path.dirname(os.path.abspath(__file__))
STANDINS = os.path.join(HERE, "standins")
sys.path.insert(0, HERE)

# Groups of tools kept in their own modules beside this file. A group module holds:
#   TOOLS              the tool ids it covers: turned on in Settings, waited for, refused
#   HOSTS              host names its stand-ins answer (resolved to 127.0.0.1, in the cert)
#   SECRETS            the secrets it plants; none may leak
#   ROUTES             a module in standins/ the HTTPS stand-in imports; its
#                      services(settings, mode) gives {host: object with
#                      answer(method, path, query, headers, body) -> (status, reply)}, where
#                      reply is JSON-able, or bytes sent as they are (a malformed reply)
#   plant(run)         writes the group's files in run.home, may add to run.extra_environment
#                      and run.extra_preferences (key: {"type": ..., "value": ...}), and
#                      returns the settings handed to its ROUTES (JSON-able)
# and, each optional:
#   HIDDEN_PROGRAMS    system paths masked so a real program cannot answer for a stand-in
#   on_bus(run)        starts what the group needs on the run's session bus (the keyring)
#   notices(run)       (summary, body) pairs the readings run must post, once each
#   asked(run)         the tool ids whose stand-ins have been asked so far
#   command_lines(run) argv lists its stand-in programs were started with (secret check)
#   readings_checks(checks, run, payload, limits, resets, pace)
#   refused_checks(checks, run, payload, limits)
#   malformed_checks(checks, run, payload, limits)
# A run's mode (run.mode) is "readings", "refused" or "malformed"; stand-ins answer by it.
GROUP_MODULES = ["tools_keyed", "tools_programs", "tools_grokbot"]
GROUPS = [importlib.import_module(name) for name in GROUP_MODULES]


def group_part(name, default=None):
    """The attribute `name` of every group that has it."""
    return [getattr(group, name) for group in GROUPS if hasattr(group, name)] or (
        [] if default is None else [default])

# Host names the stand-in server answers for; each resolves to 127.0.0.1 inside the run.
HOSTS = ["api.anthropic.com", "console.anthropic.com", "claude.ai", "chatgpt.com",
         "auth.openai.com", "api.openai.com", "api.github.com", "github.com",
         "cloudcode-pa.googleapis.com", "oauth2.googleapis.com", "cursor.com", "www.cursor.com",
         "api2.cursor.sh"] + [host for group in GROUPS for host in group.HOSTS]

# The tools one run covers, each with its stand-ins.
TOOLS = ["claude", "codex", "copilot", "cursor", "gemini"]
GROUP_TOOLS = [tool for group in GROUPS for tool in group.TOOLS]

# Secrets planted in the fresh home, in the tools' own files. None may reach a URL, a log, a
# command line or a file the program writes.
CLAUDE_ACCESS = "sk-ant-oat01-e2eACCESS-q7Zr4Lw9Xc2Vb8Nm1Kp3Jh6Gf5Ds0Aa"
CLAUDE_REFRESH = "sk-ant-ort01-e2eREFRESH-m2Nb7Vc4Xz9Lk1Jh8Gf3Ds6Aa5Qw0Er"
GITHUB_TOKEN = "gho_e2eCOPILOTT4kR8mW2qZ6vN1xB5cJ9hL3pD7fG0s"
GEMINI_ACCESS = "ya29.e2eGEMINIHq3Lm8Zp2Wx7Rt5Vb1Nc9Kd4Jf6Gs0"
GEMINI_REFRESH = "1//e2eGEMINIrefreshPw5Qs9Lx2Zc7Vb3Nm8Kj1Hg4Fd6"
CURSOR_SUBJECT = "auth0|user_01E2EQUILLMERE"
CURSOR_TOKEN = ".".join([
    base64.urlsafe_b64encode(b'{"alg":"HS256","typ":"JWT"}').decode().rstrip("="),
    base64.urlsafe_b64encode(json.dumps({"sub": CURSOR_SUBJECT, "exp": 4102444800,
                                         "iss": "https://authentication.cursor.sh"}).encode()
                             ).decode().rstrip("="),
    "e2eCURSORsignatureYt6Rb2Nw9Qm4Lx8Vc1Kp5Jz3",
])
SECRETS = [CURSOR_TOKEN, CLAUDE_ACCESS, CLAUDE_REFRESH, GITHUB_TOKEN, GEMINI_ACCESS,
           GEMINI_REFRESH] + [secret for group in GROUPS for secret in group.SECRETS]

# Checks known to fail, by name, with the reason; a check listed here that passes fails the run,
# so the list never outlives the fault.
EXPECTED_FAILURES = {}


class Checks:
    def __init__(self):
        self.failed = []

    def check(self, name, condition, detail=""):
        expected_failure = EXPECTED_FAILURES.get(name)
        if condition and expected_failure:
            print("XPASS " + name + " (expected to fail: " + expected_failure +
                  "; remove it from EXPECTED_FAILURES)", flush=True)
            self.failed.append(name)
        elif condition:
            print("PASS  " + name, flush=True)
        elif expected_failure:
            print("XFAIL " + name + " (" + expected_failure + ")" +
                  (": " + detail if detail else ""), flush=True)
        else:
            print("FAIL  " + name + (": " + detail if detail else ""), flush=True)
            self.failed.append(name)
        return condition


# ---- Namespaces ----------------------------------------------------------------------------

def namespace_command():
    if os.geteuid() == 0:
        return ["unshare", "--net", "--mount"]
    return ["unshare", "--user", "--map-root-user", "--net", "--mount"]


def enter_namespaces(argv):
    """Runs this script again inside fresh namespaces; returns its exit code, or SKIP."""
    if shutil.which("unshare") is None:
        print("SKIP: unshare (util-linux) is not installed", flush=True)
        return SKIP
    command = namespace_command()
    probe = subprocess.run(command + ["true"], capture_output=True, text=True)
    if probe.returncode != 0:
        reason = probe.stderr.strip() or "exit code %d" % probe.returncode
        print("SKIP: no private network and mount namespace here (" + " ".join(command) +
              ": " + reason + ")", flush=True)
        return SKIP
    return subprocess.run(command + [sys.executable, os.path.abspath(__file__), "--inside"] +
                          argv).returncode


def bring_up_network():
    """Loopback up, with the default route on it: the desktop then counts the machine as online
    (as a user's machine on a network is), while every packet stays inside the namespace."""
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
    subprocess.run(["ip", "route", "add", "default", "dev", "lo"], check=True)


def bind_mount(source, target):
    subprocess.run(["mount", "--bind", source, target], check=True)


# ---- Throwaway CA --------------------------------------------------------------------------

def openssl(*arguments, cwd):
    subprocess.run(["openssl", *arguments], cwd=cwd, check=True, capture_output=True)


def make_certificates(folder):
    """A CA and a server certificate for every stand-in host; returns the CA folder."""
    os.makedirs(folder)
    openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
            "-nodes", "-keyout", "ca.key", "-out", "ca.pem", "-days", "2",
            "-subj", "/CN=Quillmere whole-program run throwaway CA",
            "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign", cwd=folder)
    openssl("req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
            "-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=stand-in", cwd=folder)
    with open(os.path.join(folder, "server.ext"), "w", encoding="utf-8") as ext:
        ext.write("basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n"
                  "subjectAltName=" + ",".join("DNS:" + host for host in HOSTS) + "\n")
    openssl("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
            "-CAcreateserial", "-out", "server.pem", "-days", "2", "-extfile", "server.ext",
            cwd=folder)
    # The trust folder in the layout OpenSSL and Qt read: a bundle and a hash link.
    trust = os.path.join(folder, "trust")
    os.makedirs(trust)
    shutil.copy(os.path.join(folder, "ca.pem"), os.path.join(trust, "ca-certificates.crt"))
    subject_hash = subprocess.run(["openssl", "x509", "-hash", "-noout", "-in", "ca.pem"],
                                  cwd=folder, check=True, capture_output=True,
                                  text=True).stdout.strip()
    os.symlink("ca-certificates.crt", os.path.join(trust, subject_hash + ".0"))
    return trust


# ---- The fresh home ------------------------------------------------------------------------

def write(path, text, mode=0o644):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as out:
        out.write(text)
    os.chmod(path, mode)


def place_program(source, target, config):
    """Copies a stand-in program, run by this interpreter, with its config beside it."""
    with open(source, encoding="utf-8") as handle:
        body = handle.read().split("\n", 1)[1]
    write(target, "#!" + sys.executable + "\n" + body, 0o755)
    write(target + ".json", json.dumps(config, indent=1))


class Run:
    """One start of the program on a fresh home, with its own bus and stand-ins. In the
    "refused" mode every stand-in refuses the planted credentials as it would a revoked sign-in;
    in the "malformed" mode every stand-in answers with replies that cannot be read."""

    def __init__(self, args, work, mode="readings"):
        self.args = args
        self.work = work
        self.mode = mode
        self.refuse = mode == "refused"
        self.extra_environment = {}
        self.extra_preferences = {}
        self.group_settings = {}
        self.home = os.path.join(self.work, "home")
        self.logs = os.path.join(self.work, "logs")
        self.now = time.time()
        self.asked_at = self.now
        self.children = []
        os.makedirs(self.logs)
        os.makedirs(os.path.join(self.work, "runtime"), mode=0o700)
        for folder in [".config", ".local/share", ".cache", ".local/state"]:
            os.makedirs(self.path(folder))

    def path(self, *parts):
        return os.path.join(self.home, *parts)

    def environment(self):
        env = {
            "HOME": self.home,
            "USER": "e2e",
            "LOGNAME": "e2e",
            "PATH": "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin",
            "LANG": "C.UTF-8",
            "TZ": "UTC",
            "XDG_CONFIG_HOME": self.path(".config"),
            "XDG_DATA_HOME": self.path(".local", "share"),
            "XDG_CACHE_HOME": self.path(".cache"),
            "XDG_STATE_HOME": self.path(".local", "state"),
            "XDG_RUNTIME_DIR": os.path.join(self.work, "runtime"),
            "QT_QPA_PLATFORM": "offscreen",
            "DBUS_SESSION_BUS_ADDRESS": self.bus_address,
        }
        env.update(self.extra_environment)
        return env

    # -- Tools' files and stand-ins

    def plant_codex(self):
        os.makedirs(self.path(".codex", "sessions"))
        self.codex = {
            "log": os.path.join(self.logs, "codex-standin.jsonl"),
            "refuse": self.refuse,
            "malformed": self.mode == "malformed",
            "plan": "plus",
            "primary": {"usedPercent": 37, "windowMinutes": 300,
                        "resetsAt": int(self.now) + 2 * 3600},
            "secondary": {"usedPercent": 74, "windowMinutes": 10080,
                          "resetsAt": int(self.now) + 5 * 86400},
        }
        # The first of the fixed places the program is looked for that a home can hold.
        place_program(os.path.join(STANDINS, "codex"), self.path(".local", "bin", "codex"),
                      self.codex)

    def plant_claude(self):
        credentials = {"claudeAiOauth": {
            "accessToken": CLAUDE_ACCESS,
            "refreshToken": CLAUDE_REFRESH,
            "expiresAt": int(self.now + 8 * 3600) * 1000,
            "scopes": ["user:inference", "user:profile"],
            "subscriptionType": "max",
        }}
        write(self.path(".claude", ".credentials.json"), json.dumps(credentials), 0o600)
        os.makedirs(self.path(".claude", "projects"), exist_ok=True)
        self.claude = {
            "accessToken": CLAUDE_ACCESS,
            "windows": {
                "five_hour": {"utilization": 42.0, "resetsAt": int(self.now) + 3 * 3600},
                "seven_day": {"utilization": 72.0, "resetsAt": int(self.now) + 4 * 86400},
            },
        }

    def plant_copilot(self):
        month = time.gmtime(self.now)
        next_month = (month.tm_year + (month.tm_mon == 12), month.tm_mon % 12 + 1)
        self.github = {
            "log": os.path.join(self.logs, "gh-standin.jsonl"),
            "refuse": self.refuse,
            "token": GITHUB_TOKEN,
            "login": "e2e-octocat",
            "entitlement": 300,
            "remaining": 135,
            "resetsAt": calendar.timegm((*next_month, 1, 0, 0, 0)),
        }
        place_program(os.path.join(STANDINS, "gh"), self.path(".local", "bin", "gh"), self.github)

    def plant_gemini(self):
        payload = base64.urlsafe_b64encode(json.dumps(
            {"email": "e2e@example.com", "sub": "e2e"}).encode()).decode().rstrip("=")
        credentials = {
            "access_token": GEMINI_ACCESS,
            "refresh_token": GEMINI_REFRESH,
            "scope": "https://www.googleapis.com/auth/cloud-platform",
            "token_type": "Bearer",
            "id_token": "eyJhbGciOiJub25lIn0." + payload + ".",
            "expiry_date": int(self.now + 3600) * 1000,
        }
        write(self.path(".gemini", "oauth_creds.json"), json.dumps(credentials), 0o600)
        write(self.path(".gemini", "settings.json"),
              json.dumps({"security": {"auth": {"selectedType": "oauth-personal"}}}))
        # Gemini CLI was used a minute ago: the quota is read only while it is in use.
        session = {"sessionId": "e2e", "projectHash": "e2e", "startTime": iso(self.now - 120),
                   "lastUpdated": iso(self.now - 60), "messages": []}
        write(self.path(".gemini", "tmp", "e2e-project", "chats", "session-e2e.json"),
              json.dumps(session))
        self.gemini = {
            "accessToken": GEMINI_ACCESS,
            "project": "e2e-project-1234",
            "models": [
                {"modelId": "gemini-2.5-pro", "remainingFraction": 0.25,
                 "resetsAt": int(self.now) + 6 * 3600},
                {"modelId": "gemini-2.5-flash", "remainingFraction": 0.9,
                 "resetsAt": int(self.now) + 6 * 3600},
            ],
        }

    def plant_cursor(self):
        database = self.path(".config", "Cursor", "User", "globalStorage", "state.vscdb")
        os.makedirs(os.path.dirname(database))
        with sqlite3.connect(database) as connection:
            for table in ["ItemTable", "cursorDiskKV"]:
                connection.execute("CREATE TABLE %s (key TEXT UNIQUE ON CONFLICT REPLACE, "
                                   "value BLOB)" % table)
            connection.executemany("INSERT INTO ItemTable VALUES (?, ?)", [
                ("cursorAuth/accessToken", CURSOR_TOKEN),
                ("cursorAuth/refreshToken", CURSOR_TOKEN),
                ("cursorAuth/cachedEmail", "e2e@example.com"),
                ("cursorAuth/cachedSignUpType", "Auth_0"),
            ])
        connection.close()
        self.cursor = {
            "subject": CURSOR_SUBJECT,
            "cookieValue": CURSOR_SUBJECT.split("|")[-1] + "%3A%3A" + CURSOR_TOKEN,
            "cycleStart": self.now - 10 * 86400,
            "cycleEnd": self.now + 20 * 86400,
            "planUsage": {"totalSpend": 1300, "includedSpend": 1300, "remaining": 700,
                          "limit": 2000, "totalPercentUsed": 65, "autoPercentUsed": 40,
                          "apiPercentUsed": 25},
        }

    def enable_tools(self, tools):
        """The tools the user turned on in Settings, as the settings store keeps them."""
        every = ["claude", "codex", "cursor", "copilot", "gemini", "antigravity", "opencode",
                 "devin", "grok", "grokbot", "openrouter", "zai", "kimi", "qwen", "deepseek",
                 "synthetic", "fireworks", "typesafe", "commandcode", "mistral", "hyper",
                 "musecode", "venice", "nous", "anthropicapi", "openaiapi"]
        preferences = {
            "QM.enabledTools": {"type": "array", "value": tools},
            "QM.introducedTools": {"type": "array", "value": every},
        }
        preferences.update(self.extra_preferences)
        write(self.path(".config", "quillmere", "preferences.json"),
              json.dumps(preferences, indent=4))

    # -- Processes

    def start(self, name, command, env, **kwargs):
        out = open(os.path.join(self.logs, name + ".out"), "wb")
        err = open(os.path.join(self.logs, name + ".err"), "wb")
        process = subprocess.Popen(command, env=env, stdout=out, stderr=err,
                                   stdin=subprocess.DEVNULL, start_new_session=True, **kwargs)
        self.children.append(process)
        return process

    def start_bus(self):
        socket_path = os.path.join(self.work, "runtime", "bus")
        daemon = subprocess.Popen(
            ["dbus-daemon", "--session", "--nofork", "--nopidfile",
             "--address=unix:path=" + socket_path, "--print-address=1"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, start_new_session=True)
        self.children.append(daemon)
        self.bus_address = daemon.stdout.readline().decode().strip()
        if not self.bus_address:
            raise RuntimeError("dbus-daemon gave no address")

    def start_notifications(self):
        self.notifications_log = os.path.join(self.logs, "notifications-standin.jsonl")
        ready = os.path.join(self.work, "notifications.ready")
        server = self.start("notifications-standin",
                            [sys.executable, os.path.join(STANDINS, "notifications.py"),
                             self.bus_address, self.notifications_log, ready],
                            dict(os.environ))
        deadline = time.time() + 10
        while not os.path.exists(ready):
            if server.poll() is not None or time.time() > deadline:
                raise RuntimeError("the notification stand-in did not start; see "
                                   "logs/notifications-standin.err")
            time.sleep(0.05)

    def start_https(self, certificates):
        config = {
            "cert": os.path.join(certificates, "..", "server.pem"),
            "key": os.path.join(certificates, "..", "server.key"),
            "log": os.path.join(self.logs, "https-standin.jsonl"),
            "ready": os.path.join(self.work, "https.ready"),
            "refuse": self.refuse,
            "claude": self.claude,
            "github": self.github,
            "gemini": self.gemini,
            "cursor": self.cursor,
            "mode": self.mode,
            "groups": {group.ROUTES: self.group_settings[group.__name__] for group in GROUPS},
        }
        write(os.path.join(self.work, "https-standin.json"), json.dumps(config, indent=1))
        self.https_log = config["log"]
        server = self.start("https-standin",
                            [sys.executable, os.path.join(STANDINS, "https_server.py"),
                             os.path.join(self.work, "https-standin.json")],
                            dict(os.environ))
        deadline = time.time() + 10
        while not os.path.exists(config["ready"]):
            if server.poll() is not None or time.time() > deadline:
                raise RuntimeError("the HTTPS stand-in did not start; see logs/https-standin.err")
            time.sleep(0.05)

    def stop_all(self):
        for process in reversed(self.children):
            if process.poll() is None:
                try:
                    os.killpg(process.pid, signal.SIGTERM)
                except ProcessLookupError:
                    pass
        for process in self.children:
            try:
                process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                os.killpg(process.pid, signal.SIGKILL)
                process.wait()

    # -- Reading what the program published

    def payload(self):
        path = self.path(".local", "share", "quillmere", "group", "widget-payload.json")
        try:
            with open(path, encoding="utf-8") as handle:
                return json.load(handle)
        except (OSError, ValueError):
            return None

    def tool_record(self, payload, tool_id):
        for record in (payload or {}).get("tools", []):
            if record.get("toolID") == tool_id and not record.get("accountSlug"):
                return record
        return None

    def has_reading(self, payload, tool_id):
        """Whether the tool's record carries the stand-in's reading, not a cached or empty one."""
        for group in GROUPS:
            if tool_id in group.TOOLS and hasattr(group, "has_reading"):
                return group.has_reading(self, payload, tool_id)
        record = self.tool_record(payload, tool_id)
        if not record or not record.get("isConnected"):
            return False
        if tool_id == "claude":
            return bool(record.get("windows"))
        return record.get("usagePercent", 0) > 0

    def tool_server(self, calls):
        """One conversation with `quillmere --mcp`; returns {request id: result}."""
        messages = [{"jsonrpc": "2.0", "id": 1, "method": "initialize",
                     "params": {"protocolVersion": "2025-06-18", "capabilities": {},
                                "clientInfo": {"name": "e2e", "version": "1"}}},
                    {"jsonrpc": "2.0", "method": "notifications/initialized"}]
        for index, (tool, arguments) in enumerate(calls):
            messages.append({"jsonrpc": "2.0", "id": 10 + index, "method": "tools/call",
                             "params": {"name": tool, "arguments": arguments}})
        text = "".join(json.dumps(message) + "\n" for message in messages)
        # Countdowns in the answers are counted from a moment after this one.
        self.asked_at = time.time()
        done = subprocess.run([self.args.quillmere, "--mcp"], input=text.encode(),
                              env=self.environment(), capture_output=True, timeout=30)
        with open(os.path.join(self.logs, "mcp.out"), "ab") as out:
            out.write(done.stdout)
        with open(os.path.join(self.logs, "mcp.err"), "ab") as err:
            err.write(done.stderr)
        replies = {}
        for line in done.stdout.decode(errors="replace").splitlines():
            try:
                reply = json.loads(line)
            except ValueError:
                continue
            replies[reply.get("id")] = reply
        return replies


def tool_answer(reply):
    """The JSON object a tools/call reply carries (its structured content or its text)."""
    result = (reply or {}).get("result") or {}
    if isinstance(result.get("structuredContent"), dict):
        return result["structuredContent"]
    for content in result.get("content", []):
        if content.get("type") == "text":
            try:
                return json.loads(content["text"])
            except ValueError:
                pass
    return {}


def account_of(answer, provider):
    for account in answer.get("accounts", []):
        if account.get("provider") == provider and ":" not in account.get("id", ""):
            return account
    return None


def window_of(account, window_id):
    for window in (account or {}).get("windows", []):
        if window.get("id") == window_id:
            return window
    return None


def iso(epoch):
    return time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(epoch))


def counts_down_to(seconds, reset, run):
    """Whether `seconds` (whole, from --mcp) count down to `reset` from a moment between the
    last question to --mcp and now: a busy machine may answer, and check, seconds later."""
    return (isinstance(seconds, (int, float)) and seconds > 0
            and reset - time.time() - 1 <= seconds <= reset - run.asked_at + 1)


def read_jsonl(path):
    entries = []
    try:
        with open(path, encoding="utf-8") as handle:
            for line in handle:
                if line.strip():
                    entries.append(json.loads(line))
    except OSError:
        pass
    return entries


# ---- The checks ----------------------------------------------------------------------------

# Headers the network layer adds to every request on its own.
TRANSPORT_HEADERS = {"host", "connection", "content-length", "accept-encoding", "accept-language"}


def check_header_names(checks, label, requests, expected):
    """Every one of `requests` carries exactly the headers `expected` names (lower case),
    beside the network layer's own."""
    wrong = [entry for entry in requests
             if set(entry["headers"]) - TRANSPORT_HEADERS != set(expected)]
    checks.check(label + ": every request sends " + ", ".join(sorted(expected)) +
                 " and no other header", bool(requests) and not wrong, json.dumps(wrong[:1]))


def check_window(checks, name, window, percent, seconds, reset_at, with_length=True):
    detail = json.dumps(window)
    checks.check(name, window is not None
                 and window.get("usedPercent") == percent
                 and window.get("resetsAt") == iso(reset_at)
                 and (not with_length or window.get("windowSeconds") == seconds), detail)


# What the network layer adds to every request by itself; the rest the program set.
LAYER_HEADERS = {"host", "connection", "content-length", "accept-encoding", "accept-language"}


def own_headers(entry):
    """The sorted names of the headers a logged request carried that the program set itself."""
    return sorted(name for name, value in entry["headers"].items()
                  if name not in LAYER_HEADERS
                  and not (name == "user-agent" and value == "Mozilla/5.0"))


def codex_checks(checks, run, payload, limits, resets, pace):
    primary, secondary = run.codex["primary"], run.codex["secondary"]

    conversation = read_jsonl(run.codex["log"])
    starts = [entry for entry in conversation if entry["event"] == "start"]
    checks.check("codex: the app server was started with the app-server arguments",
                 bool(starts) and all(entry["argv"] == ["-s", "read-only", "-a", "never",
                                                        "app-server"] for entry in starts),
                 json.dumps(starts[:1]))
    first = []
    for entry in conversation:
        if entry["event"] == "request" and entry["pid"] == (starts[0]["pid"] if starts else 0):
            first.append(entry["message"])
    checks.check("codex: one read sends initialize, account/rateLimits/read, account/read "
                 "with ids 1, 2, 3 and nothing else",
                 [(message.get("id"), message.get("method")) for message in first] ==
                 [(1, "initialize"), (2, "account/rateLimits/read"), (3, "account/read")]
                 and all(message.get("jsonrpc") == "2.0" for message in first),
                 json.dumps(first))
    params = first[0].get("params", {}) if first else {}
    checks.check("codex: initialize names the client Quillmere with experimentalApi",
                 params.get("clientInfo", {}).get("name") == "Quillmere"
                 and isinstance(params.get("clientInfo", {}).get("version"), str)
                 and params.get("capabilities") == {"experimentalApi": True}, json.dumps(params))
    checks.check("codex: the app server's input is closed after the third reply",
                 any(entry["event"] == "end of input" and entry["pid"] == starts[0]["pid"]
                     for entry in conversation) if starts else False)

    record = run.tool_record(payload, "codex")
    checks.check("codex: payload holds a connected Codex record", record is not None
                 and record.get("isConnected") is True, json.dumps(record)[:400])
    windows = {window.get("id"): window for window in (record or {}).get("windows") or []}
    checks.check("codex: payload record holds both windows",
                 windows.get("session", {}).get("usedPercent") == 37
                 and windows.get("session", {}).get("durationSeconds") == 18000
                 and windows.get("weekly", {}).get("usedPercent") == 74
                 and windows.get("weekly", {}).get("durationSeconds") == 604800,
                 json.dumps(windows))

    account = account_of(limits, "codex")
    checks.check("codex: get_limits answers for Codex", account is not None,
                 json.dumps(limits)[:400])
    check_window(checks, "codex: get_limits gives the five-hour window",
                 window_of(account, "session"), 37, 18000, primary["resetsAt"])
    check_window(checks, "codex: get_limits gives the weekly window",
                 window_of(account, "weekly"), 74, 604800, secondary["resetsAt"])

    account = account_of(resets, "codex")
    session, weekly = window_of(account, "session"), window_of(account, "weekly")
    checks.check("codex: time_to_reset gives both windows' resets",
                 session is not None and weekly is not None
                 and session.get("resetsAt") == iso(primary["resetsAt"])
                 and weekly.get("resetsAt") == iso(secondary["resetsAt"])
                 and 0 < session.get("resetsInSeconds", 0) <= 2 * 3600,
                 json.dumps(account))

    account = account_of(pace, "codex")
    session = window_of(account, "session")
    # 37 % used with 2 h of 5 h left: an even spend would have used 60 %, so "under".
    checks.check("codex: get_pace gives a pace for the five-hour window",
                 session is not None and session.get("pace", {}).get("status") == "under"
                 and abs(session["pace"].get("expectedPercent", 0) - 60) <= 1,
                 json.dumps(account))


def claude_checks(checks, run, payload, limits, resets, pace):
    windows = run.claude["windows"]
    requests = [entry for entry in read_jsonl(run.https_log)
                if entry["host"] == "api.anthropic.com"]
    usage = [entry for entry in requests if entry["path"] == "/api/oauth/usage"
             and entry["query"] == ""]
    checks.check("claude: the usage endpoint was asked with the planted token",
                 bool(usage) and all(entry["status"] == 200 for entry in usage),
                 json.dumps(requests[:3]))
    if usage:
        headers = usage[0]["headers"]
        checks.check("claude: the usage request carries the headers of the usage API",
                     headers.get("user-agent") == "claude-code/2.0.32"
                     and headers.get("anthropic-beta") == "oauth-2025-04-20"
                     and headers.get("accept") == "application/json, text/plain, */*",
                     json.dumps(headers))
    checks.check("claude: the saved-reset status is read at most once",
                 len([entry for entry in requests if entry["query"] == "cedar_ember=1"]) <= 1)

    record = run.tool_record(payload, "claude")
    checks.check("claude: payload holds a connected Claude record", record is not None
                 and record.get("isConnected") is True, json.dumps(record)[:400])

    account = account_of(limits, "claude")
    checks.check("claude: get_limits answers for Claude", account is not None,
                 json.dumps(limits)[:400])
    check_window(checks, "claude: get_limits gives the five-hour window",
                 window_of(account, "session"), 42, 18000, windows["five_hour"]["resetsAt"])
    check_window(checks, "claude: get_limits gives the weekly window",
                 window_of(account, "weekly"), 72, 604800, windows["seven_day"]["resetsAt"])
    account = account_of(resets, "claude")
    checks.check("claude: time_to_reset gives both windows' resets",
                 window_of(account, "session") is not None
                 and window_of(account, "session").get("resetsAt") ==
                 iso(windows["five_hour"]["resetsAt"])
                 and window_of(account, "weekly") is not None
                 and window_of(account, "weekly").get("resetsAt") ==
                 iso(windows["seven_day"]["resetsAt"]), json.dumps(account))
    session = window_of(account_of(pace, "claude"), "session")
    # 42 % used with 3 h of 5 h left: an even spend would have used 40 %, so on track.
    checks.check("claude: get_pace gives a pace for the five-hour window",
                 session is not None and session.get("pace", {}).get("status") == "on_track"
                 and abs(session["pace"].get("expectedPercent", 0) - 40) <= 1,
                 json.dumps(session))


def reset_phrase(reset):
    """How a notice names a reset between one and six days away (the run's zone is UTC)."""
    moment = time.gmtime(reset)
    return " Resets on %s at %d:%02d %s." % (time.strftime("%a", moment),
                                            (moment.tm_hour % 12) or 12, moment.tm_min,
                                            "AM" if moment.tm_hour < 12 else "PM")


def notification_checks(checks, run):
    notices = [entry for entry in read_jsonl(run.notifications_log) if entry["event"] == "Notify"]
    usage = [entry for entry in notices if entry["summary"].startswith("Claude Usage at")]
    # The week at 72 % crosses the 70 % level once; the week (72 %) is above the session (42 %).
    phrase = reset_phrase(run.claude["windows"]["seven_day"]["resetsAt"])
    checks.check("claude: crossing 70 % posts one notification with the usage text",
                 len(usage) == 1 and usage[0]["summary"] == "Claude Usage at 70%"
                 and usage[0]["body"] == "Weekly Limit has reached 70%." + phrase,
                 json.dumps(notices))
    # Codex's week at 74 % crosses its 70 % level and is above the five hours (37 %); Copilot's
    # 165 of 300 requests (55 %) cross its 50 % level; Gemini's busiest model at 75 % crosses 70 %.
    crossings = [
        ("codex: crossing 70 %", "Codex", "Codex Usage at 70%",
         "Weekly Limit has reached 70%." + reset_phrase(run.codex["secondary"]["resetsAt"])),
        ("copilot: crossing 50 % of the premium requests", "Copilot",
         "Copilot: 50% Premium Requests Used", "You've used half your monthly premium requests."),
        ("gemini: crossing 70 % on a model", "Gemini", "Gemini Usage at 70%",
         "Most constrained model is at 70%. Consider slowing down."),
    ]
    crossed = []
    for label, prefix, title, body in crossings:
        posted = [entry for entry in notices if entry["summary"].startswith(prefix)]
        crossed += posted
        checks.check(label + " posts one notification with its text",
                     [(entry["summary"], entry["body"]) for entry in posted] == [(title, body)],
                     json.dumps(posted))
    # Cursor's $13 of $20 (65 %) is past the 50 % level of a dollar budget, not yet at 75 %.
    cursor = [entry for entry in notices if entry["summary"].startswith("Cursor")]
    checks.check("cursor: crossing 50 % of the budget posts one notification with its text",
                 [(entry["summary"], entry["body"]) for entry in cursor] ==
                 [("Cursor: 50% Usage Spent", "You've used half your monthly Cursor budget.")],
                 json.dumps(cursor))
    # A usage level is an alarm: every one of them asks the desktop for its message sound.
    rings = {"sound-name": "message-new-instant"}
    checks.check("the usage notices ask the desktop for its message sound, none for silence",
                 all(entry.get("hints") == rings for entry in usage + cursor + crossed),
                 json.dumps([entry.get("hints") for entry in usage + cursor + crossed]))
    claimed = {pair for notices_of in group_part("notices") for pair in notices_of(run)}
    others = [entry for entry in notices if entry not in usage + cursor + crossed
              and (entry["summary"], entry["body"]) not in claimed]
    checks.check("no other notification is posted for these readings", not others,
                 json.dumps(others))


def copilot_checks(checks, run, payload, limits, resets, pace):
    runs = [entry["argv"] for entry in read_jsonl(run.github["log"])]
    checks.check("copilot: gh is asked only for its token and the signed-in login",
                 ["auth", "token"] in runs and ["api", "/user", "--jq", ".login"] in runs
                 and all(argv in (["auth", "token"], ["api", "/user", "--jq", ".login"])
                         for argv in runs), json.dumps(runs))
    requests = [entry for entry in read_jsonl(run.https_log) if entry["host"] == "api.github.com"]
    quota = [entry for entry in requests if entry["path"] == "/copilot_internal/user"]
    checks.check("copilot: the quota endpoint was asked with gh's token",
                 bool(quota) and all(entry["status"] == 200 for entry in quota)
                 and quota[0]["headers"].get("accept") == "application/vnd.github+json",
                 json.dumps(requests[:2]))
    month = time.gmtime(run.now)
    billing = [entry for entry in requests if entry["path"].endswith("/premium_request/usage")]
    checks.check("copilot: the billing report is asked for this month with its API version",
                 bool(billing) and billing[0]["status"] == 200
                 and billing[0]["path"] ==
                 "/users/e2e-octocat/settings/billing/premium_request/usage"
                 and billing[0]["query"] == "year=%d&month=%d" % (month.tm_year, month.tm_mon)
                 and billing[0]["headers"].get("x-github-api-version") == "2026-03-10",
                 json.dumps(billing[:1]))
    # Authorization, Accept and the billing API version are Copilot's own; the rest come from
    # the network layer, and a GET carries no Content-Length.
    network = {"host", "connection", "accept-encoding", "accept-language", "user-agent"}
    own = network | {"authorization", "accept"}
    checks.check("copilot: GitHub requests carry no header but their own and the network layer's",
                 bool(quota) and bool(billing)
                 and all(set(entry["headers"]) == own for entry in quota)
                 and all(set(entry["headers"]) == own | {"x-github-api-version"}
                         for entry in billing),
                 json.dumps([sorted(entry["headers"]) for entry in requests]))
    record = run.tool_record(payload, "copilot")
    # 300 premium requests a month, 135 left: 165 used, 55 %.
    checks.check("copilot: payload holds a connected record at 55 % (165/300)",
                 record is not None and record.get("isConnected") is True
                 and round(record.get("usagePercent", 0), 6) == 55
                 and record.get("menuBarText") == "165/300",
                 json.dumps(record))
    # The publisher gives Copilot no windows; the tool server answers its headline percent.
    window = window_of(account_of(limits, "copilot"), "headline")
    checks.check("copilot: get_limits gives 55 % used and 45 % left",
                 window is not None and window.get("usedPercent") == 55
                 and window.get("remainingPercent") == 45, json.dumps(window))


def gemini_checks(checks, run, payload, limits, resets, pace):
    requests = [entry for entry in read_jsonl(run.https_log)
                if entry["host"] == "cloudcode-pa.googleapis.com"]
    paths = [entry["path"] for entry in requests]
    checks.check("gemini: Code Assist is asked for the project, then the quota",
                 paths[:2] == ["/v1internal:loadCodeAssist", "/v1internal:retrieveUserQuota"]
                 and all(entry["status"] == 200 for entry in requests), json.dumps(paths))
    if len(requests) >= 2:
        checks.check("gemini: the requests carry the bodies Code Assist expects",
                     requests[0]["body"] ==
                     '{"metadata":{"ideType":"GEMINI_CLI","pluginType":"GEMINI"}}'
                     and requests[1]["body"] == '{"project": "e2e-project-1234"}'
                     and requests[1]["headers"].get("content-type") == "application/json",
                     json.dumps([entry["body"] for entry in requests]))
    checks.check("gemini: Code Assist gets the token and the content type, no other header",
                 bool(requests) and all(own_headers(entry) == ["authorization", "content-type"]
                                        for entry in requests),
                 json.dumps([entry["headers"] for entry in requests[:2]]))
    record = run.tool_record(payload, "gemini")
    # The busiest model has 25 % left: 75 % used.
    checks.check("gemini: payload holds a connected record at 75 %",
                 record is not None and record.get("isConnected") is True
                 and round(record.get("usagePercent", 0), 6) == 75, json.dumps(record))
    window = window_of(account_of(limits, "gemini"), "headline")
    checks.check("gemini: get_limits gives 75 % used and 25 % left",
                 window is not None and window.get("usedPercent") == 75
                 and window.get("remainingPercent") == 25, json.dumps(window))


def cursor_checks(checks, run, payload, limits, resets, pace):
    requests = [entry for entry in read_jsonl(run.https_log) if entry["host"] == "cursor.com"]
    usage = [entry for entry in requests
             if entry["path"] == "/api/dashboard/get-current-period-usage"]
    checks.check("cursor: the dashboard usage is asked with the session cookie of the app's "
                 "stored token", bool(usage) and all(entry["status"] == 200 for entry in usage),
                 json.dumps(requests[:2]))
    if usage:
        headers = usage[0]["headers"]
        checks.check("cursor: the usage request is a POST of {} with the dashboard's origin",
                     usage[0]["method"] == "POST" and usage[0]["body"] == "{}"
                     and headers.get("content-type") == "application/json"
                     and headers.get("origin") == "https://cursor.com"
                     and headers.get("referer") == "https://cursor.com/dashboard",
                     json.dumps(usage[0]))
    own = {"/api/dashboard/get-current-period-usage": ["content-type", "cookie", "origin",
                                                        "referer"],
           "/api/auth/stripe": ["cookie"], "/api/auth/me": ["cookie"]}
    # Grok Bot reads the same host with its own requests (its paths are not among these).
    dashboard = [entry for entry in requests if entry["path"] in own]
    checks.check("cursor: each dashboard request sets only the headers it needs",
                 bool(dashboard) and all(own_headers(entry) == own[entry["path"]]
                                         for entry in dashboard),
                 json.dumps([[entry["path"], entry["headers"]] for entry in dashboard[:3]]))
    record = run.tool_record(payload, "cursor")
    # $13 of the $20 included this cycle: 65 %.
    checks.check("cursor: payload holds a connected record at 65 % ($13/$20)",
                 record is not None and record.get("isConnected") is True
                 and record.get("usagePercent") == 65 and record.get("menuBarText") == "$13/$20",
                 json.dumps(record))
    window = window_of(account_of(limits, "cursor"), "headline")
    checks.check("cursor: get_limits gives 65 % used and 35 % left",
                 window is not None and window.get("usedPercent") == 65
                 and window.get("remainingPercent") == 35, json.dumps(window))


def fingerprint(text):
    return hashlib.sha256(text.encode()).hexdigest()[:16]


def file_digests(folder):
    digests = {}
    for root, _, files in os.walk(folder):
        for name in files:
            path = os.path.join(root, name)
            if os.path.isfile(path) and not os.path.islink(path):
                with open(path, "rb") as handle:
                    digests[path] = hashlib.sha256(handle.read()).hexdigest()
    return digests


def secret_checks(checks, run, label=""):
    secrets = SECRETS
    leaks = []
    # Every file the program wrote or changed in the home, and every log; the tools' own files
    # planted before the start hold the secrets by design and are skipped while unchanged.
    for folder in [run.home, run.logs]:
        for path, digest in file_digests(folder).items():
            if run.planted.get(path) == digest:
                continue
            with open(path, "rb") as handle:
                data = handle.read()
            for secret in secrets:
                if secret.encode() in data:
                    leaks.append(os.path.relpath(path, run.work))
    checks.check(label + "no planted secret in any file the program wrote or in its logs",
                 not leaks, ", ".join(sorted(set(leaks))))
    urls = [entry["path"] + "?" + entry["query"] for entry in read_jsonl(run.https_log)]
    checks.check(label + "no planted secret in a requested URL",
                 not any(secret in url for url in urls for secret in secrets))
    arguments = [" ".join(entry.get("argv", []))
                 for entry in read_jsonl(run.codex["log"]) + read_jsonl(run.github["log"])]
    arguments += [" ".join(argv) for lines in group_part("command_lines")
                  for argv in lines(run)]
    checks.check(label + "no planted secret on a stand-in program's command line",
                 not any(secret in line for line in arguments for secret in secrets))


def render_checks(checks, run):
    image = os.path.join(run.work, "tool-focus.png")
    done = subprocess.run([run.args.widgets, "--render", "QuillmereFocus", "small", image],
                          env=run.environment(), capture_output=True, timeout=60)
    with open(os.path.join(run.logs, "render.err"), "wb") as err:
        err.write(done.stderr)
    with open(image, "rb") if os.path.exists(image) else open(os.devnull, "rb") as handle:
        header = handle.read(8)
    checks.check("widgets: --render draws a Tool Focus widget to a PNG file",
                 done.returncode == 0 and header == b"\x89PNG\r\n\x1a\n",
                 done.stderr.decode(errors="replace").strip())


def prepare_machine(work):
    """The namespace's network, names and trust; returns the trusted CA folder."""
    bring_up_network()
    trust = make_certificates(os.path.join(work, "ca"))
    write(os.path.join(work, "hosts"),
          "127.0.0.1 localhost\n::1 localhost\n" +
          "".join("127.0.0.1 " + host + "\n" for host in HOSTS))
    bind_mount(os.path.join(work, "hosts"), "/etc/hosts")
    # No name server answers inside: other names fail at once instead of timing out.
    write(os.path.join(work, "resolv.conf"), "nameserver 127.0.0.1\n")
    bind_mount(os.path.join(work, "resolv.conf"), "/etc/resolv.conf")
    bind_mount(trust, "/etc/ssl/certs")
    # The programs are looked for in system folders first; a real one must not answer for the
    # stand-in placed in the home.
    hidden = [path for paths in group_part("HIDDEN_PROGRAMS") for path in paths]
    for program in ["/usr/local/bin/codex", "/usr/bin/codex", "/usr/local/bin/gh",
                    "/home/linuxbrew/.linuxbrew/bin/gh", "/usr/bin/gh",
                    "/run/current-system/sw/bin/gh"] + hidden:
        if os.path.exists(program):
            bind_mount(os.devnull, program)
    return trust


def start_program(run, trust):
    run.plant_codex()
    run.plant_claude()
    run.plant_copilot()
    run.plant_gemini()
    run.plant_cursor()
    for group in GROUPS:
        run.group_settings[group.__name__] = group.plant(run)
    run.enable_tools(["claude", "codex", "cursor", "copilot", "gemini", "opencode"] +
                     GROUP_TOOLS)
    run.start_bus()
    for on_bus in group_part("on_bus"):
        on_bus(run)
    run.start_notifications()
    run.start_https(trust)
    run.planted = file_digests(run.home)
    return run.start("quillmere", [run.args.quillmere], run.environment())


def stop_program(checks, run, app, label):
    checks.check(label + "quillmere stays up while it fetches", app.poll() is None,
                 "exit code %s; see logs/quillmere.err" % app.poll())
    os.killpg(app.pid, signal.SIGTERM)
    app.wait(timeout=15)
    replies = run.tool_server([("get_limits", {}), ("time_to_reset", {}), ("get_pace", {})])
    checks.check(label + "--mcp answers initialize and the three tools",
                 all(key in replies for key in (1, 10, 11, 12)),
                 "replies to %s" % sorted(key for key in replies if key is not None))
    return [tool_answer(replies.get(key)) for key in (10, 11, 12)]


def readings_run(checks, args, trust, work):
    """Every tool answers with a normal reading; two of them cross a notification level."""
    run = Run(args, work)
    try:
        app = start_program(run, trust)
        started = time.time()
        deadline = started + 90
        payload, arrived = None, {}
        while time.time() < deadline and app.poll() is None:
            payload = run.payload()
            for tool in TOOLS + GROUP_TOOLS:
                if tool not in arrived and run.has_reading(payload, tool):
                    arrived[tool] = time.time() - started
            if len(arrived) == len(TOOLS + GROUP_TOOLS):
                break
            time.sleep(0.5)
        print("INFO  readings in the payload after: " +
              ", ".join("%s %.1f s" % item for item in sorted(arrived.items(),
                                                                 key=lambda item: item[1])),
              flush=True)
        # The notices follow the readings that cross their levels.
        expected = {"Claude Usage at 70%", "Cursor: 50% Usage Spent", "Codex Usage at 70%",
                    "Copilot: 50% Premium Requests Used", "Gemini Usage at 70%"} | {
            summary for notices_of in group_part("notices") for summary, _ in notices_of(run)}
        while time.time() < deadline and app.poll() is None:
            summaries = [entry.get("summary") for entry in read_jsonl(run.notifications_log)]
            if expected <= set(summaries):
                break
            time.sleep(0.5)
        time.sleep(1.0)  # a pass that wrote one tool may be about to write the other
        payload = run.payload()
        checks.check("the widget payload was written", payload is not None)
        limits, resets, pace = stop_program(checks, run, app, "")
        with open(os.path.join(run.work, "answers.json"), "w", encoding="utf-8") as out:
            json.dump({"payload": payload, "get_limits": limits, "time_to_reset": resets,
                       "get_pace": pace}, out, indent=1)

        codex_checks(checks, run, payload, limits, resets, pace)
        claude_checks(checks, run, payload, limits, resets, pace)
        copilot_checks(checks, run, payload, limits, resets, pace)
        notification_checks(checks, run)
        gemini_checks(checks, run, payload, limits, resets, pace)
        cursor_checks(checks, run, payload, limits, resets, pace)
        for group_checks in group_part("readings_checks"):
            group_checks(checks, run, payload, limits, resets, pace)
        render_checks(checks, run)
        secret_checks(checks, run)
    finally:
        run.stop_all()


def start_until_asked(run, trust, tools):
    """Starts the program and waits (a minute at most) until every one of `tools` has asked its
    stand-in; returns the program and the payload published after the answers."""
    app = start_program(run, trust)
    deadline = time.time() + 60
    while time.time() < deadline and app.poll() is None:
        if set(refusals(run)) >= set(tools):
            break
        time.sleep(0.5)
    time.sleep(2.0)  # what the answers lead to is published on the next pass
    return app, run.payload()


def refused_run(checks, args, trust, work):
    """Every stand-in refuses the planted credentials: no tool may show a number for them."""
    label = "refused: "
    run = Run(args, work, mode="refused")
    try:
        app, payload = start_until_asked(run, trust, TOOLS + GROUP_TOOLS)
        asked = refusals(run)
        checks.check(label + "every tool asked its source and was refused",
                     set(asked) >= set(TOOLS + GROUP_TOOLS),
                     "refused: " + ", ".join(sorted(asked)))
        limits, _, _ = stop_program(checks, run, app, label)
        with open(os.path.join(run.work, "answers.json"), "w", encoding="utf-8") as out:
            json.dump({"payload": payload, "get_limits": limits}, out, indent=1)
        for tool in TOOLS + GROUP_TOOLS:
            record = run.tool_record(payload, tool)
            shown = record is not None and (record.get("windows") or
                                            record.get("usagePercent", 0) > 0)
            checks.check(label + tool + ": the payload shows no reading", not shown,
                         json.dumps(record))
            account = account_of(limits, tool)
            numbers = [window for window in (account or {}).get("windows", [])
                       if window.get("usedPercent", 0) > 0]
            checks.check(label + tool + ": --mcp gives no number", not numbers,
                         json.dumps(account))
        renewals = [entry for entry in read_jsonl(run.https_log)
                    if entry["host"] == "console.anthropic.com"]
        form = dict(parse_qsl(renewals[0]["body"])) if renewals else {}
        checks.check(label + "claude: a refused token is renewed once, the refresh token in the "
                     "form body", len(renewals) == 1 and renewals[0]["method"] == "POST"
                     and renewals[0]["path"] == "/v1/oauth/token" and not renewals[0]["query"]
                     and form.get("grant_type") == "refresh_token"
                     and form.get("refresh_token") == "sha256:" + fingerprint(CLAUDE_REFRESH),
                     json.dumps(renewals))
        notices = [entry for entry in read_jsonl(run.notifications_log)
                   if entry["event"] == "Notify" and "Usage" in entry["summary"]]
        checks.check(label + "no usage notification is posted", not notices, json.dumps(notices))
        for group_checks in group_part("refused_checks"):
            group_checks(checks, run, payload, limits)
        secret_checks(checks, run, label)
    finally:
        run.stop_all()


# The request whose reply the malformed run spoils, per built-in web tool.
USAGE_REQUESTS = {"claude": ("api.anthropic.com", "/api/oauth/usage"),
                  "copilot": ("api.github.com", "/copilot_internal/user"),
                  "gemini": ("cloudcode-pa.googleapis.com", "/v1internal:retrieveUserQuota"),
                  "cursor": ("cursor.com", "/api/dashboard/get-current-period-usage")}


def refusals(run):
    """The tools whose stand-ins have refused a request so far (in the malformed run: have been
    asked for their usage)."""
    refused = set()
    for entry in read_jsonl(run.https_log):
        if run.mode == "malformed":
            refused |= {tool for tool, (host, path) in USAGE_REQUESTS.items()
                        if (entry["host"], entry["path"]) == (host, path)}
        elif entry["status"] in (401, 403):
            refused.add({"api.anthropic.com": "claude", "api.github.com": "copilot",
                         "cloudcode-pa.googleapis.com": "gemini",
                         "cursor.com": "cursor"}.get(entry["host"], entry["host"]))
    if any(entry.get("event") == "request" and
           entry["message"].get("method") == "account/rateLimits/read"
           for entry in read_jsonl(run.codex["log"])):
        refused.add("codex")
    if read_jsonl(run.github["log"]) and run.mode != "malformed":
        refused.add("copilot")
    for asked in group_part("asked"):
        refused |= set(asked(run))
    return sorted(refused)


def malformed_run(checks, args, trust, work):
    """Every stand-in answers with a reply that cannot be read: the program stays up and shows no
    number from it."""
    label = "malformed: "
    run = Run(args, work, mode="malformed")
    try:
        app, payload = start_until_asked(run, trust, TOOLS + GROUP_TOOLS)
        asked = refusals(run)
        checks.check(label + "every tool asked its source",
                     set(asked) >= set(TOOLS + GROUP_TOOLS), "asked: " + ", ".join(sorted(asked)))
        limits, _, _ = stop_program(checks, run, app, label)
        with open(os.path.join(run.work, "answers.json"), "w", encoding="utf-8") as out:
            json.dump({"payload": payload, "get_limits": limits}, out, indent=1)
        unreadable_checks(checks, run, payload, limits)
        for group_checks in group_part("malformed_checks"):
            group_checks(checks, run, payload, limits)
        secret_checks(checks, run, label)
    finally:
        run.stop_all()


def unreadable_checks(checks, run, payload, limits):
    """The five built-in tools after their malformed replies: asked, answered, and no number."""
    label = "malformed: "
    requests = read_jsonl(run.https_log)
    for tool, (host, path) in USAGE_REQUESTS.items():
        answered = [entry["status"] for entry in requests
                    if (entry["host"], entry["path"]) == (host, path)]
        checks.check(label + tool + ": the usage request got its unreadable reply",
                     bool(answered) and set(answered) == {200}, json.dumps(answered))
    asked = [entry["message"].get("method") for entry in read_jsonl(run.codex["log"])
             if entry["event"] == "request"]
    checks.check(label + "codex: the app server was asked for the rate limits",
                 "account/rateLimits/read" in asked, json.dumps(asked))
    # The tray's text and delta without a reading: Claude's "..." before its first one, a dash,
    # or the idle "0%" of a tool whose app server or chat files answered (Codex's rate
    # indicator then reads "▼0%").
    tray = {"claude": ("...", ""), "codex": ("0%", "\u25bc0%"), "copilot": ("\u2014", ""),
            "cursor": ("\u2014", ""), "gemini": ("0%", "")}
    for tool in TOOLS:
        record = run.tool_record(payload, tool)
        meters = [meter for meter in (record or {}).get("meters") or []
                  if meter.get("kind") != "text"]
        text, delta = tray[tool]
        checks.check(label + tool + ": the payload shows no reading, no meter with a number "
                     "and " + text + " in the tray",
                     record is not None and not meters and not record.get("windows")
                     and record.get("usagePercent") == 0 and record.get("menuBarText") == text
                     and record.get("menuBarDelta", "") == delta, json.dumps(record)[:800])
        account = account_of(limits, tool)
        checks.check(label + tool + ": --mcp has no account or no window for it",
                     not (account or {}).get("windows"), json.dumps(account)[:800])


def inside(args):
    checks = Checks()
    work = os.path.abspath(args.work)
    if os.path.exists(work):
        shutil.rmtree(work)
    os.makedirs(work)
    trust = prepare_machine(work)
    readings_run(checks, args, trust, os.path.join(work, "readings"))
    refused_run(checks, args, trust, os.path.join(work, "refused"))
    if GROUP_TOOLS:
        malformed_run(checks, args, trust, os.path.join(work, "malformed"))
    print("%d check(s) failed; the homes and the logs are in %s" % (len(checks.failed), work)
          if checks.failed else "all checks held", flush=True)
    return 1 if checks.failed else 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--inside", action="store_true", help=argparse.SUPPRESS)
    parser.add_argument("--quillmere", required=True)
    parser.add_argument("--widgets", required=True)
    parser.add_argument("--work", required=True)
    args = parser.parse_args()
    if args.inside:
        return inside(args)
    for tool in ["openssl", "dbus-daemon", "mount", "ip"]:
        if shutil.which(tool) is None:
            print("SKIP: %s is not installed (scripts/install-deps installs it)" % tool)
            return SKIP
    argv = [arg for arg in sys.argv[1:]]
    return enter_namespaces(argv)


if __name__ == "__main__":
    sys.exit(main())
