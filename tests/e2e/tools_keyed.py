"""The tools read from HTTPS endpoints with an API key or a stored session: their planted keys,
their stand-ins' settings and the checks of what the program made of the replies.

Every expected value below is worked by hand from the stand-ins' replies (standins/
routes_keyed.py) and the tools' documented readings, not from the program's code.
"""
import calendar
import json
import time
from urllib.parse import parse_qsl

ROUTES = "routes_keyed"

# Keys planted where each tool looks for them (an environment variable or a key file).
VENICE_KEY = "e2eVENICEkey-Qx7Lm2Np9Rt4Vw1Zc8Hb"
DEEPSEEK_KEY = "sk-e2eDEEPSEEK4f8a2c9e7b1d3f5a6c8e0b2d"
OPENROUTER_KEY = "sk-or-v1-e2eOPENROUTER9c2e4a6b8d0f1a3c5e7b9d"
ZAI_KEY = "e2eZAIkey7f3a9c1e5b.Wq4Rt8Yu2Io6Pa0S"
SYNTHETIC_KEY = "syn_e2eSYNTHETICk3Lp8Mz1Qw6Er9Ty2Ui5"
FIREWORKS_KEY = "fw_e2eFIREWORKSk9Jh3Gf7Ds1Aa5Zx2Cv8Bn"
HYPER_TOKEN = "hyper_oauth_e2eHYPERt5Rg8Ws2Qa6Zx9Lp3Mk"
KIMI_TOKEN = "e2eKIMICODEaccess.Hn4Bv7Cx1Zl5Kj8Gf2Ds"
NOUS_TOKEN = "e2eNOUSportalAccess-Zx4Cv8Bn2Mq6Wr0Ty"
DEEPSEEK_PLATFORM_TOKEN = "e2eDEEPSEEKuserToken/Kp4Lm8Nb2Vc6Xz0Q+"
OPENAI_ADMIN_KEY = "sk-admin-e2eOPENAIadmin5Tg9Hy3Ju7Ki1Lo"
ANTHROPIC_ADMIN_KEY = "sk-ant-admin01-e2eANTHROPICadmin2Ws6Ed0Rf4Tg"

KEYS = {
    "venice": VENICE_KEY,
    "deepseek": DEEPSEEK_KEY,
    "openrouter": OPENROUTER_KEY,
    "zai": ZAI_KEY,
    "synthetic": SYNTHETIC_KEY,
    "fireworks": FIREWORKS_KEY,
    "hyper": HYPER_TOKEN,
    "kimi": KIMI_TOKEN,
    "nous": NOUS_TOKEN,
    "openaiapi": OPENAI_ADMIN_KEY,
}
# Mistral's console session, as a browser's whole Cookie header line.
MISTRAL_SESSION = "e2eMISTRALsession-Ty7Ui3Op9As2Df6Gh1Jk"
MISTRAL_CSRF = "e2eMISTRALcsrf4Rt8Yu2Io6Pa"
MISTRAL_COOKIE_LINE = ("Cookie: _ga=GA1.1.e2e; ory_session_e2equillmere=" + MISTRAL_SESSION +
                       "; csrftoken=" + MISTRAL_CSRF)

# Qwen's Model Studio console session, pasted as a browser's whole Copy-as-cURL command, and
# the gateway token its coding-plan page carries.
QWEN_TICKET = "e2eQWENticket8Hj2Kl6Zx0Cv4Bn7Mq1We5"
QWEN_CSRF = "e2eQWENcsrf3Rt7Yu1Io5"
QWEN_SEC_TOKEN = "e2eQWENsecToken9Pa2Sd6Fg0"
QWEN_COOKIE = ("cna=e2eAnonymousVisitor; login_aliyunid_ticket=" + QWEN_TICKET +
               "; login_aliyunid_pk=1234567890123456; login_aliyunid_csrf=" + QWEN_CSRF +
               "; aliyun_lang=en")
QWEN_CURL = ("curl 'https://modelstudio.console.alibabacloud.com/data/api.json' "
             "-H 'accept: */*' -H 'Cookie: " + QWEN_COOKIE + "' --compressed")

TOOLS = list(KEYS) + ["mistral", "qwen", "anthropicapi"]
NOTIFYING = ["zai", "synthetic", "nous", "qwen", "mistral", "anthropicapi"]
SECRETS = list(KEYS.values()) + [MISTRAL_SESSION, MISTRAL_CSRF, QWEN_TICKET, QWEN_CSRF,
                                 QWEN_SEC_TOKEN, ANTHROPIC_ADMIN_KEY, DEEPSEEK_PLATFORM_TOKEN]
HOST_OF = {
    "venice": "api.venice.ai",
    "deepseek": "api.deepseek.com",
    "openrouter": "openrouter.ai",
    "zai": "api.z.ai",
    "synthetic": "api.synthetic.new",
    "fireworks": "api.fireworks.ai",
    "hyper": "hyper.charm.sh",
    "kimi": "api.kimi.com",
    "mistral": "console.mistral.ai",
    "nous": "eu.portal.nousresearch.com",
    "qwen": "modelstudio.console.alibabacloud.com",
    "openaiapi": "api.openai.com",
    "anthropicapi": "api.anthropic.com",
}
PLATFORM_HOSTS = {"deepseek": "platform.deepseek.com", "mistral": "admin.mistral.ai"}
# api.anthropic.com and api.openai.com are in run.py's own list already.
HOSTS = sorted(set(HOST_OF.values()) - {"api.anthropic.com", "api.openai.com"}) + sorted(
    PLATFORM_HOSTS.values())


