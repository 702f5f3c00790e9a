"""The tools read through a program, the tools' own files, a sign-in session or the keyring:
Antigravity (`agy`), Grok (its command line, for a sign-in made through Cursor), Devin (its
command line's credentials file), Muse Code (`muse`'s auth file or keyring item), TypeSafe (a
console session kept in our keyring item), Command Code (its command line's key file), and the
file-only readers OpenCode (its database) and Hermes Agent (its state database).

The keyring is a real Secret Service: gnome-keyring-daemon on the run's own session bus, its
login keyring made and unlocked with a throwaway password, and the items planted as their
owners store them (our own through QtKeychain's attributes, Muse Code's by service and
account)."""
import base64
import calendar
import json
import os
import shutil
import sqlite3
import subprocess
import sys
import time
import uuid

HERE = os.path.dirname(os.path.abspath(__file__))
STANDINS = os.path.join(HERE, "standins")

TOOLS = ["antigravity", "grok", "devin", "musecode", "typesafe", "commandcode"]
HOSTS = ["server.codeium.com", "api.musecode.meta.com", "console.typesafe.ai",
         "api.commandcode.ai"]
ROUTES = "routes_programs"
# Real programs in the system folders must not answer for the stand-ins in the home.
HIDDEN_PROGRAMS = ["/home/linuxbrew/.linuxbrew/bin/agy", "/usr/local/bin/agy",
                   "/home/linuxbrew/.linuxbrew/bin/grok", "/usr/local/bin/grok"]


def jwt(claims, signature):
    def part(value):
        return base64.urlsafe_b64encode(json.dumps(value).encode()).decode().rstrip("=")
    return part({"alg": "RS256", "typ": "JWT"}) + "." + part(claims) + "." + signature


AGY_TOKEN = "ya29.e2eAGYsignin-Tq8Wm3Zr6Lp1Xv9Nc4Kb7Hd2"
GROK_KEY = jwt({"sub": "e2e-grok", "exp": 4102444800, "iss": "https://cursor.com"},
               "e2eGROKsignatureVb5Nx2Qa8Lm4Zp7Rk1")
GROK_REFRESH = "e2eGROKrefresh-Hs6Dj3Fk9Lq2Wm8Xn5"
DEVIN_KEY = "sk-ws-01-e2eDEVINkeyPq7Lx3Nz8Vb2Mc6Kr4"
MUSE_FILE_TOKEN = "mcd:e2eMUSEfileToken-Wq4Ez8Rt2Yu6Io1Pa"
MUSE_KEYRING_TOKEN = "mcd:e2eMUSEkeyringToken-Sd5Fg9Hj3Kl7Zx2"
TYPESAFE_COOKIE = "__Secure-ts.session=e2eTYPESAFEsession-Cv4Bn8Mq1We5Rt9"
COMMANDCODE_KEY = "cc_live_e2eCOMMANDCODEkey-Ty3Ui7Op2As6Df"
KEYRING_PASSWORD = "e2e-throwaway-keyring-password"
SECRETS = [AGY_TOKEN, GROK_KEY, GROK_REFRESH, DEVIN_KEY, MUSE_FILE_TOKEN, MUSE_KEYRING_TOKEN,
           TYPESAFE_COOKIE, COMMANDCODE_KEY, KEYRING_PASSWORD]

# Our own keyring items (QtKeychain's attributes); an item's data is kept base64-encoded.
QUILLMERE_KEY_SERVICE = "com.quillmere.app.apikey"
TYPESAFE_ACCOUNT = uuid.UUID("6f1c2a9e-3b4d-4e5f-8a7b-9c0d1e2f3a4b")
MUSE_SERVICE = "com.meta.muse.credentials"


# ---- Helpers ---------------------------------------------------------------------------------

def e2e():
    """run.py, for its helpers (it is __main__ while the run goes)."""
    return sys.modules["__main__"]


def iso(epoch):
    return time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(epoch))


def calendar_start(epoch, unit):
    """The start of the day or the month (UTC, the run's time zone) that holds `epoch`."""
    moment = time.gmtime(epoch)
    return calendar.timegm((moment.tm_year, moment.tm_mon,
                            moment.tm_mday if unit == "day" else 1, 0, 0, 0))


def clock_text(epoch):
    """A reset time as the notices write it in the run's UTC: "3:05 PM"."""
    moment = time.gmtime(epoch)
    return "%d:%02d %s" % ((moment.tm_hour + 11) % 12 + 1, moment.tm_min,
                           "AM" if moment.tm_hour < 12 else "PM")


