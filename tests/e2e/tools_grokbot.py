"""Grok Bot, the weekly allowance of Grok inside Cursor, read from Cursor's dashboard with a
pasted session and then with Cursor's own (the state.vscdb run.py plants for Cursor).

The pasted session is a stale one the stand-in refuses, so the reading comes from the second
request. Every expected value below is worked by hand from the stand-in's reply (standins/
routes_grokbot.py), not from the program's code.
"""
import json
import sys
import time

ROUTES = "routes_grokbot"
TOOLS = ["grokbot"]
# cursor.com is one of run.py's own hosts; this group's stand-in sits in front of Cursor's.
HOSTS = []

PATH = "/api/dashboard/get-sand-usage-status"
# A session pasted as a browser's Cookie header line; the cookie sent is its Workos value.
PASTED_TOKEN = "e2eGROKBOTpasted-Hq4Wm8Zr2Tx6Vb0Nk3Ls"
PASTED_COOKIE = "user_01E2EGROKBOTPASTED%3A%3A" + PASTED_TOKEN
PASTED_LINE = "Cookie: _ga=GA1.1.e2e; WorkosCursorSessionToken=" + PASTED_COOKIE + "; theme=dark"
SECRETS = [PASTED_TOKEN]

# 76.4 % of the week used: past the 70 % notice level, short of 90.
USED = 76.4
RESET_IN = 3 * 86400 + 5 * 3600


def e2e():
    """run.py, for its helpers (it is __main__ while the run goes)."""
    return sys.modules["__main__"]


def reset_of(run):
    return int(run.now) + RESET_IN


def plant(run):
    """The pasted session comes from the environment; Cursor's own session is the one run.py
    plants for Cursor. Returns the stand-in's settings."""
    run.extra_environment["GROK_BOT_CURSOR_SESSION"] = PASTED_LINE
    return {
        "cookieValue": run.cursor["cookieValue"],
        # The status object sits under one of the names the dashboard uses, the reset in
        # milliseconds since 1970.
        "reply": {"sandUsageStatus": {"hasGrokBotAccess": True, "weeklyIncludedUsage": 500,
                                      "usagePercent": USED,
                                      "nextResetTimestampUtc": reset_of(run) * 1000},
                  "displayMessage": "You've used 76% of your weekly Grok Bot usage"},
    }


def requests_of(run):
    return [entry for entry in e2e().read_jsonl(run.https_log)
            if entry["host"] == "cursor.com" and entry["path"] == PATH]


def cookie_print(value):
    return "sha256:" + e2e().fingerprint("WorkosCursorSessionToken=" + value)


def asked(run):
    """Grok Bot counts as asked once both sessions were sent."""
    return ["grokbot"] if len(requests_of(run)) >= 2 else []


def reset_phrase(reset):
    """" Resets on Tue at 3:05 PM." for a reset one to six days ahead (UTC, the run's zone)."""
    moment = time.gmtime(reset)
    return " Resets on %s at %d:%02d %s." % (time.strftime("%a", moment),
                                            (moment.tm_hour % 12) or 12, moment.tm_min,
                                            "AM" if moment.tm_hour < 12 else "PM")


def notices(run):
    return [("Grok Bot: 70% used", "Weekly usage has reached 70%." + reset_phrase(reset_of(run)))]


def grokbot_notices(run):
    return [(entry["summary"], entry["body"]) for entry in e2e().read_jsonl(run.notifications_log)
            if entry["event"] == "Notify" and entry["summary"].startswith("Grok Bot")]


# ---- The checks -------------------------------------------------------------------------

def check_sessions(checks, label, run, statuses):
    """The pasted session is sent first, then Cursor's own, each once, answered `statuses`."""
    requests = requests_of(run)
    sent = [(entry["headers"].get("cookie"), entry["status"]) for entry in requests]
    expected = [(cookie_print(PASTED_COOKIE), statuses[0]),
                (cookie_print(run.cursor["cookieValue"]), statuses[1])]
    checks.check(label + "grokbot: the pasted session is sent first, then the cookie of "
                 "Cursor's stored token, answered %d and %d" % tuple(statuses),
                 sent == expected, json.dumps(sent))
    return requests