def e2e():
    """run.py's helpers; it is the main module, so it is imported by name when needed."""
    import run
    return run


def plant(run):
    """Writes the tools' keys where they are read; returns the stand-ins' settings."""
    write = e2e().write
    # From the environment.
    run.extra_environment.update({
        "VENICE_API_KEY": VENICE_KEY,
        "OPENROUTER_API_KEY": OPENROUTER_KEY,
        "ZAI_API_KEY": ZAI_KEY,
        "MISTRAL_CONSOLE_COOKIE": MISTRAL_COOKIE_LINE,
        # The first of Qwen's two variables is blank, so the second one counts.
        "ALIBABA_CODING_PLAN_COOKIE": "   ",
        "QWEN_CONSOLE_COOKIE": QWEN_CURL,
        # The second of the Anthropic admin key's two names.
        "ANTHROPIC_ADMIN_API_KEY": ANTHROPIC_ADMIN_KEY,
        "OPENAI_ADMIN_KEY": OPENAI_ADMIN_KEY,
        # DeepSeek's platform session token, beside its API key.
        "DEEPSEEK_USER_TOKEN": DEEPSEEK_PLATFORM_TOKEN,
    })
    # $100 of Anthropic API credit a month, renewing on the 1st.
    run.extra_preferences.update({
        "QM.anthropicapi.creditAmount": {"type": "double", "value": 100.0},
        "QM.anthropicapi.creditRenewalDay": {"type": "integer", "value": 1},
    })
    # From the key files other tools keep, one per form the key files take.
    write(run.path(".config", "deepseek", "key.json"), json.dumps({"api_key": DEEPSEEK_KEY}),
          0o600)
    write(run.path(".config", "dirirevev", "synthetic.json"), json.dumps({"apiKey": SYNTHETIC_KEY}),
          0o600)
    write(run.path(".fireworks", "auth.ini"), "  " + FIREWORKS_KEY + "\n", 0o600)
    # Crush's sign-in to Hyper, valid for another hour; its api_key names a variable, which
    # does not count as a key.
    write(run.path(".local", "share", "crush", "crush.json"), json.dumps({"providers": {"hyper": {
        "api_key": "$HYPER_API_KEY", "oauth": {"access_token": HYPER_TOKEN,
                                               "expires_at": int(run.now) + 3600}}}}), 0o600)
    # The Kimi Code command line's own sign-in.
    write(run.path(".kimi", "credentials", "kimi-code.json"), json.dumps({
        "access_token": KIMI_TOKEN, "token_type": "Bearer",
        "expires_at": int(run.now) + 3600}), 0o600)
    # Hermes Agent's Nous Portal sign-in; its portal address names a regional host of the
    # Nous Research domain, with a path that is not part of the base.
    write(run.path(".hermes", "shared", "nous_auth.json"), json.dumps({
        "access_token": " " + NOUS_TOKEN + "\n", "expires_at": int(run.now) + 3600,
        "portal_base_url": "https://EU.Portal.NousResearch.com/dashboard"}), 0o600)
    # The identity cache Mistral's Vibe keeps: the newer identity is a Le Chat Pro one.
    write(run.path(".vibe", "whoami_cache.json"), json.dumps({
        "old": {"stored_at_timestamp": run.now - 86400,
                "payload": {"plan_type": "chat", "plan_name": "FREE"}},
        "new": {"stored_at_timestamp": str(run.now - 60),
                "payload": {"plan_type": "chat", "plan_name": " individual "}}}))
    settings = {tool: {"key": key} for tool, key in KEYS.items()}
    settings["mistral"] = {
        "cookies": ["csrftoken=" + MISTRAL_CSRF, "ory_session_e2equillmere=" + MISTRAL_SESSION],
        "csrf": MISTRAL_CSRF, "resetAt": e2e().iso(int(run.now) + 12 * 86400)}
    settings["deepseek-platform"] = {"key": DEEPSEEK_PLATFORM_TOKEN}
    settings["qwen"] = {"cookie": QWEN_COOKIE, "secToken": QWEN_SEC_TOKEN}
    settings["anthropicapi"] = {"key": ANTHROPIC_ADMIN_KEY, "days": [
        (e2e().iso(day), cents) for day, cents in anthropic_days(run.now).items()]}
    settings["now"] = run.now
    return settings


def utc_day(epoch):
    return int(epoch) - int(epoch) % 86400


def anthropic_days(now):
    """The Anthropic daily history, in cents: yesterday $20, ten days ago $30, twenty days ago
    $10 (today is never in the history)."""
    today = utc_day(now)
    return {today - 86400: 2000, today - 10 * 86400: 3000, today - 20 * 86400: 1000}