def reset_phrase(reset_at, now):
    """" Resets at 3:05 PM." within a day, " Resets on Tue at 3:05 PM." within six."""
    until = reset_at - now
    if until < 86400:
        return " Resets at " + clock_text(reset_at) + "."
    if until < 518400:
        return " Resets on " + time.strftime("%a", time.gmtime(reset_at)) + " at " + \
            clock_text(reset_at) + "."
    return " Resets on " + time.strftime("%b ", time.gmtime(reset_at)) + \
        str(time.gmtime(reset_at).tm_mday) + "."


def generic_notice(name, level, meter_label, reset_at, now):
    return (name + ": %d%% used" % level,
            meter_label + " has reached %d%%." % level + reset_phrase(reset_at, now))


# ---- Planting --------------------------------------------------------------------------------

def plant(run):
    """Writes the tools' files in the fresh home and places the stand-in programs; returns the
    HTTPS stand-ins' settings."""
    now = int(run.now)
    run.programs = {}
    run.keyring_items = []
    # A temporary folder of the run's own, so the OpenCode copies can be seen to go.
    run.extra_environment["TMPDIR"] = os.path.join(run.work, "tmp")
    os.makedirs(run.extra_environment["TMPDIR"])
    plant_antigravity(run, now)
    plant_grok(run, now)
    settings = {
        "devin": plant_devin(run, now),
        "musecode": plant_musecode(run, now),
        "typesafe": plant_typesafe(run),
        "commandcode": plant_commandcode(run, now),
    }
    plant_opencode(run, now)
    plant_hermes(run, now)
    return settings


def place(run, name, target, config):
    config = dict(config, log=os.path.join(run.logs, name + "-standin.jsonl"), mode=run.mode)
    e2e().place_program(os.path.join(STANDINS, name), target, config)
    run.programs[name] = config


def plant_antigravity(run, now):
    # agy's own sign-in and folder: only their dates are read, never the token.
    e2e().write(run.path(".gemini", "antigravity-cli", "antigravity-oauth-token"),
                json.dumps({"access_token": AGY_TOKEN, "expiry": iso(now + 3600)}), 0o600)
    os.makedirs(run.path(".gemini", "antigravity-cli", "conversations"))
    run.antigravity = {
        "groups": [
            {"name": "Gemini 3 Pro", "buckets": [
                {"window": "5h", "remaining_fraction": 0.08, "reset_time": iso(now + 2 * 3600)},
                {"window": "Weekly", "remaining_fraction": 0.55,
                 "reset_time": iso(now + 3 * 86400)},
            ]},
            {"name": "Claude Sonnet 4.5", "buckets": [
                {"window": "5h", "remaining_fraction": 0.7, "reset_time": iso(now + 4 * 3600)},
            ]},
        ],
    }
    place(run, "agy", run.path(".local", "bin", "agy"), run.antigravity)


def plant_grok(run, now):
    # A sign-in made through Cursor: its usage comes from `grok usage --json` alone.
    auth = {"cursor::e2e-grok-client": {"key": GROK_KEY, "refresh_token": GROK_REFRESH,
                                        "oidc_iss": "https://cursor.com"}}
    e2e().write(run.path(".grok", "auth.json"), json.dumps(auth), 0o600)
    run.grok = {"reading": {"status": "ok", "plan": "SuperGrok", "period": "weekly",
                            "usedPercent": 73.5, "resetsAt": iso(now + 4 * 86400),
                            "payAsYouGo": {"mode": "OFF"}},
                "resetsAt": now + 4 * 86400}
    place(run, "grok", run.path(".grok", "bin", "grok"), run.grok)


def plant_devin(run, now):
    e2e().write(run.path(".local", "share", "devin", "credentials.toml"),
                "# Written by devin auth login\n[auth]\nwindsurf_api_key = \"%s\"\n"
                "api_server_url = 'https://server.codeium.com/'\n" % DEVIN_KEY, 0o600)
    # Devin's app keeps the same sign-in: one request serves both.
    database = run.path(".config", "Devin", "User", "globalStorage", "state.vscdb")
    os.makedirs(os.path.dirname(database))
    with sqlite3.connect(database) as connection:
        connection.execute("CREATE TABLE ItemTable (key TEXT UNIQUE ON CONFLICT REPLACE, "
                           "value BLOB)")
        connection.execute("INSERT INTO ItemTable VALUES (?, ?)", (
            "windsurfAuthStatus", json.dumps({"apiKey": " " + DEVIN_KEY + "\n",
                                              "name": "e2e"})))
    connection.close()
    run.devin = {"apiKey": DEVIN_KEY, "dailyReset": now + 5 * 3600,
                 "weeklyReset": now + 3 * 86400}
    return {"apiKey": DEVIN_KEY, "planStatus": {
        "planInfo": {"planName": " Pro "},
        "dailyQuotaRemainingPercent": 24,
        "weeklyQuotaRemainingPercent": "65",
        "dailyQuotaResetAtUnix": run.devin["dailyReset"],
        "weeklyQuotaResetAtUnix": str(run.devin["weeklyReset"]),
        "overageBalanceMicros": "2500000",
    }}