def readings_checks(checks, run, payload, limits, resets, pace):
    requests = check_sessions(checks, "", run, [401, 200])
    headers = {"content-type": "application/json", "origin": "https://cursor.com",
               "referer": "https://cursor.com/dashboard", "user-agent": "Quillmere"}
    wrong = [entry for entry in requests
             if (entry["method"], entry["query"], entry["body"]) != ("POST", "", "{}")
             or any(entry["headers"].get(name) != value for name, value in headers.items())
             or "authorization" in entry["headers"]]
    checks.check("grokbot: each request is a POST of {} with no query, JSON content type, "
                 "the dashboard's origin and referer and User-Agent: Quillmere",
                 bool(requests) and not wrong, json.dumps(wrong[:1]))
    reset = reset_of(run)
    record = run.tool_record(payload, "grokbot")
    weekly = {meter.get("id"): meter for meter in (record or {}).get("meters") or []}.get(
        "weekly", {})
    # 76.4 % of the week: the tray rounds it to 76 %.
    windows = [(window.get("id"), window.get("usedPercent"), window.get("durationSeconds"),
                window.get("resetAt")) for window in (record or {}).get("windows") or []]
    checks.check("grokbot: payload holds a connected record at 76.4 %, 76% in the tray, its "
                 "weekly meter and 7-day window resetting in 3 days 5 hours",
                 record is not None and record.get("isConnected") is True
                 and record.get("usagePercent") == USED and record.get("menuBarText") == "76%"
                 and weekly.get("valueText") == "76%"
                 and weekly.get("resetAt") == e2e().iso(reset)
                 and windows == [("weekly", USED, 604800, e2e().iso(reset))],
                 json.dumps(record)[:1500])
    account = e2e().account_of(limits, "grokbot")
    windows = [(window.get("id"), window.get("usedPercent"), window.get("remainingPercent"),
                window.get("resetsAt"), window.get("windowSeconds"))
               for window in (account or {}).get("windows", [])]
    checks.check("grokbot: get_limits gives the weekly window alone, 76.4 % used, 23.6 % left, "
                 "7 days long", windows == [("weekly", USED, 23.6, e2e().iso(reset), 604800)],
                 json.dumps(account))
    window = e2e().window_of(e2e().account_of(resets, "grokbot"), "weekly")
    checks.check("grokbot: time_to_reset gives the weekly window's reset",
                 window is not None and window.get("resetsAt") == e2e().iso(reset)
                 and e2e().counts_down_to(window.get("resetsInSeconds"), reset, run),
                 json.dumps(window))
    # 3 days 5 hours of 7 days left: an even spend would have used 91 h / 168 h, 54 %.
    window = e2e().window_of(e2e().account_of(pace, "grokbot"), "weekly")
    expected = (7 * 86400 - RESET_IN) * 100 / (7 * 86400)
    checks.check("grokbot: get_pace gives over for the weekly window (even spend: 54 %)",
                 window is not None and window.get("pace", {}).get("status") == "over"
                 and abs(window["pace"].get("expectedPercent", -100) - expected) <= 1,
                 json.dumps(window))
    checks.check("grokbot: crossing 70 % posts one notification: Grok Bot: 70% used",
                 grokbot_notices(run) == notices(run), json.dumps(grokbot_notices(run)))


def no_number(checks, label, run, payload, limits):
    record = run.tool_record(payload, "grokbot")
    checks.check(label + "grokbot: the payload shows no reading and a dash in the tray",
                 record is not None and record.get("isConnected") is False
                 and not record.get("meters") and not record.get("windows")
                 and record.get("usagePercent") == 0 and record.get("menuBarText") == "\u2014",
                 json.dumps(record)[:800])
    account = e2e().account_of(limits, "grokbot")
    checks.check(label + "grokbot: --mcp has no account for it", account is None,
                 json.dumps(account)[:800])
    checks.check(label + "grokbot: no usage notification is posted", not grokbot_notices(run),
                 json.dumps(grokbot_notices(run)))


def refused_checks(checks, run, payload, limits):
    check_sessions(checks, "refused: ", run, [401, 401])
    no_number(checks, "refused: ", run, payload, limits)


def malformed_checks(checks, run, payload, limits):
    # A page that is not JSON is a passing fault: the next session is tried.
    check_sessions(checks, "malformed: ", run, [200, 200])
    no_number(checks, "malformed: ", run, payload, limits)