def requests_of(run, tool):
    hosts = {HOST_OF[tool], PLATFORM_HOSTS.get(tool)}
    return [entry for entry in e2e().read_jsonl(run.https_log) if entry["host"] in hosts
            and (tool != "anthropicapi" or entry["path"].startswith("/v1/organizations/"))]


def asked(run):
    """The tools whose stand-ins have answered; in the malformed run Kimi Code counts once it
    has made its three attempts."""
    done = [tool for tool in TOOLS if requests_of(run, tool)]
    if run.mode == "malformed" and len(requests_of(run, "kimi")) < 3:
        done = [tool for tool in done if tool != "kimi"]
    return done


def reset_phrase(reset):
    """" Resets at 3:45 PM." and the like, for a reset ahead of now (in UTC, the run's zone)."""
    seconds = reset - time.time()
    moment = time.gmtime(reset)
    clock = "%d:%02d %s" % ((moment.tm_hour % 12) or 12, moment.tm_min,
                            "AM" if moment.tm_hour < 12 else "PM")
    if seconds < 86400:
        return " Resets at " + clock + "."
    if seconds < 518400:
        return " Resets on " + time.strftime("%a", moment) + " at " + clock + "."
    return " Resets on " + time.strftime("%b ", moment) + str(moment.tm_mday) + "."


def notices(run):
    """The threshold notices the readings run must post, once each."""
    now = run.now
    return [
        # Z.ai's busiest meter is the five-hour session at 75 %: past 70, not 90.
        ("Z.ai: 70% used", "Session has reached 70%." + reset_phrase(int(now + 2 * 3600))),
        # Synthetic's weekly credits have 20 % left: 80 % used, past 70.
        ("Synthetic: 70% used",
         "Weekly Credits has reached 70%." + reset_phrase(int(now) + 5 * 86400)),
        # Nous Portal: $4.60 of $20.00 left, 77 % of the month's credits used.
        ("Nous Research: 70% used",
         "Monthly credits has reached 70%." + reset_phrase(int(now) + 9 * 86400)),
        # Qwen's five-hour session: 900 of 1200 calls, 75 %.
        ("Qwen: 70% used", "5-Hour Session has reached 70%." + reset_phrase(int(now) + 7200)),
        # $75 of the month's $100 of Anthropic API credit spent.
        ("Anthropic API: 70% used",
         "API credits has reached 70%." + reset_phrase(month_period(now)[1])),
        # Mistral's Vibe allowance at 72.4 %, renewing in 12 days.
        ("Mistral: 70% used",
         "Vibe Monthly has reached 70%." + reset_phrase(int(now) + 12 * 86400)),
    ]


def has_reading(run, payload, tool):
    record = run.tool_record(payload, tool)
    return bool(record and record.get("isConnected") and (
        record.get("usagePercent", 0) > 0 or record.get("menuBarText")))


# ---- The checks -------------------------------------------------------------------------

def check_requests(checks, run, tool, expected):
    """Every request the tool made is one of `expected` (method, path, query or None for any),
    each was made, and each carried the planted key as a bearer token with the JSON accept
    header and the program's user agent."""
    requests = requests_of(run, tool)
    made = {(entry["method"], entry["path"]) for entry in requests}
    known = {(method, path) for method, path, _ in expected}
    checks.check(tool + ": asks " + ", ".join(path for _, path, _ in expected),
                 made == known, json.dumps(sorted(made)))
    fingerprint = "Bearer sha256:" + e2e().fingerprint(KEYS[tool])
    wrong = [entry for entry in requests
             if entry["headers"].get("authorization") != fingerprint
             or entry["headers"].get("accept") != "application/json"
             or entry["headers"].get("user-agent") != "Quillmere"]
    checks.check(tool + ": every request carries the planted key as a bearer token, "
                 "Accept: application/json and User-Agent: Quillmere",
                 bool(requests) and not wrong, json.dumps(wrong[:1]))
    for method, path, query in expected:
        if query is None:
            continue
        queries = [entry["query"] for entry in requests if entry["path"] == path]
        checks.check(tool + ": " + path + " is asked with " + (query or "no query"),
                     bool(queries) and all(item == query for item in queries),
                     json.dumps(queries))
    return requests


def meters_of(record):
    return {meter.get("id"): meter for meter in (record or {}).get("meters") or []}


def values_of(account):
    return {entry.get("label"): entry.get("value") for entry in (account or {}).get("values", [])}


def check_meters(checks, tool, record, expected):
    """The payload record is connected and holds each (id, valueText) of `expected`."""
    meters = meters_of(record)
    found = {meter_id: meters.get(meter_id, {}).get("valueText") for meter_id in expected}
    checks.check(tool + ": payload holds a connected record with " +
                 ", ".join("%s %s" % item for item in expected.items()),
                 record is not None and record.get("isConnected") is True and found == expected,
                 json.dumps(record)[:1500])


def check_values(checks, tool, account, expected):
    values = values_of(account)
    checks.check(tool + ": get_limits gives " + ", ".join("%s %s" % item
                                                          for item in expected.items()),
                 account is not None and all(values.get(label) == value
                                             for label, value in expected.items()),
                 json.dumps(account)[:1500])