def plant_musecode(run, now):
    """`muse login` keeps its token in its auth file; the refused start has it only in the
    keyring item muse keeps, so that start shows the keyring is read."""
    if run.mode == "refused":
        os.makedirs(run.path(".local", "share", "muse"))
        run.keyring_items.append(({"service": MUSE_SERVICE, "account": "meta"},
                                  json.dumps({"access_token": MUSE_KEYRING_TOKEN}), "meta"))
    else:
        e2e().write(run.path(".config", "muse", "auth.json"),
                    json.dumps({"provider": {"meta": {"access_token": MUSE_FILE_TOKEN,
                                                      "refresh_token": None}}}), 0o600)
    run.musecode = {"sessionReset": now + 2 * 3600, "weeklyReset": now + 5 * 86400}
    return {"tokens": [MUSE_FILE_TOKEN, MUSE_KEYRING_TOKEN], "reply": {
        "require_payment": False,
        "is_subs_active": True,
        "subs_tier_name": " Muse Code Pro ",
        "user_email": "E2E@Example.com",
        "subs_usage": {
            "window": {"used_percent": 42.5, "window_duration_mins": 300,
                       "resets_at": iso(run.musecode["sessionReset"])},
            "weekly": {"used_percent": "93", "resets_at": run.musecode["weeklyReset"]},
        },
    }}


def plant_typesafe(run):
    """One console account signed in: the account in the preferences, its session cookie in
    our keyring item, as the sign-in leaves them."""
    account = [{"id": str(TYPESAFE_ACCOUNT).upper(), "remoteUserID": "user_e2e",
                "label": "e2e@example.com", "createdAt": 787000000.0}]
    run.extra_preferences["QM.typesafe.accounts.v1"] = {
        "type": "data", "value": base64.b64encode(json.dumps(account).encode()).decode()}
    run.keyring_items.append((
        {"user": "typesafe-session-" + str(TYPESAFE_ACCOUNT).upper(),
         "server": QUILLMERE_KEY_SERVICE, "type": "base64"},
        base64.b64encode(TYPESAFE_COOKIE.encode()).decode(), QUILLMERE_KEY_SERVICE))
    today = time.strftime("%Y-%m-%d", time.gmtime(run.now))
    yesterday = time.strftime("%Y-%m-%d", time.gmtime(run.now - 86400))
    return {"cookie": TYPESAFE_COOKIE, "buckets": [
        {"day": yesterday, "apiKeyId": "k1", "apiKeyName": "laptop", "requests": 40,
         "inputTokens": 2000000, "outputTokens": 150000},
        {"day": today, "apiKeyId": "k1", "apiKeyName": "laptop", "requests": 10,
         "inputTokens": 500000, "outputTokens": 50000},
    ]}


def plant_commandcode(run, now):
    e2e().write(run.path(".commandcode", "auth.json"), json.dumps({"apiKey": COMMANDCODE_KEY}),
                0o600)
    run.commandcode = {"fiveHourReset": now + 3 * 3600, "weeklyReset": now + 4 * 86400,
                       "periodEnd": now + 14 * 86400}
    return {
        "apiKey": COMMANDCODE_KEY,
        "whoami": {"data": {"org": {"id": "org_e2e", "login": "e2e-org"},
                            "user": {"userName": "e2e"},
                            "orgLimits": [{"scope": "org", "limit": "$100", "spent": 25,
                                           "exceeded": False, "resetInterval": "monthly",
                                           "resetAt": iso(now + 14 * 86400)}]}},
        "credits": {"credits": {"planId": "individual_pro_v1", "monthlyCredits": 60,
                                "purchasedCredits": 0, "freeCredits": 0},
                    "windowLimits": {"limited": True,
                                     "fiveHour": {"used": 3.65, "cap": 5,
                                                  "resetAt": iso(run.commandcode["fiveHourReset"])},
                                     "weekly": {"used": "$12", "cap": 40,
                                                "resetAt": run.commandcode["weeklyReset"]}}},
        "subscription": {"planId": "individual-pro-v1", "status": "Active",
                         "currentPeriodStart": "2026-12-04T00:00:00+00:00",
                         "currentPeriodEnd": iso(run.commandcode["periodEnd"])},
    }