def check_limit_window(checks, tool, account, window_id, used, reset, seconds):
    window = e2e().window_of(account, window_id)
    checks.check("%s: get_limits gives the %s window at %s %%, resetting at %s%s" % (
        tool, window_id, used, e2e().iso(reset),
        ", %d s long" % seconds if seconds else ""),
        window is not None and window.get("usedPercent") == used
        and window.get("remainingPercent") == round(100 - used, 1)
        and window.get("resetsAt") == e2e().iso(reset)
        and window.get("windowSeconds") == seconds, json.dumps(account)[:1500])


def check_reset(checks, run, tool, account, window_id, reset):
    window = e2e().window_of(account, window_id)
    checks.check("%s: time_to_reset gives the %s window's reset" % (tool, window_id),
                 window is not None and window.get("resetsAt") == e2e().iso(reset)
                 and e2e().counts_down_to(window.get("resetsInSeconds"), reset, run),
                 json.dumps(account)[:800])


def check_pace(checks, tool, account, window_id, status, expected):
    window = e2e().window_of(account, window_id)
    pace = (window or {}).get("pace", {})
    checks.check("%s: get_pace gives %s for the %s window (even spend: %d %%)" % (
        tool, status, window_id, expected),
        window is not None and pace.get("status") == status
        and abs(pace.get("expectedPercent", -100) - expected) <= 1, json.dumps(window))


def readings_checks(checks, run, payload, limits, resets, pace):
    run_module = e2e()
    now = int(run.now)
    records = {tool: run.tool_record(payload, tool) for tool in TOOLS}
    accounts = {tool: run_module.account_of(limits, tool) for tool in TOOLS}
    with open(run.path("..", "keyed-answers.json"), "w", encoding="utf-8") as out:
        json.dump({"payload": records, "get_limits": accounts}, out, indent=1)

    notified = [entry for entry in run_module.read_jsonl(run.notifications_log)
                if entry["event"] == "Notify"]
    for summary, body in notices(run):
        posted = [(entry["summary"], entry["body"]) for entry in notified
                  if entry["summary"].split(":")[0] == summary.split(":")[0]]
        checks.check(summary.split(":")[0] + ": crossing 70 % posts one notification: " +
                     summary, posted == [(summary, body)], json.dumps(posted))
    quiet = [entry for entry in notified if entry["summary"].split(":")[0] in
             ("OpenRouter", "Kimi", "DeepSeek", "Fireworks", "Charm Hyper", "Venice",
              "OpenAI API")]
    checks.check("tools without usage notifications post none", not quiet, json.dumps(quiet))

    # What the tray shows for each: its headline meter's value (Hypercredits with " HC").
    menu = {"venice": "$17.00", "deepseek": "$8.40", "openrouter": "$17.50", "zai": "75%",
            "synthetic": "25%", "fireworks": "$15.50", "hyper": "123 HC", "kimi": "25%",
            "nous": "77%", "mistral": "72%", "qwen": "75%", "anthropicapi": "75%",
            "openaiapi": "$2.50"}
    shown = {tool: (records.get(tool) or {}).get("menuBarText") for tool in menu}
    checks.check("the payload's tray texts: " + ", ".join("%s %s" % item for item in menu.items()),
                 shown == menu, json.dumps(shown))

    # Venice: $12.50 + 4.5 DIEM + 0 bundled = $17.00.
    check_requests(checks, run, "venice", [("GET", "/api/v1/api_keys/rate_limits", "")])
    check_meters(checks, "venice", records["venice"],
                 {"balance": "$17.00", "diem": "$4.50", "usd": "$12.50"})
    check_values(checks, "venice", accounts["venice"],
                 {"Balance": "$17.00", "DIEM today": "$4.50", "USD credit": "$12.50"})

    # DeepSeek: of CNY 0 and USD 8.40 the USD balance is shown: 7.00 paid, 1.40 granted. The
    # platform token reads the month: 600k of 1M input tokens from the cache (60 %), $0.06 +
    # $0.108 + $0.275 = $0.44 spent (requests have no cost).
    deepseek = requests_of(run, "deepseek")
    balance = [entry for entry in deepseek if entry["host"] == "api.deepseek.com"]
    platform = [entry for entry in deepseek if entry["host"] == "platform.deepseek.com"]
    month = time.gmtime(run.now)
    checks.check("deepseek: the balance is asked with the API key, the month's usage and cost "
                 "with the platform token",
                 [entry["path"] for entry in balance] == ["/user/balance"]
                 and sorted(entry["path"] for entry in platform) ==
                 ["/api/v0/usage/amount", "/api/v0/usage/cost"]
                 and all(entry["query"] == "month=%d&year=%d" % (month.tm_mon, month.tm_year)
                         for entry in platform)
                 and all(entry["headers"].get("authorization") == "Bearer sha256:" +
                         e2e().fingerprint(DEEPSEEK_KEY) for entry in balance)
                 and all(entry["headers"].get("authorization") == "Bearer sha256:" +
                         e2e().fingerprint(DEEPSEEK_PLATFORM_TOKEN) for entry in platform)
                 and all(entry["headers"].get("user-agent") == "Quillmere"
                         and entry["headers"].get("accept") == "application/json"
                         for entry in deepseek), json.dumps(deepseek))
    check_meters(checks, "deepseek", records["deepseek"],
                 {"balance": "$8.40", "paid": "$7.00", "granted": "$1.40",
                  "cacheHitRate": "60%", "monthCost": "$0.44"})
    check_values(checks, "deepseek", accounts["deepseek"],
                 {"Balance": "$8.40", "Paid credit": "$7.00", "Granted credit": "$1.40"})

    # OpenRouter: $7.50 of $25 credits used, $17.50 left; the key's own day, week and month.
    check_requests(checks, run, "openrouter", [("GET", "/api/v1/credits", ""),
                                               ("GET", "/api/v1/key", "")])
    check_meters(checks, "openrouter", records["openrouter"],
                 {"credits": "$7.50 / $25.00", "balance": "$17.50", "today": "$0.40",
                  "week": "$2.10", "month": "$7.50"})
    check_values(checks, "openrouter", accounts["openrouter"],
                 {"Credits": "$7.50 / $25.00", "Balance": "$17.50", "This Week": "$2.10"})

    # Z.ai: the five-hour session at 75 %, the week at 30 %, 120 of 1000 web searches.
    check_requests(checks, run, "zai", [("GET", "/api/monitor/usage/quota/limit", ""),
                                        ("GET", "/api/biz/subscription/list", "")])
    check_meters(checks, "zai", records["zai"],
                 {"session": "75%", "weekly": "30%"})
    check_limit_window(checks, "zai", accounts["zai"], "session", 75, now + 2 * 3600, 18000)
    check_limit_window(checks, "zai", accounts["zai"], "weekly", 30, now + 4 * 86400, 604800)
    check_reset(checks, run, "zai", run_module.account_of(resets, "zai"), "session", now + 2 * 3600)
    # 75 % used with 2 h of 5 h left: an even spend would have used 60 %, so over.
    check_pace(checks, "zai", run_module.account_of(pace, "zai"), "session", "over", 60)

    # Synthetic: 50 of 200 requests in five hours (25 %), 80 % of the week's credits
    # ($16 of $20), 12 of 100 searches this hour.
    check_requests(checks, run, "synthetic", [("GET", "/v2/quotas", "")])
    check_meters(checks, "synthetic", records["synthetic"],
                 {"synthetic.default.fivehour": "25%", "synthetic.default.weekly": "80%",
                  "synthetic.default.credits": "$16.00 / $20.00"})
    check_limit_window(checks, "synthetic", accounts["synthetic"], "synthetic.default.fivehour",
                       25, now + 3 * 3600, 18000)
    check_limit_window(checks, "synthetic", accounts["synthetic"], "synthetic.default.weekly",
                       80, now + 5 * 86400, 604800)
    check_reset(checks, run, "synthetic", run_module.account_of(resets, "synthetic"),
                "synthetic.default.fivehour", now + 3 * 3600)
    # 25 % used with 3 h of 5 h left: an even spend would have used 40 %, so under.
    check_pace(checks, "synthetic", run_module.account_of(pace, "synthetic"),
               "synthetic.default.fivehour", "under", 40)

    # Fireworks: the one account the key reaches, then its last 30 days: $12.50 + $3 in USD
    # (the EUR item is another currency and does not count).
    requests = check_requests(checks, run, "fireworks", [
        ("GET", "/v1/accounts", ""), ("GET", "/v1/accounts/e2e-prod/billing/summary", None)])
    summary = [dict(parse_qsl(entry["query"])) for entry in requests
               if entry["path"].endswith("/billing/summary")]
    span = [calendar_seconds(item.get("endTime")) - calendar_seconds(item.get("startTime"))
            for item in summary]
    checks.check("fireworks: the billing summary covers the last 30 days (startTime, endTime)",
                 bool(summary) and all(value == 2592000 for value in span)
                 and all(list(item) == ["startTime", "endTime"] for item in summary),
                 json.dumps(summary))
    check_meters(checks, "fireworks", records["fireworks"],
                 {"spend30": "$15.50", "account": "e2e-prod"})
    preferences = read_preferences(run)
    checks.check("fireworks: the detected account is remembered",
                 preferences.get("QM.fireworks.accountSlug", {}).get("value") == "e2e-prod",
                 json.dumps(preferences.get("QM.fireworks.accountSlug")))

    # Charm Hyper: 123.4 Hypercredits from Crush's sign-in, worth $6.17.
    check_requests(checks, run, "hyper", [("GET", "/v1/credits", "")])
    check_meters(checks, "hyper", records["hyper"], {"balance": "123", "worth": "$6.17"})

    # Kimi Code: 25 of 100 in five hours, 1500 of 2000 this week.
    check_requests(checks, run, "kimi", [("GET", "/coding/v1/usages", "")])
    check_meters(checks, "kimi", records["kimi"], {"session": "25%", "weekly": "75%"})
    check_limit_window(checks, "kimi", accounts["kimi"], "session", 25, now + 4 * 3600, 18000)
    check_limit_window(checks, "kimi", accounts["kimi"], "weekly", 75, now + 3 * 86400, 604800)

    # Nous Portal: $4.60 of $20.00 left, 77 % used, renewing in 9 days; the credits left
    # equal the subscription's, so no separate credits meter.
    check_requests(checks, run, "nous", [("GET", "/api/oauth/account", "")])
    check_meters(checks, "nous", records["nous"], {"monthly": "77%"})
    nous = meters_of(records["nous"])
    checks.check("nous: the monthly meter notes $4.60 of $20.00 left and its renewal, "
                 "and no other meter is shown",
                 nous.get("monthly", {}).get("note") == "$4.60 of $20.00 left"
                 and nous.get("monthly", {}).get("resetAt") == run_module.iso(now + 9 * 86400)
                 # Hermes Agent's own Nous tokens ("tokens") are checked with its files.
                 and [key for key in nous if key != "tokens"] == ["monthly"], json.dumps(nous))
    check_limit_window(checks, "nous", accounts["nous"], "monthly", 77, now + 9 * 86400,
                       2592000)

    bearer = ["authorization", "accept", "user-agent"]
    for tool in ["synthetic", "fireworks", "hyper", "kimi", "openaiapi"]:
        run_module.check_header_names(checks, tool, requests_of(run, tool), bearer)
    run_module.check_header_names(
        checks, "anthropicapi", requests_of(run, "anthropicapi"),
        ["x-api-key", "anthropic-version", "anthropic-beta", "accept", "user-agent"])
    run_module.check_header_names(
        checks, "mistral", [entry for entry in requests_of(run, "mistral")
                            if entry["host"] == HOST_OF["mistral"]],
        ["cookie", "accept", "referer", "x-csrftoken", "user-agent"])

    # Mistral: the Vibe allowance at 72.4 %, renewing in 12 days.
    mistral_checks(checks, run, records["mistral"], accounts["mistral"])
    qwen_checks(checks, run, records["qwen"], accounts["qwen"])
    anthropic_api_checks(checks, run, records["anthropicapi"], accounts["anthropicapi"],
                         run_module.account_of(pace, "anthropicapi"))
    openai_api_checks(checks, run, records["openaiapi"], accounts["openaiapi"])