def plant_opencode(run, now):
    """OpenCode's database: two sessions today, one of them the day before."""
    folder = run.path(".local", "share", "opencode")
    os.makedirs(folder)
    database = os.path.join(folder, "opencode.db")
    if run.mode == "malformed":
        e2e().write(database, "this is not a database\n")
        return
    with sqlite3.connect(database) as connection:
        connection.execute("CREATE TABLE session (id TEXT PRIMARY KEY, model TEXT, cost REAL, "
                           "tokens_input INTEGER, tokens_output INTEGER, "
                           "tokens_reasoning INTEGER, tokens_cache_read INTEGER, "
                           "tokens_cache_write INTEGER, time_created INTEGER, "
                           "time_updated INTEGER)")
        # Both today, however soon after midnight (UTC) the run starts.
        today = calendar_start(now, "day")
        connection.executemany("INSERT INTO session VALUES (?,?,?,?,?,?,?,?,?,?)", [
            ("ses_e2e1", '{"providerID":"anthropic","id":"claude-sonnet-4-5"}', 1.25, 10000,
             2000, 0, 40000, 1000, (now - 7200) * 1000, max(today, now - 600) * 1000),
            ("ses_e2e2", "openai/gpt-5", 0.5, 4000, 1000, 500, 0, 0,
             max(today, now - 3600) * 1000, 0),
        ])
    connection.close()


def plant_hermes(run, now):
    """Hermes Agent's state database with this month's calls to Claude, OpenAI and Nous."""
    folder = run.path(".hermes")
    os.makedirs(folder, exist_ok=True)
    with sqlite3.connect(os.path.join(folder, "state.db")) as connection:
        connection.execute("CREATE TABLE session_model_usage (session_id TEXT, model TEXT, "
                           "billing_provider TEXT, input_tokens INTEGER, output_tokens INTEGER, "
                           "cache_read_tokens INTEGER, cache_write_tokens INTEGER, "
                           "reasoning_tokens INTEGER, first_seen REAL, last_seen REAL)")
        # All this month, however soon after its start (UTC) the run starts.
        month = calendar_start(now, "month")
        connection.executemany("INSERT INTO session_model_usage VALUES (?,?,?,?,?,?,?,?,?,?)", [
            ("h1", "anthropic/claude-sonnet-4", "anthropic", 1000, 500, 2000, 0, 0, now - 600,
             max(month, now - 60)),
            ("h2", "gpt-5-codex", "openai", 3000, 700, 1000, 0, 50, now - 900,
             max(month, now - 300)),
            ("h3", "claude-opus-4", " Nous ", 100, 100, 0, 0, 0, max(month, now - 900), None),
        ])
    connection.close()


# ---- The keyring -----------------------------------------------------------------------------

def on_bus(run):
    """Starts the Secret Service on the run's bus and plants the keyring items."""
    run.keyring_ready = False
    if shutil.which("gnome-keyring-daemon") is None or shutil.which("secret-tool") is None:
        run.keyring_problem = ("gnome-keyring-daemon or secret-tool is not installed "
                               "(scripts/install-deps installs gnome-keyring and libsecret-tools)")
        return
    env = run.environment()
    out = open(os.path.join(run.logs, "keyring.out"), "wb")
    err = open(os.path.join(run.logs, "keyring.err"), "wb")
    daemon = subprocess.Popen(["gnome-keyring-daemon", "--foreground", "--unlock",
                               "--components=secrets"], env=env, stdin=subprocess.PIPE,
                              stdout=out, stderr=err, start_new_session=True)
    run.children.append(daemon)
    # The password makes the login keyring and unlocks it; the end of input says it is all.
    daemon.stdin.write(KEYRING_PASSWORD.encode())
    daemon.stdin.close()
    deadline = time.time() + 10
    while time.time() < deadline and daemon.poll() is None:
        owned = subprocess.run(
            ["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
             "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
             "string:org.freedesktop.secrets"], env=env, capture_output=True, text=True)
        if "boolean true" in owned.stdout:
            break
        time.sleep(0.1)
    for attributes, secret, label in run.keyring_items:
        arguments = [part for pair in attributes.items() for part in pair]
        stored = subprocess.run(["secret-tool", "store", "--label=" + label] + arguments,
                                input=secret.encode(), env=env, capture_output=True, timeout=10)
        if stored.returncode != 0:
            run.keyring_problem = "secret-tool store failed: " + stored.stderr.decode().strip()
            return
    run.keyring_ready = True


# ---- What the stand-ins were asked ------------------------------------------------------------