def month_period(now):
    """The credit period renewing on the 1st: this UTC calendar month."""
    moment = time.gmtime(now)
    start = calendar.timegm((moment.tm_year, moment.tm_mon, 1, 0, 0, 0))
    end = calendar.timegm((moment.tm_year + (moment.tm_mon == 12), moment.tm_mon % 12 + 1, 1,
                           0, 0, 0))
    return start, end


def spend_windows(days, period_start, now, total):
    """Today, yesterday, the last 7 and the last 30 days, from whole days and the period's
    total (today is the total less the period's days already in the history)."""
    today = utc_day(now)

    def between(first, last):
        return sum(value for day, value in days.items() if first <= day < last)

    this_day = max(0.0, total - between(period_start, today))
    return {"today": this_day, "yesterday": between(today - 86400, today),
            "last7": between(today - 6 * 86400, today) + this_day,
            "last30": between(today - 29 * 86400, today) + this_day}


def anthropic_api_checks(checks, run, record, account, pace_account):
    now = run.now
    start, end = month_period(now)
    today = utc_day(now)
    requests = requests_of(run, "anthropicapi")
    queries = [parse_qsl(entry["query"]) for entry in requests]
    month = [("starting_at", e2e().iso(start))]
    daily = [("starting_at", e2e().iso(today - 30 * 86400)), ("ending_at", e2e().iso(today)),
             ("time_bucket_width", "1d"), ("order_by", "time"), ("order", "asc"),
             ("limit", "31")]
    checks.check("anthropicapi: the cost report is asked for the period's total since the 1st "
                 "(its start alone), then for the 30 whole days before today",
                 queries == [month, daily], json.dumps(queries))
    wrong = [entry for entry in requests
             if entry["headers"].get("x-api-key") != "sha256:" + e2e().fingerprint(
                 ANTHROPIC_ADMIN_KEY)
             or entry["headers"].get("anthropic-version") != "2023-06-01"
             or entry["headers"].get("anthropic-beta") != "analytics-usage-cost-2026-08-24"
             or entry["headers"].get("accept") != "application/json"
             or entry["headers"].get("user-agent") != "Quillmere"
             or "authorization" in entry["headers"]]
    checks.check("anthropicapi: every request carries the admin key in x-api-key with the "
                 "cost report's version headers", bool(requests) and not wrong,
                 json.dumps(wrong[:1]))
    # $50 + $25 this period (the bucket whose amount is true adds nothing) of a $100 budget.
    days = {day: cents / 100 for day, cents in anthropic_days(now).items()}
    windows = spend_windows(days, start, now, 75.0)
    expected = {"credits": "75%", "spent": "$75.00"}
    expected.update({key: "$%.2f" % value for key, value in windows.items()})
    check_meters(checks, "anthropicapi", record, expected)
    credits = meters_of(record).get("credits", {})
    checks.check("anthropicapi: the credits meter notes $25.00 of $100.00 left and renews on "
                 "the 1st", credits.get("note") == "$25.00 of $100.00 left"
                 and credits.get("resetAt") == e2e().iso(end), json.dumps(credits))
    check_limit_window(checks, "anthropicapi", account, "credits", 75, end, None)
    check_values(checks, "anthropicapi", account, {"Spent this month": "$75.00",
                                                    "Today": "$%.2f" % windows["today"]})