def program_runs(run, name):
    config = getattr(run, "programs", {}).get(name)
    return e2e().read_jsonl(config["log"]) if config else []


def requests_to(run, host):
    return [entry for entry in e2e().read_jsonl(run.https_log) if entry["host"] == host]


def asked(run):
    """The tools whose stand-ins have been asked so far."""
    tools = set()
    if program_runs(run, "agy"):
        tools.add("antigravity")
    if program_runs(run, "grok"):
        tools.add("grok")
    for tool, host in [("devin", "server.codeium.com"), ("musecode", "api.musecode.meta.com"),
                       ("typesafe", "console.typesafe.ai"),
                       ("commandcode", "api.commandcode.ai")]:
        if requests_to(run, host):
            tools.add(tool)
    return sorted(tools)


def command_lines(run):
    return [entry["argv"] for name in ["agy", "grok"] for entry in program_runs(run, name)]


def notices(run):
    """The notices the readings cross, with their texts: the most constrained reading of each
    tool passes one level."""
    now = run.now
    return [
        ("Antigravity Usage at 90%", "Most constrained model is at 90%."),
        generic_notice("Grok", 70, "Weekly limit", run.grok["resetsAt"], now),
        generic_notice("Devin", 70, "Daily quota", run.devin["dailyReset"], now),
        generic_notice("Muse Code", 90, "Weekly Limit", run.musecode["weeklyReset"], now),
        generic_notice("Command Code", 70, "5-Hour Limit", run.commandcode["fiveHourReset"], now),
    ]


def has_reading(run, payload, tool_id):
    record = run.tool_record(payload, tool_id)
    if not record or not record.get("isConnected"):
        return False
    if tool_id == "typesafe":
        return bool(record.get("menuBarText"))
    return record.get("usagePercent", 0) > 0


# ---- Checks ----------------------------------------------------------------------------------

def fingerprint(text):
    return e2e().fingerprint(text)


def windows_check(checks, label, limits, resets, tool, expected):
    """get_limits and time_to_reset give the tool's windows: (id, used %, reset, seconds)."""
    account = e2e().account_of(limits, tool)
    given = {window.get("id"): window for window in (account or {}).get("windows", [])}
    wanted = {window_id: {"usedPercent": used, "resetsAt": e2e().iso(reset),
                          "windowSeconds": seconds}
              for window_id, used, reset, seconds in expected}
    shown = {window_id: {key: given.get(window_id, {}).get(key) for key in
                         ["usedPercent", "resetsAt", "windowSeconds"]} for window_id in wanted}
    checks.check(label + ": get_limits gives " + ", ".join(
        "%s %s %%" % (window_id, used) for window_id, used, _, _ in expected),
                 shown == wanted and set(given) == set(wanted), json.dumps(account))
    account = e2e().account_of(resets, tool)
    given = {window.get("id"): window.get("resetsAt")
             for window in (account or {}).get("windows", [])}
    checks.check(label + ": time_to_reset gives the windows' resets",
                 all(given.get(window_id) == e2e().iso(reset)
                     for window_id, _, reset, _ in expected), json.dumps(account))


def value_check(checks, tool, limits, label, value):
    """get_limits gives a meter that is not a window as its label and text."""
    account = e2e().account_of(limits, tool)
    checks.check(tool + ": get_limits gives " + label + " as " + value,
                 {"label": label, "value": value} in (account or {}).get("values", []),
                 json.dumps(account))


def record_check(checks, label, run, payload, tool, percent):
    record = run.tool_record(payload, tool)
    checks.check(label + ": the payload holds a connected record at %s %%" % percent,
                 record is not None and record.get("isConnected") is True
                 and record.get("usagePercent") == percent, json.dumps(record)[:600])
    return record


def notice_check(checks, run, label, prefix, expected):
    posted = [(entry["summary"], entry["body"]) for entry in
              e2e().read_jsonl(run.notifications_log)
              if entry["event"] == "Notify" and entry["summary"].startswith(prefix)]
    checks.check(label + ": the crossing posts one notification with its text",
                 posted == [expected], json.dumps(posted))


def program_checks(checks, run, name, arguments, environment, error_output):
    runs = program_runs(run, name)
    checks.check(name + ": run once, with exactly " + " ".join(arguments) +
                 ", in the home, input from the null device, error output to " +
                 {"null": "the null device", "pipe": "a pipe"}[error_output],
                 len(runs) == 1 and runs[0]["argv"] == arguments
                 and runs[0]["cwd"] == run.home and runs[0]["stdin_is_null"]
                 and runs[0]["stderr"] == error_output, json.dumps(runs))
    checks.check(name + ": its environment sets " + ", ".join(
        "%s=%s" % item for item in sorted(environment.items())),
                 bool(runs) and all(runs[0]["env"].get(key) == value
                                    for key, value in environment.items()),
                 json.dumps(runs[:1]))