def openai_api_checks(checks, run, record, account):
    now = run.now
    start, _ = month_period(now)
    today = utc_day(now)
    requests = check_requests(checks, run, "openaiapi",
                              [("GET", "/v1/organization/costs", None)])
    queries = [entry["query"] for entry in requests]
    month = "start_time=%d&bucket_width=1d&limit=31" % start
    checks.check("openaiapi: the costs are asked since the 1st, the next page with its token, "
                 "then the 30 whole days before today",
                 queries == [month, month + "&page=page_2",
                             "start_time=%d&end_time=%d&bucket_width=1d&limit=31" % (
                                 today - 30 * 86400, today)], json.dumps(queries))
    # $1.25 + $0.50 on the first page, $0.75 on the second; no whole day in the history.
    check_meters(checks, "openaiapi", record,
                 {"spent": "$2.50", "today": "$2.50", "yesterday": "$0.00", "last7": "$2.50",
                  "last30": "$2.50"})
    check_values(checks, "openaiapi", account, {"Spent this month": "$2.50",
                                                 "Last 30 days": "$2.50"})


def qwen_checks(checks, run, record, account):
    now = int(run.now)
    requests = requests_of(run, "qwen")
    browser = ("Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 "
               "(KHTML, like Gecko) Chrome/143.0.0.0 Safari/537.36")
    cookie = "sha256:" + e2e().fingerprint(QWEN_COOKIE)
    page = [entry for entry in requests if entry["method"] == "GET"]
    gateway = [entry for entry in requests if entry["method"] == "POST"]
    checks.check("qwen: the coding-plan page is asked for its token, then the gateway, with the "
                 "cookie of the pasted cURL command and the browser's identity",
                 [(entry["method"], entry["path"]) for entry in requests][:2] ==
                 [("GET", "/ap-southeast-1/"), ("POST", "/data/api.json")]
                 and page[0]["query"] == "tab=coding-plan"
                 and all(entry["headers"].get("cookie") == cookie
                         and entry["headers"].get("user-agent") == browser
                         for entry in requests), json.dumps(requests[:2]))
    if gateway:
        entry = gateway[0]
        form = dict(parse_qsl(entry["body"]))
        try:
            params = json.loads(form.get("params", ""))
        except ValueError:
            params = {}
        data = params.get("Data", {})
        corner = data.get("cornerstoneParam", {})
        csrf = "sha256:" + e2e().fingerprint(QWEN_CSRF)
        checks.check("qwen: the gateway call names the Coding Plan query, the region and the "
                     "page's token, with the console's CSRF headers",
                     dict(parse_qsl(entry["query"])) == {
                         "action": "IntlBroadScopeAspnGateway", "product": "sfm_bailian",
                         "api": "zeldaEasy.broadscope-bailian.codingPlan."
                                "queryCodingPlanInstanceInfoV2", "_v": "undefined"}
                     and form.get("region") == "ap-southeast-1"
                     and form.get("sec_token") == "sha256:" + e2e().fingerprint(QWEN_SEC_TOKEN)
                     and params.get("Api") == "zeldaEasy.broadscope-bailian.codingPlan."
                                              "queryCodingPlanInstanceInfoV2"
                     and data.get("queryCodingPlanInstanceInfoRequest") ==
                     {"commodityCode": "sfm_codingplan_public_intl", "onlyLatestOne": True}
                     and corner.get("X-Anonymous-Id") == "e2eAnonymousVisitor"
                     and corner.get("domain") == "modelstudio.console.alibabacloud.com"
                     and entry["headers"].get("content-type") ==
                     "application/x-www-form-urlencoded"
                     and entry["headers"].get("x-requested-with") == "XMLHttpRequest"
                     and entry["headers"].get("origin") ==
                     "https://modelstudio.console.alibabacloud.com"
                     and entry["headers"].get("referer") ==
                     "https://modelstudio.console.alibabacloud.com/ap-southeast-1/"
                     "?tab=coding-plan"
                     and entry["headers"].get("x-xsrf-token") == csrf
                     and entry["headers"].get("x-csrf-token") == csrf, json.dumps(entry))
    # The valid instance (the expired one is passed over): 900 of 1200 calls in five hours,
    # 1234 of 6000 this week, 2000 of 18000 this month.
    check_meters(checks, "qwen", record,
                 {"session": "75%", "weekly": "20%", "monthly": "11%"})
    meters = meters_of(record)
    checks.check("qwen: the meters note their calls",
                 [meters.get(key, {}).get("note") for key in ("session", "weekly", "monthly")]
                 == ["900 / 1.2k calls", "1.2k / 6.0k calls", "2.0k / 18k calls"],
                 json.dumps(meters))
    check_limit_window(checks, "qwen", account, "session", 75, now + 7200, 18000)
    check_limit_window(checks, "qwen", account, "weekly", 20.6, now + 3 * 86400, 604800)