def antigravity_checks(checks, run, payload, limits, resets, pace):
    program_checks(checks, run, "agy", ["-p", "/usage", "--output-format", "json"],
                   {"AGY_CLI_DISABLE_AUTO_UPDATE": "1"}, "null")
    # The busiest bucket has 8 % left of its five hours: 92 % used.
    record_check(checks, "antigravity", run, payload, "antigravity", 92)
    # Antigravity publishes no windows, only its headline: the most constrained model.
    account = e2e().account_of(limits, "antigravity")
    checks.check("antigravity: get_limits gives the headline, 92 % used and 8 % left",
                 [(window.get("id"), window.get("usedPercent"), window.get("remainingPercent"))
                  for window in (account or {}).get("windows", [])] == [("headline", 92, 8)],
                 json.dumps(account))
    notice_check(checks, run, "antigravity", "Antigravity", notices(run)[0])


def grok_checks(checks, run, payload, limits, resets, pace):
    program_checks(checks, run, "grok", ["usage", "--json"],
                   {"GROK_DISABLE_AUTOUPDATER": "1", "NO_COLOR": "1"}, "pipe")
    checks.check("grok: a sign-in made through Cursor reads no xAI endpoint",
                 not [entry for entry in e2e().read_jsonl(run.https_log)
                      if "x.ai" in entry["host"] or "grok.com" in entry["host"]])
    record_check(checks, "grok", run, payload, "grok", 73.5)
    windows_check(checks, "grok", limits, resets, "grok",
                  [("weekly", 73.5, run.grok["resetsAt"], 604800)])
    value_check(checks, "grok", limits, "Pay as you go", "Disabled")
    notice_check(checks, run, "grok", "Grok:", notices(run)[1])


def devin_checks(checks, run, payload, limits, resets, pace):
    requests = requests_to(run, "server.codeium.com")
    checks.check("devin: one GetUserStatus call for the key the credentials file and the app "
                 "share, answered",
                 len(requests) == 1 and all(entry["status"] == 200 for entry in requests),
                 json.dumps(requests)[:600])
    if requests:
        request = requests[0]
        headers = request["headers"]
        try:
            metadata = json.loads(request["body"])["metadata"]
        except (ValueError, KeyError, TypeError):
            metadata = {}
        checks.check("devin: a Connect POST with the JSON headers and the metadata body",
                     request["method"] == "POST" and not request["query"]
                     and headers.get("content-type") == "application/json"
                     and headers.get("connect-protocol-version") == "1"
                     and headers.get("user-agent") == "Quillmere"
                     and metadata == {"apiKey": "sha256:" + fingerprint(DEVIN_KEY),
                                      "ideName": "devin", "ideVersion": "1.108.2",
                                      "extensionName": "devin", "extensionVersion": "1.108.2",
                                      "locale": "en"}, json.dumps(request))
    # 24 % of the day left and 65 % of the week: 76 % and 35 % used.
    record_check(checks, "devin", run, payload, "devin", 76)
    windows_check(checks, "devin", limits, resets, "devin", [
        ("daily", 76, run.devin["dailyReset"], 86400),
        ("weekly", 35, run.devin["weeklyReset"], 604800),
    ])
    value_check(checks, "devin", limits, "Extra usage balance", "$2.50")
    notice_check(checks, run, "devin", "Devin", notices(run)[2])


def musecode_checks(checks, run, payload, limits, resets, pace):
    requests = requests_to(run, "api.musecode.meta.com")
    checks.check("musecode: the usage key is asked with the auth file's token, answered",
                 bool(requests) and all(entry["status"] == 200 for entry in requests),
                 json.dumps(requests)[:600])
    if requests:
        request, headers = requests[0], requests[0]["headers"]
        checks.check("musecode: a POST of {} with the bearer token and the API version",
                     request["method"] == "POST" and request["body"] == "{}"
                     and not request["query"]
                     and headers.get("authorization") == "Bearer sha256:" +
                     fingerprint(MUSE_FILE_TOKEN)
                     and headers.get("x-api-version") == "1.0.0"
                     and headers.get("content-type") == "application/json"
                     and headers.get("accept") == "application/json"
                     and headers.get("user-agent") == "Quillmere", json.dumps(request))
    record_check(checks, "musecode", run, payload, "musecode", 93)
    windows_check(checks, "musecode", limits, resets, "musecode", [
        ("session", 42.5, run.musecode["sessionReset"], 18000),
        ("weekly", 93, run.musecode["weeklyReset"], 604800),
    ])
    notice_check(checks, run, "musecode", "Muse Code", notices(run)[3])


def typesafe_checks(checks, run, payload, limits, resets, pace):
    requests = requests_to(run, "console.typesafe.ai")
    checks.check("typesafe: usage is asked with the session kept in the keyring, answered",
                 getattr(run, "keyring_ready", False) and bool(requests)
                 and all(entry["status"] == 200 for entry in requests),
                 getattr(run, "keyring_problem", "") + json.dumps(requests)[:600])
    if requests:
        request, headers = requests[0], requests[0]["headers"]
        checks.check("typesafe: a GET of the daily usage with the browser's headers",
                     request["method"] == "GET" and request["query"] == "granularity=day"
                     and headers.get("cookie") == "sha256:" + fingerprint(TYPESAFE_COOKIE)
                     and headers.get("origin") == "https://console.typesafe.ai"
                     and headers.get("sec-fetch-site") == "same-origin"
                     and headers.get("sec-fetch-mode") == "cors"
                     and headers.get("sec-fetch-dest") == "empty"
                     and headers.get("accept") == "application/json"
                     and headers.get("user-agent") == "Quillmere", json.dumps(request))
    record = run.tool_record(payload, "typesafe")
    checks.check("typesafe: the payload holds a connected record", record is not None
                 and record.get("isConnected") is True, json.dumps(record)[:600])
    # 2.5 M input tokens at $0.042 a million: $0.105; 2.7 M tokens over 50 requests.
    account = e2e().account_of(limits, "typesafe")
    values = {value.get("label"): value.get("value") for value in
              (account or {}).get("values", [])}
    checks.check("typesafe: get_limits gives the week's estimated spend, tokens and requests",
                 values.get("Estimated Spend (7d)") == "$0.1050"
                 and values.get("Requests (7d)") == "50"
                 and values.get("Tokens (7d)") == "2,700,000", json.dumps(account))


def commandcode_checks(checks, run, payload, limits, resets, pace):
    requests = requests_to(run, "api.commandcode.ai")
    asked = [(entry["method"], entry["path"], entry["query"]) for entry in requests]
    checks.check("commandcode: whoami, then credits and subscriptions of the organisation; "
                 "no usage summary with a known plan",
                 asked[:1] == [("GET", "/alpha/whoami", "limits=1")]
                 and sorted(asked[1:3]) == [("GET", "/alpha/billing/credits", "orgId=org_e2e"),
                                            ("GET", "/alpha/billing/subscriptions",
                                             "orgId=org_e2e")]
                 and ("GET", "/alpha/usage/summary") not in [item[:2] for item in asked]
                 and all(entry["status"] == 200 for entry in requests), json.dumps(asked))
    checks.check("commandcode: every request carries the key file's key as a bearer token",
                 bool(requests) and all(
                     entry["headers"].get("authorization") == "Bearer sha256:" +
                     fingerprint(COMMANDCODE_KEY)
                     and entry["headers"].get("accept") == "application/json"
                     and entry["headers"].get("user-agent") == "Quillmere"
                     for entry in requests), json.dumps(requests[:1]))
    # $3.65 of $5 in five hours: 73 %; $12 of $40 this week: 30 %; $60 of the plan's $80 left
    # this month: 25 %; $25 of the $100 organisation limit: 25 %.
    record_check(checks, "commandcode", run, payload, "commandcode", 73)
    # Windows are named and sized from their meters' names, three at most; "Credits" is the
    # month's.
    windows_check(checks, "commandcode", limits, resets, "commandcode", [
        ("fivehour", 73, run.commandcode["fiveHourReset"], 18000),
        ("weekly", 30, run.commandcode["weeklyReset"], 604800),
        ("monthly", 25, run.commandcode["periodEnd"], 2592000),
    ])
    record = run.tool_record(payload, "commandcode") or {}
    checks.check("commandcode: the payload's meters hold the organisation's spend limit",
                 {"id": "orglimit.0", "isHeadline": False, "kind": "percent",
                  "label": "Spend Limit \u00b7 Org-wide", "note": "$25.00 of $100.00",
                  "percent": 25, "resetAt": e2e().iso(run.commandcode["periodEnd"]),
                  "valueText": "25%"} in record.get("meters", []),
                 json.dumps(record.get("meters")))
    # 73 % used with 3 of 5 hours left: an even spend would be at 40 %.
    window = e2e().window_of(e2e().account_of(pace, "commandcode"), "fivehour") or {}
    checks.check("commandcode: get_pace finds the five hours ahead of an even spend",
                 window.get("pace", {}).get("status") == "over"
                 and abs(window.get("pace", {}).get("expectedPercent", 0) - 40) <= 1,
                 json.dumps(window))
    notice_check(checks, run, "commandcode", "Command Code", notices(run)[4])