def mistral_checks(checks, run, record, account):
    requests = requests_of(run, "mistral")
    console = [entry for entry in requests if entry["host"] == "console.mistral.ai"]
    checks.check("mistral: the console's billing.vibeUsage is asked, and only it",
                 bool(console) and all(entry["path"] == "/api-ui/trpc/billing.vibeUsage"
                                       for entry in requests), json.dumps(requests[:2]))
    if console:
        query = dict(parse_qsl(console[0]["query"]))
        headers = console[0]["headers"]
        cookie = "csrftoken=" + MISTRAL_CSRF + "; ory_session_e2equillmere=" + MISTRAL_SESSION
        checks.check("mistral: the request is the tRPC batch call with the session's cookies "
                     "only, the CSRF token, Accept */* and the console as referer",
                     query == {"batch": "1", "input":
                               '{"0":{"json":null,"meta":{"values":["undefined"],"v":1}}}'}
                     and headers.get("cookie") == "sha256:" + e2e().fingerprint(cookie)
                     and headers.get("x-csrftoken") == "sha256:" + e2e().fingerprint(
                         MISTRAL_CSRF)
                     and headers.get("accept") == "*/*"
                     and headers.get("referer") == "https://console.mistral.ai/"
                     and headers.get("user-agent") == "Quillmere", json.dumps(console[0]))
    check_meters(checks, "mistral", record, {"vibe.monthly": "72%"})
    # A monthly window: the payload names its length by its name, 30 days.
    check_limit_window(checks, "mistral", account, "vibe.monthly", 72.4,
                       int(run.now) + 12 * 86400, 2592000)


def calendar_seconds(text):
    try:
        return calendar.timegm(time.strptime(text or "", "%Y-%m-%dT%H:%M:%SZ"))
    except ValueError:
        return 0


def read_preferences(run):
    try:
        with open(run.path(".config", "quillmere", "preferences.json"), encoding="utf-8") as f:
            return json.load(f)
    except (OSError, ValueError):
        return {}


# What each tool asks before it gives up on a refused key (the rest of its requests need the
# first one's answer).
FIRST_REQUESTS = {
    "venice": {"/api/v1/api_keys/rate_limits"},
    # Without a balance the platform's month is not read.
    "deepseek": {"/user/balance"},
    "openrouter": {"/api/v1/credits", "/api/v1/key"},
    "zai": {"/api/monitor/usage/quota/limit"},
    "synthetic": {"/v2/quotas"},
    "fireworks": {"/v1/accounts"},
    "hyper": {"/v1/credits"},
    "kimi": {"/coding/v1/usages"},
    "nous": {"/api/oauth/account"},
    "mistral": {"/api-ui/trpc/billing.vibeUsage", "/api/local-trpc/billing.vibeUsage"},
    # Without the page's token the gateway is not asked.
    "qwen": {"/ap-southeast-1/", "/tool/user/info.json"},
    "anthropicapi": {"/v1/organizations/analytics/cost"},
    "openaiapi": {"/v1/organization/costs"},
}


def no_number(checks, run, label, payload, limits):
    for tool in TOOLS:
        record = run.tool_record(payload, tool)
        shown = [meter for meter in (record or {}).get("meters") or []
                 if meter.get("kind") != "text"]
        checks.check(label + tool + ": the payload shows no reading, no meter with a number "
                     "and a dash in the tray",
                     record is not None and record.get("isConnected") is False and not shown
                     and not record.get("windows") and record.get("usagePercent") == 0
                     and record.get("menuBarText") == "\u2014", json.dumps(record)[:800])
        account = e2e().account_of(limits, tool)
        checks.check(label + tool + ": --mcp has no account for it",
                     account is None, json.dumps(account)[:800])


def refused_checks(checks, run, payload, limits):
    label = "refused: "
    for tool in TOOLS:
        requests = requests_of(run, tool)
        paths = {entry["path"] for entry in requests}
        checks.check(label + tool + ": asks " + ", ".join(sorted(FIRST_REQUESTS[tool])) +
                     " and stops at the refusal",
                     paths == FIRST_REQUESTS[tool]
                     and all(entry["status"] == 401 for entry in requests),
                     json.dumps(sorted(paths)))
    # A refused coding credential is not tried again within the fetch.
    kimi = requests_of(run, "kimi")
    checks.check(label + "kimi: the refused sign-in is asked once, not retried",
                 len(kimi) == 1, "%d requests" % len(kimi))
    no_number(checks, run, label, payload, limits)


def malformed_checks(checks, run, payload, limits):
    label = "malformed: "
    # Kimi Code tries a reply it cannot read three times, 1.5 s and 4 s apart.
    kimi = requests_of(run, "kimi")
    gaps = [later["at"] - earlier["at"] for earlier, later in zip(kimi, kimi[1:])]
    checks.check(label + "kimi: an unreadable reply is tried three times, 1.5 s and 4 s apart",
                 len(kimi) == 3 and abs(gaps[0] - 1.5) < 0.75 and abs(gaps[1] - 4) < 0.75,
                 json.dumps(gaps))
    no_number(checks, run, label, payload, limits)