def file_tool_checks(checks, run, payload, limits):
    """OpenCode and Hermes Agent, read from their files alone."""
    record = run.tool_record(payload, "opencode")
    # Today's two sessions: 53,000 and 5,500 tokens.
    checks.check("opencode: the payload holds today's 58.5k tokens from its database",
                 record is not None and record.get("isConnected") is True
                 and record.get("menuBarText") == "58.5k", json.dumps(record)[:600])
    leftovers = [name for name in os.listdir(run.extra_environment["TMPDIR"])
                 if name.startswith("qm-opencode-")]
    checks.check("opencode: the database copies are removed after reading", not leftovers,
                 ", ".join(leftovers))
    # Hermes Agent's calls billed through Nous Portal this month: 100 in and 100 out.
    record = run.tool_record(payload, "nous") or {}
    tokens = [meter for meter in record.get("meters", []) if meter.get("id") == "tokens"]
    checks.check("hermes: the Nous Portal record counts Hermes Agent's 200 Nous tokens this "
                 "month", tokens == [{"id": "tokens", "isHeadline": False, "kind": "count",
                                      "label": "Hermes tokens this month", "valueText": "200"}],
                 json.dumps(record.get("meters")))
    database = run.path(".hermes", "state.db")
    checks.check("hermes: its database is read in place and left as it was",
                 run.planted.get(database) == e2e().file_digests(run.path(".hermes")).get(
                     database) and not os.path.exists(database + "-wal"))


def readings_checks(checks, run, payload, limits, resets, pace):
    for tool_checks in [antigravity_checks, grok_checks, devin_checks, musecode_checks,
                        typesafe_checks, commandcode_checks]:
        tool_checks(checks, run, payload, limits, resets, pace)
    file_tool_checks(checks, run, payload, limits)
    e2e().check_header_names(checks, "musecode", requests_to(run, "api.musecode.meta.com"),
                             ["authorization", "x-api-version", "content-type", "accept",
                              "user-agent"])
    e2e().check_header_names(checks, "commandcode", requests_to(run, "api.commandcode.ai"),
                             ["authorization", "accept", "user-agent"])


def no_notice_check(checks, run, label):
    names = ["Antigravity", "Grok", "Devin", "Muse Code", "TypeSafe AI", "Command Code"]
    posted = [entry["summary"] for entry in e2e().read_jsonl(run.notifications_log)
              if entry["event"] == "Notify"
              and any(entry["summary"].startswith(name) for name in names)]
    checks.check(label + "none of these tools posts a usage notification", not posted,
                 json.dumps(posted))


def refused_checks(checks, run, payload, limits):
    no_notice_check(checks, run, "refused: ")
    # The sentences are shown in the popover; the log carries them too.
    try:
        with open(os.path.join(run.logs, "quillmere.err"), encoding="utf-8",
                  errors="replace") as handle:
            log = handle.read()
    except OSError:
        log = ""
    checks.check("refused: antigravity: a signed-out agy is told as \"agy gave no quota. Check "
                 "that agy is signed in.\"",
                 "agy gave no quota. Check that agy is signed in." in log)
    checks.check("refused: grok: a signed-out grok is asked again only on a change",
                 "grok usage --json gave no usage; asked again when grok or its sign-in "
                 "changes, or in 30 min if it gave no answer at all" in log)
    requests = requests_to(run, "api.musecode.meta.com")
    checks.check("refused: musecode: the token of muse's keyring item is read and sent",
                 getattr(run, "keyring_ready", False) and bool(requests)
                 and requests[0]["headers"].get("authorization") == "Bearer sha256:" +
                 fingerprint(MUSE_KEYRING_TOKEN),
                 getattr(run, "keyring_problem", "") + json.dumps(requests[:1]))


def malformed_checks(checks, run, payload, limits):
    no_notice_check(checks, run, "malformed: ")
    for tool in TOOLS:
        record = run.tool_record(payload, tool)
        shown = record is not None and (record.get("windows") or
                                        record.get("usagePercent", 0) > 0)
        checks.check("malformed: " + tool + ": the payload shows no reading", not shown,
                     json.dumps(record)[:400])
        account = e2e().account_of(limits, tool)
        numbers = [window for window in (account or {}).get("windows", [])
                   if window.get("usedPercent", 0) > 0]
        checks.check("malformed: " + tool + ": --mcp gives no number", not numbers,
                     json.dumps(account))
